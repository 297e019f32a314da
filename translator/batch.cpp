/*
 * Plans a batch and then translates it one file at a time. PlanBatch settles the targets and reads
 * the sizes up front, so RunBatch knows the byte total before the first file starts. The bytes
 * TranslateFile reports all go through one ProgressCounter, which lets a percentage out only when
 * it changes. A std::exception from one file is counted and the loop goes on; events without a
 * handler are skipped.
 */
#include "translator/batch.h"

namespace corvane {

std::vector<BatchFile> PlanBatch(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& outputFolder) {
    std::vector<BatchFile> files;
    for (const auto& source : sources) {
        BatchFile file;
        file.source = source;
        // Only the last extension is dropped before the new one is appended: "a.b.kvp" in folder
        // "out" becomes "out/a.b.kv2".
        file.target = outputFolder / source.stem();
        file.target += ".kv2";
        std::error_code ec;
        file.exists = std::filesystem::is_regular_file(source, ec);
        if (file.exists) {
            // On failure file_size returns the largest value of its type, which would swamp the
            // total; the file then counts as 0 bytes but is still tried.
            auto size = std::filesystem::file_size(source, ec);
            file.size = ec ? 0 : uint64_t(size);
        }
        files.push_back(std::move(file));
    }
    return files;
}

bool ProgressCounter::Add(uint64_t n) {
    done_ += n;
    // 50 of 200 bytes give 25. The min holds the result at 100 when more bytes are reported than
    // planned, and a zero total skips the division.
    int percent = total_ == 0 ? 100 : int(std::min<uint64_t>(done_, total_) * 100 / total_);
    if (percent == percent_) return false;
    percent_ = percent;
    return true;
}

BatchResult RunBatch(const std::vector<BatchFile>& files, const TranslateOptions& options,
                     const std::atomic<bool>& cancel, const BatchEvents& events) {
    uint64_t total = 0;
    for (const BatchFile& file : files)
        total += file.size;
    ProgressCounter progress(total);
    auto report = [&](uint64_t n) {
        if (progress.Add(n) && events.progress) events.progress(progress.Percent());
    };

    BatchResult result;
    for (const BatchFile& file : files) {
        if (cancel.load()) {
            result.cancelled = true;
            break;
        }
        if (!file.exists) {
            result.missing++;
            if (events.fileMissing) events.fileMissing(file);
            continue;
        }
        if (events.fileStarted) events.fileStarted(file);
        uint64_t consumed = 0;
        TranslateEvents translateEvents;
        translateEvents.reportBytes = [&](uint64_t n) {
            consumed += n;
            report(n);
        };
        translateEvents.warning = [&](const std::string& message) {
            if (events.warning) events.warning(file, message);
        };
        try {
            TranslateFile(file.source, file.target, options, translateEvents);
            result.translated++;
        } catch (const std::exception& e) {
            result.failed++;
            if (events.fileFailed) events.fileFailed(file, e.what());
        }
        // The bytes after the done message, or after a fault, count as done.
        if (consumed < file.size) report(file.size - consumed);
    }
    return result;
}

} // namespace corvane
