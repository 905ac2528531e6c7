#pragma once

#include <memory>

class TForm1;
class MainWindow;
class TSetting;
class ListWindow;
class TAboutBox;
class TEditPoint;

// The windows built around the main form, in the program's order: the main
// window, the form's start (settings, logs, web), the settings dialog, the
// day's lists, the list windows, the About box and the point dialog. The
// start benchmark builds them through this too, so it measures what users get.
// They go in the reverse order, the main window (their owner) last.
class ProgramWindows {
public:
    explicit ProgramWindows(TForm1& form);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    MainWindow& window() { return *window_; }

private:
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<TSetting> setting_;
    std::unique_ptr<ListWindow> variablesList_;
    std::unique_ptr<TAboutBox> about_;
    std::unique_ptr<ListWindow> computedList_;
    std::unique_ptr<ListWindow> listEnergy_;
    std::unique_ptr<TEditPoint> editPoint_;
};
