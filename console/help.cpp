/*
 * Answers a help request by reading the reference text beside the program, splitting it into
 * entries and laying out the one whose name or alias matches. HelpText drives the path:
 * ParseReference turns the lines into entries, FindEntry picks one, and FormatEntry folds its
 * prose for the terminal. Nothing is kept between calls, so each named request reads the file
 * again. Parsing works on views into the text, but the entries own copies of what they keep.
 */
#include "console/help.h"

#include "console/host.h"
#include "console/learner.h"
#include "console/protocol.h"

#include <fstream>
#include <sstream>

namespace console {

namespace {

const char* const kReferenceFile = "reference.md";

// Only A to Z change; bytes of UTF-8 characters pass as they are, whatever the locale.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The names of an "Aliases:" line: separated by commas, each may be quoted
// in backticks.
std::vector<std::string> AliasList(std::string_view text) {
    // For example, " `A B`, c," gives "A B" and "c": blanks go before the backticks are looked at,
    // and empty items are dropped.
    std::vector<std::string> names;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view one = Trim(text.substr(0, comma));
        if (one.size() >= 2 && one.front() == '`' && one.back() == '`')
            one = one.substr(1, one.size() - 2);
        if (!one.empty()) names.emplace_back(one);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return names;
}

// The views point into `text`, which must outlive them. An empty line between two others is kept,
// but a final line end adds no extra line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A labelled line folded at blanks to fit a terminal of 80 columns, its
// continuation lines indented by four blanks.
std::string Folded(std::string_view line) {
    constexpr size_t kWidth = 79;
    const std::string indent = "    ";
    std::string out;
    size_t column = 0;
    while (!line.empty()) {
        size_t end = line.find(' ');
        std::string_view word = line.substr(0, end);
        // The 1 is the blank before the word. At column 70 a word of 8 bytes still fits (70 + 1 +
        // 8 = 79), while one of 9 goes to the next row and ends at column 13. A word too long for
        // a row is never split.
        if (column > 0 && column + 1 + word.size() > kWidth) {
            out += "\n" + indent;
            column = indent.size();
        } else if (column > 0) {
            out += ' ';
            column++;
        }
        out += word;
        column += word.size();
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return out + "\n";
}

} // namespace

std::vector<ReferenceEntry> ParseReference(std::string_view text) {
    std::vector<ReferenceEntry> entries;
    std::string family;
    enum { Outside, InExample, InExpected, InOther } block = Outside;
    for (std::string_view line : SplitLines(text)) {
        // Looked up again for each line, because adding an entry may move the vector's storage.
        ReferenceEntry* entry = entries.empty() ? nullptr : &entries.back();
        // Tested before the headings, so a line in a block that starts with "## " or "### " stays
        // part of the block's text.
        if (block != Outside) {
            if (line.starts_with("```")) {
                block = Outside;
            } else if (entry && block == InExample) {
                entry->example.emplace_back(line);
            } else if (entry && block == InExpected) {
                entry->expected.emplace_back(line);
            }
            continue;
        }
        if (line.starts_with("```")) {
            std::string_view tag = Trim(line.substr(3));
            // Before the first heading there is no entry to fill, so the block is skipped whatever
            // its tag.
            block = !entry          ? InOther
                    : tag == "logo" ? InExample
                    : tag == "text" ? InExpected
                                    : InOther;
        } else if (line.starts_with("### ")) {
            entries.push_back(ReferenceEntry{});
            entries.back().name = std::string(Trim(line.substr(4)));
            entries.back().family = family;
        } else if (line.starts_with("## ")) {
            // Text under a family heading belongs to no entry: a nameless
            // placeholder takes it and is dropped at the end.
            family = std::string(Trim(line.substr(3)));
            entries.emplace_back();
        } else if (entry && !Trim(line).empty()) {
            // The label takes 8 characters. The line is also stored below, so it still appears in
            // the formatted entry.
            if (line.starts_with("Aliases:")) entry->aliases = AliasList(line.substr(8));
            if (line.starts_with("Not run:")) entry->runs = false;
            entry->lines.emplace_back(line);
        }
    }
    std::erase_if(entries, [](const ReferenceEntry& e) { return e.name.empty(); });
    return entries;
}

const ReferenceEntry* FindEntry(const std::vector<ReferenceEntry>& entries, std::string_view name) {
    // Names are tried over the whole list first, so an entry's own name wins over the same word
    // used as an alias earlier on. The result points into `entries`.
    for (const ReferenceEntry& entry : entries)
        if (SameFolded(entry.name, name)) return &entry;
    for (const ReferenceEntry& entry : entries)
        for (const std::string& alias : entry.aliases)
            if (SameFolded(alias, name)) return &entry;
    return nullptr;
}

std::string FormatEntry(const ReferenceEntry& entry) {
    std::string out = entry.name + "   (" + entry.family + ")\n";
    // Only these lines are folded; the example and its output keep their line breaks.
    for (const std::string& line : entry.lines)
        out += Folded(line);
    if (!entry.example.empty()) {
        out += "Example:\n";
        for (const std::string& line : entry.example)
            out += "    " + line + "\n";
    }
    if (!entry.expected.empty()) {
        out += "It prints:\n";
        for (const std::string& line : entry.expected)
            out += "    " + line + "\n";
    }
    return out;
}

std::string HelpText(std::string_view name) {
    name = Trim(name);
    if (name.empty()) return LearnerMode() ? kLearnerHelpText : kHelpText;
    std::string path = ProgramFolder() + "/" + kReferenceFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no reference beside the console (" + path + " cannot be read)\n";
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ReferenceEntry> entries = ParseReference(text.str());
    // The entry lives in the local `entries`, so it is formatted into a string before returning.
    if (const ReferenceEntry* entry = FindEntry(entries, name)) return FormatEntry(*entry);
    return "no primitive is named " + std::string(name) +
           " (\\help alone says how to ask; names are the kernel's primitives)\n";
}

} // namespace console
