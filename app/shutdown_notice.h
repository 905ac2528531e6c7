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
    // The default actions come back, unless an end has done its last save:
    // the handler then stays until the process is gone.
    ~ShutdownNotice() override;
    bool active() const { return notifier_ != nullptr; }
    // Every signal still in the pipe (one that came while a wait served no
    // events) is received now; returns how many.
    int takeWaiting();
    // The end's last save is done: a further signal ends the process at once
    // with 0. The signals still in the pipe are received first.
    void endSaved();

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the program for a shutdown: the polling thread ends, the forced
// thresholds go back, the shutdown save (no question), queued mails get
// at most mailWaitMs (each one left is logged as not sent), the signals that
// came meanwhile are logged and saved, then every event loop ends, the main
// one and that of any message box that is open, with exit code 0.
// Inside another end (its wait serves events) it does nothing but say so.
void endProgramForShutdown(TForm1& form, int mailWaitMs = TForm1::kMailWaitAtEndMs);

// The display connection is lost: Qt ends the process itself, with exit()
// from inside the event loop (X11: "The X11 connection broke"), and no event
// can be served any more. The end of a signal as far as it runs without the
// event loop: a line that says so, the polling thread's end (serving its
// synchronised calls only), the forced thresholds' restore, the shutdown
// save, the mails' wait. It carries out an end that it cut before that
// end's save; after an end's last save only its line is saved.
void endProgramForLostDisplay(TForm1& form, int mailWaitMs = TForm1::kMailWaitAtEndMs);

// While it lives, an exit() on the thread that made it (the GUI thread:
// Qt's own when its display connection breaks) runs
// endProgramForLostDisplay and then ends the process with 0.
class LostDisplayEnd {
public:
    explicit LostDisplayEnd(TForm1& form);
    ~LostDisplayEnd();
    LostDisplayEnd(const LostDisplayEnd&) = delete;
    LostDisplayEnd& operator=(const LostDisplayEnd&) = delete;
};

// Connects the notice and the desktop's session end to the shutdown save.
void wireShutdownSave(ShutdownNotice& notice, TForm1& form);

// Until the notice is up, SIGTERM, SIGINT and SIGHUP are blocked and
// watched: the first that comes while the program starts ends the run with
// its save as soon as the notice is up; a second one (a start that hangs)
// ends the start at once with 0. Never their default action. Threads
// started meanwhile keep them blocked, so later they all come to the main
// thread.
void holdSignalsOfTheStart();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, with libc calls
// only: the program calls it before the libraries' initialisers run, so
// that a signal of the first moment waits for holdSignalsOfTheStart().
void blockEndSignals();
