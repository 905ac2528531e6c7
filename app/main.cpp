#include <QApplication>

#include "app/startup.h"
#include "automation/system_rebooter.h"

int main(int argc, char** argv)
{
    SystemRebooter rebooter;
    return runBrackenmoor(argc, argv, rebooter);
}
