// The walk over the COM ports that both searches make: the inverter's and
// the charger's.
#include "core/form1.h"
#include "link/comm.h"
#include "link/port_names.h"

using namespace port_names;

TForm1::PortScan TForm1::ScanComPorts(TComm& link, const QString& search, const QString& device,
                                      const std::function<bool()>& stop, const std::function<bool()>& probe,
                                      const std::function<void()>& missed)
{
    // The program's other link: the port it holds is no candidate, and
    // passed over in silence.
    const TComm& other = &link == PcmLink.get() ? *InverterLink : *PcmLink;
    PortScan scan;
    for (int k = kFirstPort; k <= kLastPort && !stop(); ++k) {
        const QString name = shortName(k);
        link.Open(openName(k), kBaud, kBits);
        if (link.LastError() != 0) {
            // A port that is not there is passed over in silence.
            if (link.PortBusy() && !other.Holds(name)) {
                LogFromDevice(QStringLiteral("Port ") + name + QStringLiteral(" Busy."));
                scan.missed = true;
            }
            continue;
        }
        LogFromDevice(search + QStringLiteral(" search: Found port ") + name + QStringLiteral("..."));
        link.Purge();
        if (probe()) {
            scan.port = k;
            return scan;
        }
        scan.missed = true;
        // A probe that a close or a cancel cut short gave no verdict on the port.
        const bool stopped = stop();
        if (!stopped)
            LogFromDevice(QStringLiteral("Port ") + name + QStringLiteral(" Found but ") + device +
                          QStringLiteral(" not connected."));
        link.Close();
        if (missed) missed();
        if (stopped) break;
    }
    return scan;
}
