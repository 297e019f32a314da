// Translating one old project file into a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

struct TranslateOptions {
    int oemCodePage = 866;   // of the old files' texts
    int ansiCodePage = 1251; // of the new files' texts
};

// A translation that failed; the message names the byte offset when the fault
// lies in the old file.
struct TranslateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TranslateEvents {
    // Bytes of the old file done: read, or for a page picture, written.
    std::function<void(uint64_t bytes)> reportBytes;
    std::function<void(const std::string&)> warning; // the message names the offset
};

// Old project bytes to new project bytes. Throws TranslateError.
std::vector<uint8_t> TranslateProject(std::span<const uint8_t> old, const TranslateOptions& options,
                                      const TranslateEvents& events);

// Reads source and writes target through a temporary file beside it, renamed
// into place when complete: on failure an earlier target stays as it was and
// no partial file is left. Throws TranslateError.
void TranslateFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   const TranslateOptions& options, const TranslateEvents& events);

} // namespace corvane
