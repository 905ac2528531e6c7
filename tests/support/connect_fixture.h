#pragma once
#include <QStringList>
#include <memory>

#include "core/form1.h"
#include "link/usb_bus.h"
#include "support/fakes.h"
#include "support/test_env.h"

// A USB bus with no device.
class NoUsbBus : public UsbBus {
public:
    std::vector<Entry> list() override { return {}; }
    hid_device* open(const Entry&) override { return nullptr; }
};

// A main form whose ports are the given "COMn=path" list, with shortened quiet
// times, no USB device (unless the test gives a bus) and no record timer rest.
class ConnectFormTest : public TempDirTest {
protected:
    // Shortened quiet time of the links. A simulator's reply must start within
    // it; on a loaded machine its thread may wait over half a second to run.
    static constexpr int kQuiet = 1000;

    void makeForm(const QString& ports, std::shared_ptr<UsbBus> usb = std::make_shared<NoUsbBus>());
    void TearDown() override;
    // Clicks Connect and waits until the search has ended and the button is back.
    void clickAndWait();
    QStringList log() const { return eventTexts(form->Memo1); }

    FakePlatform fp;
    std::unique_ptr<TForm1> form;
};
