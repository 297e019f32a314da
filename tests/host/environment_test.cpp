#include "fixture.h"

#include "kernel/host/services.h"
#include "kernel/host/timing.h"
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace host::test {

using EnvironmentTest = HostTest;

TEST_F(EnvironmentTest, BootPrefixEndsAfterTheLastSeparator) {
    struct Case {
        const char* program;
        const char* prefix;
    } cases[] = {
        {"/opt/apps/kernel/ambrel", "/opt/apps/kernel/"},
        {"ambrel", "ambrel"},   // no separator: the path stays whole
        {"/ambrel", "/ambrel"}, // only the first character is one
        {"a/b", "a/"},
    };
    for (const Case& c : cases) {
        SetBootPrefix(c.program);
        EXPECT_STREQ(BootPrefix, c.prefix) << c.program;
    }
    BootPrefixPrimitive();
    EXPECT_EQ(ResultText(), "a/");
}

// The program's folder goes first on PATH while the kernel runs and the old
// value comes back at shutdown; the timing thread runs in between.
TEST_F(EnvironmentTest, SetupAndShutdownRestorePath) {
    std::string before;
    ASSERT_TRUE(platform::GetEnvironment("PATH", &before));
    SetupHostServices();
    std::string during;
    platform::GetEnvironment("PATH", &during);
    EXPECT_EQ(during, std::string(BootPrefix) + platform::kPathListSeparator + before);
    EXPECT_EQ(BootPrefix[std::strlen(BootPrefix) - 1], platform::kFolderSeparator);
    EXPECT_TRUE(TimingThreadRunning());
    Shutdown();
    std::string after;
    platform::GetEnvironment("PATH", &after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(TimingThreadRunning());
}

TEST_F(EnvironmentTest, MainArgsHoldMachineWordsAtIndicesZeroToThree) {
    PushNumber(3);
    PushNumber(5);
    ASSERT_EQ(Run(SetMainArgsPrimitive), 0);
    PushNumber(3);
    ASSERT_EQ(Run(GetMainArgsPrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), 5);
    // An address as wide as the machine word survives.
    double wide = sizeof(void*) == 8 ? 0x7FFF12345678 : 0x7FFF1234;
    PushNumber(0);
    PushNumber(wide);
    ASSERT_EQ(Run(SetMainArgsPrimitive), 0);
    ASSERT_EQ(Run(GetMainInstancePrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), wide);
    for (double bad : {-1.0, 4.0}) {
        PushNumber(bad);
        EXPECT_EQ(Run(GetMainArgsPrimitive), errdnl);
    }
}

TEST_F(EnvironmentTest, ChdirChangesTheCurrentFolderOrRaisesTheSystemError) {
    auto start = std::filesystem::current_path();
    PushText((folder_ / "Logo Code").string().c_str());
    ASSERT_EQ(Run(SetPrefixPrimitive), 0);
    EXPECT_EQ(std::filesystem::current_path(), folder_ / "Logo Code");
    std::filesystem::current_path(start);

    PushText((folder_ / "no such folder").string().c_str());
    EXPECT_EQ(Run(SetPrefixPrimitive), erros);
    char text[256];
    platform::SystemErrorText(text, sizeof text);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(std::filesystem::current_path(), start);
}

TEST_F(EnvironmentTest, CharsizeSeesLeadBytesOnlyInDoubleByteMode) {
    const unsigned char bytes[] = {0x82, 0xA0, 'a', 0};
    auto size = [&](bool dbcs) {
        Cell flag{0, 0, 0};
        MakeBoolean(dbcs, &flag);
        PushValue(&flag);
        SpeakDbcsPrimitive();
        PushNumber(double(reinterpret_cast<uintptr_t>(bytes)));
        CharSizePrimitive();
        return NumberOf(&ResultCell);
    };
    EXPECT_EQ(size(true), 2);
    EXPECT_EQ(size(false), 1);
    PushNumber(double(reinterpret_cast<uintptr_t>(bytes + 2)));
    CharTypePrimitive();
    EXPECT_EQ(NumberOf(&ResultCell), reader::kOtherClass);
}

TEST_F(EnvironmentTest, GeturlChecksItsInputsAndDoesNothing) {
    PushNumber(1);
    PushText(std::string(400, 'u').c_str());
    EXPECT_EQ(Run(GetUrlPrimitive), 0);
    EXPECT_EQ(ResultCell.type, uint32_t(Nothing));
    PushText("x");
    PushText("http://x");
    EXPECT_EQ(Run(GetUrlPrimitive), errdnl);
}

} // namespace host::test
