/*
 * Calls the host primitives directly, with no Logo code in between. Inputs are pushed on the value
 * stack in the order the primitive takes them, Run returns 0 or the error code, and the answer is
 * then read from ResultCell. What these primitives change belongs to the whole process: PATH, the
 * current folder, the boot prefix and the character mode. The order of steps inside a test
 * therefore matters, since a later check often relies on the state an earlier step left.
 */
#include "fixture.h"

#include "kernel/host/mousetrap.h"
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
    // The primitive reports whatever the last SetBootPrefix left, so this check depends on "a/b"
    // being the last case of the table.
    BootPrefixPrimitive();
    EXPECT_EQ(ResultText(), "a/");
}

// The program's folder goes first on PATH while the kernel runs and the old
// value comes back at shutdown; the timing and mouse threads run in between.
TEST_F(EnvironmentTest, SetupAndShutdownRestorePath) {
    std::string before;
    ASSERT_TRUE(platform::GetEnvironment("PATH", &before));
    SetupHostServices();
    std::string during;
    platform::GetEnvironment("PATH", &during);
    // The exact comparison shows that the prefix was added once, in front, and that the old value
    // follows unchanged.
    EXPECT_EQ(during, std::string(BootPrefix) + platform::kPathListSeparator + before);
    EXPECT_EQ(BootPrefix[std::strlen(BootPrefix) - 1], platform::kFolderSeparator);
    EXPECT_TRUE(TimingThreadRunning());
    EXPECT_TRUE(MouseThreadRunning());
    Shutdown();
    std::string after;
    platform::GetEnvironment("PATH", &after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(TimingThreadRunning());
    EXPECT_FALSE(MouseThreadRunning());
}

TEST_F(EnvironmentTest, MainArgsHoldMachineWordsAtIndicesZeroToThree) {
    // The index goes first and the value second: this stores 5 at index 3.
    PushNumber(3);
    PushNumber(5);
    ASSERT_EQ(Run(SetMainArgsPrimitive), 0);
    PushNumber(3);
    ASSERT_EQ(Run(GetMainArgsPrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), 5);
    // An address as wide as the machine word survives.
    double wide = sizeof(void*) == 8 ? 0x7FFF12345678 : 0x7FFF1234;
    // Index 0 is the slot that GetMainInstancePrimitive reads. Numbers are doubles, which hold
    // integers exactly up to 2^53, so the 47-bit address comes back without rounding.
    PushNumber(0);
    PushNumber(wide);
    ASSERT_EQ(Run(SetMainArgsPrimitive), 0);
    ASSERT_EQ(Run(GetMainInstancePrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), wide);
    // The nearest values outside the range 0 to 3, one on each side.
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
    // The current folder is put back before the failing call, so that the last check can tell that
    // a failed change leaves it alone.
    std::filesystem::current_path(start);

    PushText((folder_ / "no such folder").string().c_str());
    // A folder that cannot be entered gives erros, the system's error, and not errdnl; its text
    // must still be available after Run has returned.
    EXPECT_EQ(Run(SetPrefixPrimitive), erros);
    char text[256];
    platform::SystemErrorText(text, sizeof text);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(std::filesystem::current_path(), start);
}

TEST_F(EnvironmentTest, CharsizeSeesLeadBytesOnlyInDoubleByteMode) {
    const unsigned char bytes[] = {0x82, 0xA0, 'a', 0};
    // Sets the mode and then measures at the same address, so the two results differ only through
    // the mode. The second call leaves the two-byte mode off for the chartype check below.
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

// setcharmode picks the mode that charmode reports; in UTF-8 mode charsize
// gives the bytes of the sequence at the address and chartype its class.
TEST_F(EnvironmentTest, CharacterModesAndUtf8Sizes) {
    // Each offset is the previous one plus the size found there: 0+1=1, 1+2=3, 3+3=6, 6+4=10,
    // 10+1=11. The byte 0xFF can start no UTF-8 sequence and counts as one byte, so a scan still
    // moves on to the bracket.
    const char text[] = "a\xD0\xBF\xE2\x82\xAC\xF0\x9F\x98\x80\xFF[";
    struct Case {
        int offset, size, type;
    } cases[] = {
        {0, 1, reader::kOtherClass},  {1, 2, reader::kOtherClass},
        {3, 3, reader::kOtherClass},  {6, 4, reader::kOtherClass},
        {10, 1, reader::kOtherClass}, {11, 1, reader::kOpenBracketClass},
    };
    auto number = [&](void (*primitive)(), double input) {
        PushNumber(input);
        EXPECT_EQ(Run(primitive), 0);
        return NumberOf(&ResultCell);
    };
    // UTF-8 comes last on purpose: the cases below are measured in the mode this loop leaves.
    for (int mode : {kSingleByteMode, kTwoByteMode, kUtf8Mode}) {
        PushNumber(mode);
        EXPECT_EQ(Run(SetCharModePrimitive), 0);
        CharModePrimitive();
        EXPECT_EQ(NumberOf(&ResultCell), mode);
    }
    for (const Case& c : cases) {
        double address = double(reinterpret_cast<uintptr_t>(text + c.offset));
        EXPECT_EQ(number(CharSizePrimitive, address), c.size) << c.offset;
        EXPECT_EQ(number(CharTypePrimitive, address), c.type) << c.offset;
    }
    // speakDBCS switches the two-byte mode on and off again over UTF-8.
    for (bool dbcs : {true, false}) {
        Cell flag{0, 0, 0};
        MakeBoolean(dbcs, &flag);
        PushValue(&flag);
        SpeakDbcsPrimitive();
        CharModePrimitive();
        // Switching off goes back to the UTF-8 mode that was set before, not to single bytes.
        EXPECT_EQ(NumberOf(&ResultCell), dbcs ? kTwoByteMode : kUtf8Mode);
    }
    PushNumber(3);
    EXPECT_EQ(Run(SetCharModePrimitive), errdnl);
    SetCharMode(kSingleByteMode);
}

TEST_F(EnvironmentTest, GeturlChecksItsInputsAndDoesNothing) {
    PushNumber(1);
    PushText(std::string(400, 'u').c_str());
    EXPECT_EQ(Run(GetUrlPrimitive), 0);
    EXPECT_EQ(ResultCell.type, uint32_t(Nothing));
    // Here a text stands where the number 1 stood above, and the call is refused.
    PushText("x");
    PushText("http://x");
    EXPECT_EQ(Run(GetUrlPrimitive), errdnl);
}

} // namespace host::test
