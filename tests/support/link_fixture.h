#pragma once
#include <memory>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/scripted_device.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

// A form connected to a simulated inverter on COM5 (a pseudo-terminal), with
// short quiet times so that a transaction takes a fraction of a second.
class LinkFixture : public TempDirTest {
protected:
    // Long enough that a loaded machine still answers before the line counts as
    // quiet: the simulator's thread may wait over half a second to run.
    static constexpr int kQuietMs = 1000;
    void SetUp() override;
    void TearDown() override;
    FakePlatform fp;
    std::unique_ptr<SimInverter> sim;
    std::unique_ptr<TForm1> form;
};

// The same form attached to the scripted inverter in memory: no line, no
// pauses, so a transaction takes microseconds. For tests of what the
// transactions do with replies; the link's own timing stays with LinkFixture.
class ScriptedLinkFixture : public TempDirTest {
protected:
    // Only the replies' own pauses count against it (a gap, a late reply).
    static constexpr int kQuietMs = 6;
    void SetUp() override;
    void TearDown() override;
    FakePlatform fp;
    std::unique_ptr<ScriptedInverter> sim;
    std::unique_ptr<TForm1> form;
};
