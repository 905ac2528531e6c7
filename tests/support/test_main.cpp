#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "app/style.h"

// Every test program runs with a (headless) application object, as the program does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("BRACKENMOOR_NO_REBOOT", "1");
    QApplication app(argc, argv);
    // Children that take pictures of the windows show them as the program does.
    if (qEnvironmentVariableIsSet("BRACKENMOOR_PROGRAM_LOOK")) applyProgramLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
