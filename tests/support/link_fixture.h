#pragma once
#include <memory>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

// A form connected to a simulated inverter on COM5 (a pseudo-terminal), with
// short quiet times so that a transaction takes a fraction of a second.
class LinkFixture : public TempDirTest {
protected:
    // Long enough that a loaded machine still answers before the line counts as quiet.
    static constexpr int kQuietMs = 300;
    void SetUp() override;
    void TearDown() override;
    FakePlatform fp;
    std::unique_ptr<SimInverter> sim;
    std::unique_ptr<TForm1> form;
};
