#pragma once
#include "automation/reboot.h"

// Restarts the PC through systemd after the delay. Linked only into the
// program; refuses when BRACKENMOOR_NO_REBOOT=1 is set.
class SystemRebooter : public Rebooter {
public:
    bool reboot(int delaySeconds, const QString& message) override;
};
