// The "Test mode" box: the whole program runs on simulated device answers
// while it is ticked (it can change only while disconnected).
#include "core/form1.h"

namespace {
constexpr int TestRecordInterval = 200;   // ms between averaged records in test mode
}

void TForm1::TestClick()
{
    if (Test.Checked) {
        Timer3->setInterval(TestRecordInterval);
        ModeText = "Battery";
        SourceText = "Source:Batt./Solar (SBU)";
        LoadText = SourceText;
        BatteryStatusText = "Solar charge";
        SourceText = SourceText + " (" + OutputPriorityText + ")";
        LogEvent(QStringLiteral("Entering in TEST mode."));
    } else {
        // Back to the configured record period at once.
        SetRecordPeriod();
        LogEvent(QStringLiteral("Leaving TEST mode."));
    }
}
