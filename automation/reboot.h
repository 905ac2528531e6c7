#pragma once
#include <QString>
#include <functional>

// Restarts the PC. Only the program links the real one; tests use a fake.
class Rebooter {
public:
    virtual ~Rebooter() = default;
    // Asks the system to restart after delaySeconds; false when refused at
    // once. A request accepted that the system then fails to carry out calls
    // failedLater, on the GUI thread.
    virtual bool reboot(int delaySeconds, const QString& message, std::function<void()> failedLater) = 0;
};
