// The two threshold commands: "PBDV" (re-discharge voltage, "ON TH") and
// "PBCV" (re-charge voltage, "OFF TH"), each with a four-character value.
#include "app/form1.h"

namespace {
struct ThresholdKind {
    const char* command;
    const char* name;   // as the log lines call it
};
constexpr ThresholdKind kRedischarge{"PBDV", "ON"};
constexpr ThresholdKind kRecharge{"PBCV", "OFF"};

// Test mode answers at once, as the inverter would after switching.
void simulate(TForm1& form, bool toLine)
{
    form.PreviousMode = form.ModeText;
    if (toLine) {
        form.ModeText = "Line (bypass)";
        form.SourceText = "Source:Line";
        form.BatteryStatusText = "Stand-by";
    } else {
        form.ModeText = "Battery";
        form.SourceText = "Source:Batt./Solar (SBU)";
        form.BatteryStatusText = "Solar charge";
    }
    form.LoadText = form.SourceText;
}

bool sendThreshold(TForm1& form, const ThresholdKind& kind, const QString& value)
{
    if (form.Test.Checked) {
        simulate(form, &kind == &kRecharge);
        return true;
    }
    if (form.Connect1.Caption != QLatin1String("Disconnect")) return false;
    if (value.size() < 4) return false;
    return false;   // the link's transaction goes here
}
} // namespace

bool TForm1::SendRedischargeVoltage(const QString& value) { return sendThreshold(*this, kRedischarge, value); }

bool TForm1::SendRechargeVoltage(const QString& value) { return sendThreshold(*this, kRecharge, value); }
