/*
 * Turns the bytes of an old project into a new one, in memory or from file to file. Both entry
 * points go through Translate, which reads the old bytes into a model and passes it to a callback
 * that writes to the caller's kind of sink. The reader and the writer report progress through the
 * same reportBytes callback. Faults in the old data come out as TranslateError with the byte
 * offset put in front.
 */
#include "translator/translate.h"

#include "platform/codepage.h"
#include "translator/newwriter.h"
#include "translator/oldreader.h"

#include <fstream>

namespace corvane {

namespace {

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TranslateError("cannot open the file");
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, which the cast to size_t below would turn into a huge length.
    if (size < 0) throw TranslateError("cannot read the file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A read that ends short of size fails here; an empty file passes and gives an empty vector.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw TranslateError("cannot read the file");
    return bytes;
}

// Moves the finished file over the target, replacing it.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec && std::filesystem::exists(to)) {
        // Where rename does not replace an existing file.
        std::filesystem::remove(to, ec);
        std::filesystem::rename(from, to, ec);
    }
    // After the fallback, ec holds the result of the second rename, so a failed removal counts
    // only if that rename fails too.
    if (ec)
        throw TranslateError("cannot rename " + from.string() + " to " + to.string() + ": " +
                             ec.message());
}

// Opening a converter is costly on some systems: each thread keeps the last
// one it opened.
platform::CodePageConverter& ConverterFor(const TranslateOptions& options) {
    struct Cached {
        int from = 0, to = 0;
        std::unique_ptr<platform::CodePageConverter> converter;
    };
    thread_local Cached cached;
    if (!cached.converter || cached.from != options.oemCodePage ||
        cached.to != options.ansiCodePage) {
        try {
            cached.converter = std::make_unique<platform::CodePageConverter>(options.oemCodePage,
                                                                             options.ansiCodePage);
        } catch (const std::exception& e) {
            // With the cache empty, the next call opens a converter whatever pages it asks for.
            cached.converter.reset();
            throw TranslateError(e.what());
        }
        cached.from = options.oemCodePage;
        cached.to = options.ansiCodePage;
    }
    // The reference holds until this thread asks for another pair of code pages.
    return *cached.converter;
}

// Reads the old project, then hands the model to write; every fault becomes a
// TranslateError.
template <class WriteModel>
void Translate(std::span<const uint8_t> old, const TranslateOptions& options,
               const TranslateEvents& events, const WriteModel& write) {
    OldStream stream(old, ConverterFor(options), [&](uint64_t offset, const std::string& message) {
        if (events.warning)
            events.warning(Format("at byte %llu: ", (unsigned long long)offset) + message);
    });
    try {
        auto model = ReadOldProject(stream, events.reportBytes);
        // The model stays inside this call, while the stream and the old bytes still exist.
        write(*model);
    } catch (const ReadError& e) {
        // ReadError is itself a runtime_error, so it must be caught first or its offset would be
        // lost.
        throw TranslateError(Format("at byte %llu: ", (unsigned long long)e.offset) + e.what());
    } catch (const std::length_error& e) {
        // length_error is a logic_error, which the runtime_error handler below would not catch.
        throw TranslateError(std::string("the new project would be too large: ") + e.what());
    } catch (const std::runtime_error& e) {
        throw TranslateError(e.what());
    }
}

} // namespace

std::vector<uint8_t> TranslateProject(std::span<const uint8_t> old, const TranslateOptions& options,
                                      const TranslateEvents& events) {
    recordformat::MemorySink sink;
    sink.bytes.reserve(old.size() * 2); // pictures about double in the new code
    Translate(old, options, events, [&](const ProjectModel& model) {
        WriteNewProject(model, options.ansiCodePage, sink, events.reportBytes);
    });
    // A member is not moved implicitly on return; without std::move the whole output would be
    // copied.
    return std::move(sink.bytes);
}

void TranslateFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   const TranslateOptions& options, const TranslateEvents& events) {
    std::vector<uint8_t> old = ReadWholeFile(source);
    std::filesystem::path temporary = target;
    // Appends to the whole name: a.new becomes a.new.part in the same folder.
    temporary += ".part";
    try {
        Translate(old, options, events, [&](const ProjectModel& model) {
            recordformat::FileSink sink(temporary);
            WriteNewProject(model, options.ansiCodePage, sink, events.reportBytes);
            // Closed before ReplaceFile renames the file.
            sink.Close();
        });
        ReplaceFile(temporary, target);
    } catch (...) {
        // The error_code form does not throw, so the original exception is the one passed on.
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        throw;
    }
}

} // namespace corvane
