#include "app/startup.h"

#include <QApplication>
#include <QMessageBox>

int runBrackenmoor(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
