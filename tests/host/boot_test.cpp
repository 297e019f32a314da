// The boot line for real: app.dll beside the kernel is loaded with eload and
// its startup runs; otherwise kv.ini runs; `.quit` ends with code 0 and PATH
// restored.
#include "tests/engine/harness.h"

#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/host/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace host::test {

using namespace values;

namespace {

const std::string StartPath = std::getenv("PATH") ? std::getenv("PATH") : "";

constexpr const char* kBootLine =
    "ifelse file? word bootprefix \"app.dll [eload \"app.dll startup][run filetostring word "
    "bootprefix \"kv.ini]";

// `word` joins texts; a stand-in while the word primitives are not registered.
void WordStandIn(int count) {
    if (count < 0) count = 2;
    std::string joined;
    for (int i = 0; i < count; i++) {
        PopText(&WorkCell1);
        joined = TextOf(&WorkCell1) + joined;
    }
    MakeText(Word, joined.c_str(), &ResultCell);
}

} // namespace

class BootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("ambrel-boot-") + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "Logo Code");
        StartKernel();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void StartKernel() {
        enginetest::StartKernel();
        SetBootPrefix((folder_ / "ambrel").string().c_str());
        MakeText(Word, "word", &WorkCell2);
        LookupBinding(&WorkCell2, &TmpCell, kKeySys);
        if (TmpCell.type == Nothing) engine::RegisterVariadic("word", 2, WordStandIn);
    }
    std::string Boot() {
        engine::SetBootLine(kBootLine);
        engine::Engine(engine::Boot);
        return enginetest::TakeOutput();
    }
    void Write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path folder_;
};

TEST_F(BootTest, AnAppDllWrittenByEncodefileBootsAndRunsStartup) {
    Write(folder_ / "Logo Code" / "main.lgo", "to startup\r\nprint \"started\r\nhelper\r\nend\r\n");
    Write(folder_ / "Logo Code" / "helper.lgo", "to helper\r\nprint \"helped\r\nend\r\n");
    EXPECT_EQ(enginetest::RunLine("encodefile \"app.dll [main.lgo helper.lgo]"), "");
    std::filesystem::rename(folder_ / "Logo Code" / "app.dll", folder_ / "app.dll");
    Write(folder_ / "kv.ini", "print \"wrong");

    StartKernel(); // a fresh kernel knows neither procedure
    EXPECT_EQ(Boot(), "started\r\nhelped\r\nok\r\n");
}

TEST_F(BootTest, WithoutAppDllKvIniRuns) {
    Write(folder_ / "kv.ini", "print \"from\r\nprint \"ini\r\n");
    EXPECT_EQ(Boot(), "from\r\nini\r\nok\r\n");
}

TEST_F(BootTest, AMissingKvIniShowsTheErrorOfFiletostring) {
    std::string path = (folder_ / "kv.ini").string();
    EXPECT_EQ(Boot(), "filetostring does not like " + path + " as input\r\nok\r\n");
}

TEST_F(BootTest, QuitExitsWithCodeZeroAndRestoresPath) {
#ifdef AMBREL_TARGET_EMULATOR
    // The death test starts the test program again, which user-mode
    // emulation cannot do without binfmt_misc; the end-to-end transcripts
    // end the emulated kernel with .quit instead.
    GTEST_SKIP() << "the death test cannot start an emulated program";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process made a folder of its own in SetUp, and ends before
    // TearDown could remove it.
    static std::filesystem::path childFolder;
    childFolder = folder_;
    EXPECT_EXIT(
        {
            // Runs after the shutdown, just before the process ends.
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(childFolder, ignored);
                _exit(std::getenv("PATH") == StartPath ? 0 : 3);
            });
            enginetest::RunLine(".quit");
            _exit(4); // .quit came back
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace host::test
