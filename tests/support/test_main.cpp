#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test program runs with a (headless) application object, as the program does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("BRACKENMOOR_NO_REBOOT", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
