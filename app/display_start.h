#pragma once
#include <QByteArray>
#include <vector>

// Where the windows go. With no platform chosen (QT_QPA_PLATFORM unset, no
// -platform argument) the program asks for the X display and, when that
// cannot be reached (DISPLAY unset, or its server gone: a stale DISPLAY
// after an `ssh -X` session dropped), starts headless on Qt's offscreen
// platform as `run.sh` does without a display, so that polling, logging and
// the web site go on; a line on stderr names the display. A platform the
// user chose that cannot start ends the program with a line and exit status
// kNoDisplayExit instead of Qt's abort.
class DisplayStart {
public:
    static constexpr int kNoDisplayExit = 1;

    // Keeps the arguments for the application, which must outlive it.
    DisplayStart(int argc, char** argv);
    ~DisplayStart();
    DisplayStart(const DisplayStart&) = delete;
    DisplayStart& operator=(const DisplayStart&) = delete;

    int& argc() { return argc_; }
    char** argv() { return argv_.data(); }
    // Once the application exists: says so when it started headless in
    // place of the display.
    void started();

private:
    void stopWatching();

    std::vector<QByteArray> args_;
    std::vector<char*> argv_;
    int argc_ = 0;
    bool fallback_ = false;   // the platform list is ours
    bool watching_ = false;   // Qt's fatal message ends the program with a line
};
