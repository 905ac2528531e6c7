#include <QApplication>

#include "app/startup.h"

int main(int argc, char** argv)
{
    return runBrackenmoor(argc, argv);
}
