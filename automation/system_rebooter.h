#pragma once
#include "automation/reboot.h"

// Restarts the PC through systemd after the delay. Linked only into the
// program; refuses when BRACKENMOOR_NO_REBOOT=1 is set. A restart command
// that fails after the delay is reported through failedLater.
class SystemRebooter : public Rebooter {
public:
    bool reboot(int delaySeconds, const QString& message, std::function<void()> failedLater) override;
};
