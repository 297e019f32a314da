// Translating a large synthetic project (pages with pictures, a shape sheet,
// turtles and text boxes), beside reading and writing the same bytes without
// translating.
#include "tests/translator/old_project_writer.h"
#include "translator/translate.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using oldproject::OldWriter;

namespace {

// A 640 x 480 page: bands of flat colour (runs) and noisy stretches (single
// pixels), as drawings and scanned backgrounds give.
std::vector<uint8_t> PagePixels(std::mt19937& random) {
    std::vector<uint8_t> pixels(640 * 480);
    // Colours run from 0 to 141 and stretches from 1 to 200 pixels. A length of at least 1
    // guarantees that the loop below advances.
    std::uniform_int_distribution<int> colour(0, 141), length(1, 200);
    for (size_t i = 0; i < pixels.size();) {
        // Cuts the last stretch to what is left: with 50 pixels to go and a drawn length of 120, n
        // is 50, so the fill ends exactly at the end of the page.
        size_t n = std::min<size_t>(size_t(length(random)), pixels.size() - i);
        bool flat = random() % 2 == 0;
        // Drawn for noisy stretches too, where it goes unused. Adding or dropping a draw shifts
        // the random sequence and so changes all later pixels and pages.
        uint8_t c = uint8_t(colour(random));
        for (size_t k = 0; k < n; k++)
            pixels[i + k] = flat ? c : uint8_t(colour(random));
        i += n;
    }
    return pixels;
}

// The seed is fixed, so repeated runs of one build translate the same project. The number ending
// each Message call is the count of name and value pairs that follow, and List likewise announces
// its elements; adding a property means raising the count with it.
std::vector<uint8_t> LargeProject(int pages) {
    std::mt19937 random(12345);
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 2);
    w.Word("projectsize").List(2).Integer(640).Integer(480);
    w.Word("frontpage").Word("page0");
    for (int p = 0; p < pages; p++) {
        std::string name = "page" + std::to_string(p);
        w.Message("project", "recreate-page", "page-state", 3);
        w.Word("name").Word(name).Word("object").Word(name).Word("bg").Integer(p % 12);
        auto coded = oldproject::CodePixels(PagePixels(random));
        w.Message(name, "load-cleanup", "page-state", 1).Word("bitmap").Picture(640, 480, coded);
        for (int t = 0; t < 5; t++) {
            std::string turtle = name + "t" + std::to_string(t);
            w.Message(name, "recreate-turtle", "turtle-state", 5);
            w.Word("name").Word(turtle).Word("object").Word(turtle);
            w.Word("xcor").Integer(t * 65536).Word("ycor").Integer(-t * 65536);
            // A nested list counts as one element: the three are fd, 10 and [rt 90].
            w.Word("click-fcn").List(3).Word("fd").Integer(10).List(2).Word("rt").Integer(90);
        }
        w.Message(name, "recreate-box", "textbox-state", 2);
        w.Word("rect").List(4).Integer(10).Integer(10).Integer(100).Integer(300);
        w.Word("text").String(std::string(2000, '\xa0'));
    }
    w.Message("shape", "load-cleanup", "saved-shape", 1);
    std::vector<uint8_t> sheet(640 * 384, 0);
    // Sets every third pixel and leaves the rest 0, so the coder mostly meets single pixels
    // separated by pairs of zeros, with hardly any long runs.
    for (size_t i = 0; i < sheet.size(); i += 3)
        sheet[i] = uint8_t(i % 142);
    w.Word("shapes").Picture(640, 384, oldproject::CodePixels(sheet));
    w.Message("procedures", "load", "saved-procedures", 1);
    w.Word("text").TextBlock(std::string(30000, 'p'));
    w.Done();
    return w.bytes;
}

// Owns a directory with a random suffix, which keeps separate runs apart. The constructor writes
// the source project of 120 pages; the destructor removes the directory with everything the
// benchmarks put there.
struct Files {
    fs::path dir, source, target;
    size_t size = 0;

    Files() {
        dir =
            fs::temp_directory_path() / ("corvane-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
        source = dir / "large.kvp";
        target = dir / "large.kv2";
        auto bytes = LargeProject(120);
        size = bytes.size();
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before any benchmark opens it.
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~Files() { fs::remove_all(dir); }
};

// Built on the first call and shared by the three benchmarks, so the project is generated once,
// outside the timed loops, and removed at program exit.
Files& TheFiles() {
    static Files files;
    return files;
}

void BM_TranslateFile(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state)
        corvane::TranslateFile(f.source, f.target, {}, {});
    // The rate counts bytes of the old file, here and in the two benchmarks below, so the three
    // rates can be compared directly although the new file has its own size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
    state.counters["old_MB"] = double(f.size) / 1e6;
    // Read after the loop, because the target exists only once a translation has run.
    state.counters["new_MB"] = double(fs::file_size(f.target)) / 1e6;
}

// The same translation from bytes in memory to bytes in memory: no file work.
void BM_TranslateInMemory(benchmark::State& state) {
    Files& f = TheFiles();
    std::ifstream in(f.source, std::ios::binary);
    std::vector<uint8_t> old(f.size);
    in.read(reinterpret_cast<char*>(old.data()), std::streamsize(old.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::TranslateProject(old, {}, {}));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

// Reading the old file whole and writing the same bytes through a temporary
// file renamed into place: the floor under a translation.
void BM_CopyFile(benchmark::State& state) {
    Files& f = TheFiles();
    fs::path copy = f.dir / "copy.kv2";
    for (auto _ : state) {
        std::ifstream in(f.source, std::ios::binary);
        // Allocated inside the loop, so each copy pays for a new buffer as well as for the file
        // work.
        std::vector<char> bytes(f.size);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        fs::path part = copy;
        part += ".part";
        // The temporary stream closes at the end of this statement. The rename must come after
        // that, or buffered bytes could still be missing from the file under its final name.
        std::ofstream(part, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        fs::rename(part, copy);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

} // namespace

// Uses wall-clock time, because waiting for the disk does not appear in CPU time. The in-memory
// run uses the same clock to stay comparable.
BENCHMARK(BM_TranslateFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranslateInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
