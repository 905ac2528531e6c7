#pragma once
#include <QObject>

#include "core/form1.h"

class QSocketNotifier;

// The system's notice that the program must end: SIGTERM (shutdown, restart,
// a service stop), SIGINT (Ctrl-C) and SIGHUP (the terminal went away). The
// handler only writes the signal number into a pipe; the event loop reads it,
// so everything else runs on the main thread as any other event.
class ShutdownNotice : public QObject {
    Q_OBJECT
public:
    explicit ShutdownNotice(QObject* parent = nullptr);
    ~ShutdownNotice() override;   // the default actions come back
    bool active() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the program for a shutdown: the polling thread ends, the forced
// thresholds go back, the shutdown save (no question), queued mails get
// at most mailWaitMs (each one left is logged as not sent), then every event
// loop ends, the main one and that of any message box that is open, with exit code 0.
// Inside another end (its wait serves events) it does nothing but say so.
void endProgramForShutdown(TForm1& form, int mailWaitMs = TForm1::kMailWaitAtEndMs);

// Connects the notice and the desktop's session end to the shutdown save.
void wireShutdownSave(ShutdownNotice& notice, TForm1& form);
