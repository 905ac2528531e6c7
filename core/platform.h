#pragma once
#include <QString>

class Clock;
class TimerFactory;
class Prompt;
class Rebooter;

// The outside world as the program sees it. The program passes the real
// implementations; tests pass fakes.
struct Platform {
    Clock* clock = nullptr;
    TimerFactory* timers = nullptr;
    Prompt* prompt = nullptr;
    Rebooter* rebooter = nullptr;
    QString settingsPath;   // the INI file: the program's own path with ".INI"
    QString keyPath;        // the per-user key that protects the passwords
};
