#pragma once
#include <QString>

// Restarts the PC. Only the program links the real one; tests use a fake.
class Rebooter {
public:
    virtual ~Rebooter() = default;
    // Asks the system to restart after delaySeconds; false when refused.
    virtual bool reboot(int delaySeconds, const QString& message) = 0;
};
