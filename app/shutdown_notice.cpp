#include "app/shutdown_notice.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/form1.h"

namespace {

int g_pipe[2] = {-1, -1};
// Set once an end's last save is done: from then on a further signal ends
// the process at once, with 0, so that a teardown that hangs can still be
// stopped and a service manager never sees a death by signal.
volatile sig_atomic_t g_endSaved = 0;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onShutdownSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    if (g_endSaved) ::_exit(0);
    const int saved = errno;
    const char byte = char(signalNumber);
    if (g_pipe[1] >= 0) (void)::write(g_pipe[1], &byte, 1);
    errno = saved;
}

sigset_t endSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

// While the program starts, the end signals are blocked in every thread and
// taken by one watching thread: the first is kept for the notice; a second
// one (a start that hangs) ends the start at once with 0.
std::atomic<bool> g_watching{false};
std::atomic<bool> g_noticeUp{false};
std::atomic<int> g_keptSignal{0};

void watchTheStart()
{
    const sigset_t set = endSignals();
    const timespec step{0, 20 * 1000 * 1000};
    while (!g_noticeUp.load()) {
        const int signalNumber = ::sigtimedwait(&set, nullptr, &step);
        if (signalNumber <= 0) continue;
        int none = 0;
        if (!g_keptSignal.compare_exchange_strong(none, signalNumber)) ::_exit(0);
    }
    g_watching = false;
}

// Ends the watch (within one step of it); the signal it kept, or 0.
int endStartWatch()
{
    g_noticeUp = true;
    for (int waited = 0; g_watching.load() && waited < 1000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_keptSignal.exchange(0);
}

} // namespace

void blockEndSignals()
{
    // libc only: this may run before any library, the C++ runtime among
    // them, has been initialised.
    const sigset_t set = endSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void holdSignalsOfTheStart()
{
    blockEndSignals();
    g_noticeUp = false;
    g_watching = true;
    std::thread(watchTheStart).detach();   // inherits the blocked signals
}

ShutdownNotice::ShutdownNotice(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) return;   // one notice per process
    const sigset_t held = endSignals();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        // Their default actions, as without a notice.
        const int kept = endStartWatch();
        ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
        if (kept) ::raise(kept);
        return;
    }
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    g_endSaved = 0;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownNotice::readPipe);
    struct sigaction sa = {};
    sa.sa_handler = onShutdownSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    // A signal of the start comes now, into the pipe; one still pending
    // comes with the unblocking.
    if (const int kept = endStartWatch()) {
        const char byte = char(kept);
        (void)::write(g_pipe[1], &byte, 1);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

ShutdownNotice::~ShutdownNotice()
{
    if (!notifier_) return;
    // After an end the handler stays until the process is gone: the windows
    // and the form are still torn down, and a signal meanwhile must not kill
    // the program. It no longer touches the pipe.
    if (!g_endSaved)
        for (int s : kSignals) std::signal(s, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ShutdownNotice::readPipe()
{
    char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1) emit received(int(byte));
}

int ShutdownNotice::takeWaiting()
{
    if (!notifier_) return 0;
    // Only what is there now: signals that keep coming cannot hold the end.
    int left = 0;
    if (::ioctl(g_pipe[0], FIONREAD, &left) != 0) return 0;
    int taken = 0;
    char bytes[64];
    while (taken < left) {
        const ssize_t n = ::recv(g_pipe[0], bytes, size_t(std::min<int>(sizeof bytes, left - taken)), MSG_DONTWAIT);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit received(int(bytes[i]));
        taken += int(n);
    }
    return taken;
}

void ShutdownNotice::endSaved()
{
    if (!notifier_) return;
    g_endSaved = 1;
    // A signal that came after the last look into the pipe: its line is
    // saved on its own, as any request after the end's save is.
    takeWaiting();
}

namespace {

// The steps of an end that ends the program, once it has its turn. Without
// `eventLoop` (the display is gone) its waits serve only the synchronised
// calls of the threads it waits for.
void endTheRun(TForm1& form, EndGuard::Turn& end, int mailWaitMs, bool eventLoop)
{
    // No hourly save, record or threshold restore may follow while the
    // thresholds go back and the mails get their time.
    for (TTimer* t : {form.Timer.get(), form.Timer1.get(), form.Timer3.get(), form.TimerForce.get(),
                      form.TimerRestoreRetry.get()})
        t->setEnabled(false);
    // The polling thread ends first (one exchange at most), so that a forced
    // threshold can go back before the program ends; the save then holds
    // the restore's lines. Inside one of its synchronised calls (a message
    // box it opened) the thread waits for this very call: it is let go
    // instead, and leaves the link alone meanwhile.
    if (form.MainThreadCalls.insideCall())
        form.DetachPollThread();
    else
        form.EndPollThreadsForClose(eventLoop);
    form.DropCommands(QStringLiteral("the program ended first."));
    form.RestoreForcedThresholds();
    // Saved before the mails' wait, so a kill meanwhile loses no data; the
    // mails' lines are saved after it.
    form.SaveForShutdown();
    form.FinishEnd(end, mailWaitMs);
}

// Destroyed first when exit() runs on the GUI thread: the C++ runtime ends
// the calling thread's thread-local objects before any static object and
// before any atexit handler, so everything the end uses is still there.
struct ExitOfTheRun {
    TForm1* form = nullptr;
    ~ExitOfTheRun()
    {
        TForm1* armed = std::exchange(form, nullptr);
        if (!armed) return;
        try {
            endProgramForLostDisplay(*armed);
        } catch (...) {
        }
        std::fflush(nullptr);
        // The rest of exit() would tear down statics under the threads
        // still running, and report 1.
        ::_exit(0);
    }
};

thread_local ExitOfTheRun t_exitOfTheRun;

} // namespace

void endProgramForShutdown(TForm1& form, int mailWaitMs)
{
    // The wait for the thread serves events: a second signal (Ctrl-C pressed
    // twice, a service stop and then the terminal's hang-up) finds this end
    // under way.
    EndGuard::Turn end = form.BeginEnd();
    if (!end) return;
    endTheRun(form, end, mailWaitMs, true);
    // Ends the loops of open message boxes too, not only the main one.
    QCoreApplication::exit(0);
}

void endProgramForLostDisplay(TForm1& form, int mailWaitMs)
{
    form.LogEvent(QStringLiteral("Display connection lost: the program ends."));
    // An end under way never resumes: this one carries it out, save and all.
    EndGuard::Turn end = form.Ending.takeOver();
    if (!end) {
        // After the last save of an end: the line is saved on its own.
        if (form.Dati.LogEvent) form.SaveEventLog();
        return;
    }
    endTheRun(form, end, mailWaitMs, false);
}

LostDisplayEnd::LostDisplayEnd(TForm1& form) { t_exitOfTheRun.form = &form; }

LostDisplayEnd::~LostDisplayEnd() { t_exitOfTheRun.form = nullptr; }

void wireShutdownSave(ShutdownNotice& notice, TForm1& form)
{
    QObject::connect(&notice, &ShutdownNotice::received, &form, [&form](int) { endProgramForShutdown(form); });
    // Signals that come while an end waits without serving events (a
    // restore's, the mails') stay in the pipe until the end takes them.
    form.TakeWaitingEndRequests = [&notice] { return notice.takeWaiting(); };
    form.EndSaved = [&notice] { notice.endSaved(); };
    QObject::connect(&notice, &QObject::destroyed, &form, [&form] {
        form.TakeWaitingEndRequests = nullptr;
        form.EndSaved = nullptr;
    });
#ifndef QT_NO_SESSIONMANAGER
    // The desktop's session ends: save now; the session then ends the
    // program (with SIGTERM at the latest, which saves again with the lines
    // logged since), or the user cancels the logout and the program goes on.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, &form,
                         [&form](QSessionManager&) { form.SaveOnEndSession(); });
#endif
}
