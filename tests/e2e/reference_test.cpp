// The reference of every primitive (docs/reference.md) against the running
// kernel: every registered name has an entry and every entry names a
// registered primitive, every example prints what its entry says, and
// `\help NAME` at the console prints the entry of every name.
#include "console/help.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using console::ReferenceEntry;

const fs::path kConsole = AMBREL_CONSOLE;
const fs::path kReference = AMBREL_REFERENCE;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of this test's own, removed at the end. The examples run with a
// copy of the console, the kernel and its boot file in it, so that the files
// they make (in the folder beside the kernel, in `Logo Code` under it, or in
// their working folder) all land here.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("ambrel-reference-" + std::to_string(getpid()));
    fs::path programs = dir / "programs";
    Scratch() {
        fs::create_directories(programs / "Logo Code");
        fs::path from = kConsole.parent_path();
        for (const char* name : {"ambrel", "ambrel-console", "kv.ini"})
            fs::copy_file(from / name, programs / name);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Runs `console` in batch mode on `lines` in `dir` and gives what it printed
// (standard output: the kernel's link; system libraries may write to
// standard error).
std::string RunConsole(const fs::path& console, const fs::path& dir,
                       const std::vector<std::string>& lines) {
    fs::path input = dir / "lines.lgo";
    {
        std::ofstream out(input, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    std::string command = "cd '" + dir.string() + "' && '" + console.string() +
                          "' --timeout 10 lines.lgo 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    fs::remove(input);
    return output;
}

// The console as built, with the reference beside it.
std::string RunConsole(const fs::path& dir, const std::vector<std::string>& lines) {
    return RunConsole(kConsole, dir, lines);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The names bound in `sys` and `prim`, asked of the running kernel.
std::vector<std::string> RegisteredNames(const fs::path& dir) {
    std::istringstream out(RunConsole(dir, {"sendl primitives \"sys", "sendl primitives \"prim"}));
    std::vector<std::string> names;
    for (std::string line; std::getline(out, line);)
        for (const std::string& w : Words(line))
            names.push_back(w);
    return names;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class Reference : public ::testing::Test {
  protected:
    Scratch scratch;
    std::vector<ReferenceEntry> entries = console::ParseReference(ReadFile(kReference));
};

TEST_F(Reference, NamesAndEntriesMatchTheKernel) {
    std::vector<std::string> names = RegisteredNames(scratch.dir);
    ASSERT_GT(names.size(), 300u) << "the kernel did not list its primitives";
    std::string missing, unknown, twice;
    for (const std::string& name : names)
        if (!console::FindEntry(entries, name)) missing += " " + name;
    std::set<std::string> registered(names.begin(), names.end()), seen;
    for (const ReferenceEntry& entry : entries) {
        std::vector<std::string> all = entry.aliases;
        all.push_back(entry.name);
        for (const std::string& name : all) {
            if (!registered.contains(name)) unknown += " " + name;
            if (!seen.insert(name).second) twice += " " + name;
        }
    }
    EXPECT_EQ(missing, "") << "registered names without an entry";
    EXPECT_EQ(unknown, "") << "entries naming no registered primitive";
    EXPECT_EQ(twice, "") << "names with more than one entry";
    for (const ReferenceEntry& entry : entries) {
        EXPECT_FALSE(entry.example.empty()) << entry.name << " has no example";
        EXPECT_TRUE(!entry.runs || !entry.expected.empty()) << entry.name << " shows no output";
    }
}

TEST_F(Reference, EveryExamplePrintsWhatItsEntrySays) {
    int ran = 0, shownOnly = 0;
    for (const ReferenceEntry& entry : entries) {
        if (!entry.runs) {
            shownOnly++;
            continue;
        }
        fs::path dir = scratch.dir / std::to_string(ran++);
        fs::create_directories(dir);
        EXPECT_EQ(RunConsole(scratch.programs / "ambrel-console", dir, entry.example),
                  Joined(entry.expected))
            << "the example of " << entry.name << ":\n"
            << Joined(entry.example);
    }
    std::printf("%d examples run, %d shown only\n", ran, shownOnly);
}

TEST_F(Reference, HelpPrintsTheEntryOfEveryName) {
    std::vector<std::string> names = RegisteredNames(scratch.dir);
    std::vector<std::string> lines;
    for (const std::string& name : names)
        lines.push_back("\\help " + name);
    std::string output = RunConsole(scratch.dir, lines);
    // The entries follow one another in the order asked; the first one out
    // of place is reported.
    size_t at = 0;
    for (const std::string& name : names) {
        const ReferenceEntry* entry = console::FindEntry(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        std::string text = console::FormatEntry(*entry);
        ASSERT_EQ(output.substr(at, text.size()), text) << "\\help " << name;
        at += text.size();
    }
    EXPECT_EQ(at, output.size());
}

TEST_F(Reference, HelpFoldsCaseFindsAliasesAndSaysHowToAsk) {
    const ReferenceEntry* butfirst = console::FindEntry(entries, "butfirst");
    ASSERT_NE(butfirst, nullptr);
    std::string entry = console::FormatEntry(*butfirst);
    std::string output = RunConsole(scratch.dir, {"\\help BUTFIRST", "\\help  bf ", "\\help BF"});
    EXPECT_EQ(output, entry + entry + entry);
    std::string alone = RunConsole(scratch.dir, {"\\help"});
    EXPECT_NE(alone.find("\\help NAME"), std::string::npos) << alone;
    EXPECT_EQ(RunConsole(scratch.dir, {"\\help nosuchname", "sendl 1"}),
              "no primitive is named nosuchname (\\help alone says how to ask; names are the "
              "kernel's primitives)\n1\n");
}

} // namespace
