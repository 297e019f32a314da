// Translating real files: the batch rules and the command line.
#include "tests/translator/old_project_writer.h"
#include "translator/batch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;
using oldproject::OldWriter;

namespace {

// A fresh folder per test, removed afterwards.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random name keeps runs at the same time apart. Targets go to "out", away from the
        // sources, so that a listing of it shows only what translation left there.
        std::random_device random;
        dir = fs::temp_directory_path() / ("corvane-test-" + std::to_string(random()));
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static std::string Read(const fs::path& path) {
        // A file that can't be opened reads as an empty string, so callers look for known content
        // and not just for equality.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Listing(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified, and the tests compare whole lists. Every name is kept,
        // whatever its extension, so a leftover partial file makes the comparison fail.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

// The smallest complete project. The width serves as a mark: Project(640) gives "[640 480]" in the
// target, which tells one source from another.
std::vector<uint8_t> Project(int32_t width) {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 1);
    w.Word("projectsize").List(2).Integer(width).Integer(480);
    w.Done();
    return w.bytes;
}

std::vector<uint8_t> Broken() {
    auto bytes = Project(1);
    // Takes away the end of the closing message, so the file starts well and fails only after
    // reading has begun.
    bytes.resize(bytes.size() - 10);
    return bytes;
}

// A project of some megabytes: pages with noisy pictures.
std::vector<uint8_t> LargeProject() {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 1);
    w.Word("projectsize").List(2).Integer(640).Integer(480);
    // A fixed seed makes the same bytes on every run, and it runs on across pages, so their
    // pictures differ. The top byte modulo 142 gives colours 0 to 141. Such noise has few runs to
    // shorten, so 12 pictures of 307200 pixels stay large.
    uint32_t seed = 1;
    std::vector<uint8_t> pixels(640 * 480);
    for (int p = 0; p < 12; p++) {
        std::string name = "p" + std::to_string(p);
        // The page has to be named as an object of the project before the next message can address
        // it.
        w.Message("project", "recreate-page", "page-state", 1).Word("object").Word(name);
        for (uint8_t& pixel : pixels)
            pixel = uint8_t((seed = seed * 1103515245 + 12345) >> 24) % 142;
        w.Message(name, "load-cleanup", "page-state", 1).Word("bitmap");
        w.Picture(640, 480, oldproject::CodePixels(pixels));
    }
    w.Done();
    return w.bytes;
}

// The program's command: itself, or under the emulator that runs the target.
std::vector<std::string> CorvaneCommand() {
    std::vector<std::string> words;
#ifdef AMBREL_TARGET_EMULATOR
    // The setting may hold a command with options, so it is split at white space; the program's
    // own path comes last, as the emulator's argument.
    std::istringstream emulator(AMBREL_TARGET_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
#endif
    words.push_back(CORVANE_PATH);
    return words;
}

// Runs the program through the shell; returns its exit status.
int RunCorvane(const std::string& arguments, std::string* output = nullptr) {
    std::string command;
    for (const std::string& word : CorvaneCommand())
        command += word + " ";
    // Error output joins standard output, so tests find a message whichever stream it was written
    // to.
    command += arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    // Reads until the program closes its output; calling pclose earlier could cut off a program
    // that is still writing.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output) *output = text;
    // pclose gives a wait status, not an exit code. A program ended by a signal returns -1, which
    // no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

using Files = Folder;

TEST_F(Files, FailedTranslationLeavesTheEarlierTargetAndNoPartialFile) {
    fs::path good = Write("a.kvp", Project(640));
    fs::path bad = Write("bad.kvp", Broken());
    fs::path target = dir / "out" / "a.kv2";
    // The events are empty here, so translation has to work with no callback set.
    TranslateFile(good, target, {}, {});
    std::string before = Read(target);
    ASSERT_NE(before.find("[640 480]"), std::string::npos);

    EXPECT_THROW(TranslateFile(bad, target, {}, {}), TranslateError);
    EXPECT_EQ(Read(target), before);
    // Catches a partial file left under another name, which comparing the target's content would
    // not show.
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"a.kv2"});

    // A second good translation replaces the target.
    fs::path other = Write("b.kvp", Project(800));
    TranslateFile(other, target, {}, {});
    EXPECT_NE(Read(target).find("[800 480]"), std::string::npos);
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"a.kv2"});
}

TEST_F(Files, BatchTranslatesInOrderAndPassesOverMissingFiles) {
    std::vector<fs::path> sources = {Write("one.kvp", Project(1)), dir / "gone.kvp",
                                     Write("two.old.kvp", Project(2)), Write("three", Broken())};
    // The plan keeps one entry per source, in order, even for the missing file. Only the last
    // extension is replaced: two.old.kvp becomes two.old.kv2, and "three", which has none, gains
    // one.
    auto files = PlanBatch(sources, dir / "out");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].target, dir / "out" / "one.kv2");
    EXPECT_EQ(files[2].target, dir / "out" / "two.old.kv2");
    EXPECT_EQ(files[3].target, dir / "out" / "three.kv2");
    EXPECT_FALSE(files[1].exists);

    std::vector<std::string> log;
    std::vector<int> percents;
    BatchEvents events;
    events.fileStarted = [&](const BatchFile& f) {
        log.push_back("start " + f.source.filename().string());
    };
    events.fileMissing = [&](const BatchFile& f) {
        log.push_back("missing " + f.source.filename().string());
    };
    events.fileFailed = [&](const BatchFile& f, const std::string&) {
        log.push_back("failed " + f.source.filename().string());
    };
    events.progress = [&](int p) { percents.push_back(p); };
    std::atomic<bool> cancel{false};
    BatchResult result = RunBatch(files, {}, cancel, events);

    // A missing file is reported without a start, while a broken one starts first and then fails.
    EXPECT_EQ(log, (std::vector<std::string>{"start one.kvp", "missing gone.kvp",
                                             "start two.old.kvp", "start three", "failed three"}));
    EXPECT_EQ(result.translated, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.missing, 1);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"one.kv2", "two.old.kv2"}));
    // Ends the test before back() is called on an empty vector. Progress must reach 100 although
    // one file failed and one was missing.
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(Files, CancelLetsTheCurrentFileFinish) {
    std::vector<fs::path> sources = {Write("one.kvp", Project(1)), Write("two.kvp", Project(2)),
                                     Write("three.kvp", Project(3))};
    std::atomic<bool> cancel{false};
    BatchEvents events;
    // Cancels while the first file is starting. That file is still translated and counted; the
    // other two never begin.
    events.fileStarted = [&](const BatchFile&) { cancel = true; };
    BatchResult result = RunBatch(PlanBatch(sources, dir / "out"), {}, cancel, events);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.translated, 1);
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"one.kv2"});
}

TEST(Progress, CountsWholePercentagesOfBytes) {
    // With 300 bytes in total, one percent is 3 bytes. Add returns true only when the whole
    // percentage changes: 2 bytes are still 0%, the third makes 1%, and 297 more make 100%. A
    // total of 0 counts as complete at once.
    ProgressCounter p(300);
    EXPECT_FALSE(p.Add(2));
    EXPECT_TRUE(p.Add(1));
    EXPECT_EQ(p.Percent(), 1);
    EXPECT_TRUE(p.Add(297));
    EXPECT_EQ(p.Percent(), 100);
    ProgressCounter empty(0);
    EXPECT_TRUE(empty.Add(0));
    EXPECT_EQ(empty.Percent(), 100);
}

TEST_F(Files, CommandLineTranslatesAndReportsFailures) {
    std::string out;
    // Exit status 0 means no file failed, 1 that at least one did, and 2 that the arguments can't
    // be used, such as an output folder that doesn't exist. A missing source is reported but still
    // gives 0.
    EXPECT_EQ(RunCorvane("--help", &out), 0);
    EXPECT_NE(out.find("usage: corvane"), std::string::npos);
    EXPECT_EQ(RunCorvane("", &out), 2);
    EXPECT_EQ(RunCorvane("--oem x a.kvp", &out), 2);
    EXPECT_EQ(RunCorvane("-o " + (dir / "nowhere").string() + " a.kvp", &out), 2);

    fs::path one = Write("one.kvp", Project(1));
    fs::path bad = Write("bad.kvp", Broken());
    std::string outDir = (dir / "out").string();
    EXPECT_EQ(
        RunCorvane("-o " + outDir + " " + one.string() + " " + (dir / "gone.kvp").string(), &out),
        0);
    EXPECT_NE(out.find("100%"), std::string::npos) << out;
    EXPECT_NE(out.find("gone.kvp: no such file"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "out" / "one.kv2"));

    // The broken file comes first, so the count of 1 translated shows that the batch went on after
    // it.
    EXPECT_EQ(RunCorvane("-o " + outDir + " " + bad.string() + " " + one.string(), &out), 1);
    EXPECT_NE(out.find("bad.kvp: at byte "), std::string::npos) << out;
    EXPECT_NE(out.find("1 translated, 1 failed"), std::string::npos) << out;
    // 12345 is a number, unlike the x above, so it is refused for lack of a conversion and not for
    // its form.
    EXPECT_EQ(RunCorvane("--oem 12345 -o " + outDir + " " + one.string(), &out), 2);
    EXPECT_NE(out.find("no conversion from code page"), std::string::npos) << out;
}

TEST_F(Files, InterruptStopsTheCommandLineAfterTheCurrentFile) {
    fs::path big = Write("big.kvp", LargeProject());
    std::vector<std::string> args = CorvaneCommand();
    args.push_back("-o");
    args.push_back((dir / "out").string());
    // 60 links to one source give a long batch with separate target names and no copies of the
    // large file.
    const int count = 60;
    for (int i = 0; i < count; i++) {
        fs::path link = dir / ("f" + std::to_string(i) + ".kvp");
        fs::create_symlink(big, link);
        args.push_back(link.string());
    }
    // RunCorvane can't serve here: popen hides the process id that kill needs.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        // The pointers refer into args, which lives until execvp replaces the process; the list
        // must end in a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffers copied from
        // the test process, and 127 fails the status check below.
        _exit(127);
    }
    // Interrupt once the first target is in place.
    for (int i = 0; i < 2000 && !fs::exists(dir / "out" / "f0.kv2"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // True only if the program handled the signal and exited by itself; the default action of
    // SIGINT would end it by signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    auto names = Listing(dir / "out");
    EXPECT_GE(names.size(), 1u);
    // Fewer targets than sources proves the batch stopped early, which needs the batch to outlast
    // the moment between seeing f0.kv2 and the signal.
    EXPECT_LT(names.size(), size_t(count));
    // All targets come from the same source, so a whole one has the size of the first and a
    // shorter one was cut off.
    auto size = fs::file_size(dir / "out" / "f0.kv2");
    for (const auto& name : names) {
        EXPECT_TRUE(name.ends_with(".kv2")) << name;
        EXPECT_EQ(fs::file_size(dir / "out" / name), size) << name;
    }
}
