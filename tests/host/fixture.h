// A fresh kernel state for the host primitives: values, the reader, a main
// Process, and a temporary folder that stands for the kernel's own folder.
#pragma once

#include "kernel/host/environment.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace host::test {

using namespace values;

// Gives each test an initialised kernel with a current Process, and an empty folder that the boot
// prefix points into. A test pushes inputs with PushText and PushNumber, calls a handler through
// Run for its error code, and reads the outcome from ResultCell with ResultText. The Process is
// released before the folder is deleted.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitValues();
        reader::InitReader();
        InitProcess(&main_, 0, 0);
        SetCurrentProcess(&main_);
        folder_ =
            std::filesystem::temp_directory_path() /
            ("ambrel-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that never reached TearDown may have left files under the same name, so the folder
        // is emptied first.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "Logo Code");
        // Joining with an empty name adds the trailing separator, so the prefix ends in the folder
        // plus x.
        std::string prefix = (folder_ / "").string();
        SetBootPrefix((prefix + "x").c_str());
    }
    void TearDown() override {
        ReleaseProcess(&main_);
        std::filesystem::remove_all(folder_);
    }

    void PushText(const char* text) {
        Cell cell{0, 0, 0};
        MakeText(String, text, &cell);
        PushValue(&cell);
        ClearCell(&cell);
    }
    void PushNumber(double v) {
        Cell cell{0, 0, 0};
        MakeNumber(v, &cell);
        PushValue(&cell);
    }
    // Runs a handler as the Engine would: the error code it raised, or 0.
    template <class Handler> int Run(Handler handler) {
        // The lambda drops whatever the handler returns; only the raised code comes back.
        return CatchRaise([&] { handler(); });
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string CodePath(const std::string& name) const {
        return (folder_ / "Logo Code" / name).string();
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes can be read back
        // at once.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty string, not an error.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ResultText() const { return WordText(&ResultCell); }

    Process main_;
    std::filesystem::path folder_;
};

} // namespace host::test
