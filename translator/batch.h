// The driver's rules for a batch of old projects, shared by every front end:
// files in the order given, targets named after them in the output folder,
// missing files passed over, progress by bytes, cancellation between files.
#pragma once

#include "translator/translate.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct BatchFile {
    std::filesystem::path source;
    std::filesystem::path target; // output folder / source base name + ".kv2"
    bool exists = false;
    uint64_t size = 0;
};

// One entry per source, in order.
std::vector<BatchFile> PlanBatch(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& outputFolder);

// Bytes consumed against the total, as a whole percentage.
class ProgressCounter {
  public:
    explicit ProgressCounter(uint64_t total) : total_(total) {}
    // Adds n bytes; returns true when the percentage changed.
    bool Add(uint64_t n);
    int Percent() const { return percent_; }

  private:
    uint64_t total_;
    uint64_t done_ = 0;
    int percent_ = 0;
};

struct BatchEvents {
    std::function<void(const BatchFile&)> fileStarted;
    std::function<void(const BatchFile&)> fileMissing;
    std::function<void(const BatchFile&, const std::string&)> warning;
    std::function<void(const BatchFile&, const std::string&)> fileFailed;
    std::function<void(int percent)> progress;
};

struct BatchResult {
    int translated = 0;
    int failed = 0;
    int missing = 0;
    bool cancelled = false; // files were left untranslated
};

// Translates the files one after another. cancel is read between files: once
// it is set, the current file finishes and no further file starts.
BatchResult RunBatch(const std::vector<BatchFile>& files, const TranslateOptions& options,
                     const std::atomic<bool>& cancel, const BatchEvents& events);

} // namespace corvane
