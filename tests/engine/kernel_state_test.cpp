// The kernel's start state kept and put back: whatever a session changed
// (definitions, variables, names, namespaces, Processes, flags, the heap),
// a restored kernel answers as the one just set up did, figures included.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/start/start.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using enginetest::RunLines;

// What a fresh kernel answers: the figures of its tables, and lookups of
// what the session below defines.
std::string Probe() {
    return RunLines({"sendl (list space freespace availprocess? 38 name? \"kept defined? \"sys "
                     "\"twice object? \"box)",
                     "sendl sym \"never.seen", "sendl 255", "sendl random 1000"});
}

class KernelState : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartConsole(); }
    void TearDown() override { enginetest::StopConsole(); }
};

TEST_F(KernelState, ARestoredKernelAnswersAsTheFreshOne) {
    start::SaveKernelState();
    uint32_t names = values::NameCount();
    std::string fresh = Probe();
    start::RestoreKernelState();

    enginetest::Define("to twice :x\noutput sum :x :x\nend\n");
    RunLines({"make \"kept [a b c] make \"never.seen 1 trace \"sys \"twice",
              "clone \"sys \"box setdelay 5 ppause hexout \"true sendl random 1000",
              "repeat 5 [launch [loop [make \"busy 1]]]", "setspecialsym \"maybe 0",
              "make \"l [x] repeat 200 [make \"l fput :l :l]"});
    EXPECT_NE(values::NameCount(), names);
    start::RestoreKernelState();

    EXPECT_EQ(values::NameCount(), names);
    EXPECT_EQ(values::CurrentProcess, engine::MainProcess);
    EXPECT_EQ(engine::MainProcess->next, engine::MainProcess);
    EXPECT_EQ(Probe(), fresh);
    // Restored again, it still answers the same (the probe's own work is gone).
    start::RestoreKernelState();
    EXPECT_EQ(Probe(), fresh);
}

} // namespace
