#include <QApplication>

#include "app/shutdown_notice.h"
#include "app/startup.h"
#include "automation/system_rebooter.h"

namespace {

// The loader runs the executable's pre-initialisers before the initialisers
// of any library: from here on an end signal is held for the start's watch
// instead of killing the program with its default action while some
// eighty libraries initialise.
void blockEndSignalsAtLoad(int, char**, char**) { blockEndSignals(); }

__attribute__((section(".preinit_array"), used)) void (*const kBlockEndSignalsAtLoad)(int, char**, char**) =
    blockEndSignalsAtLoad;

} // namespace

int main(int argc, char** argv)
{
    SystemRebooter rebooter;
    return runBrackenmoor(argc, argv, rebooter);
}
