/*
 * Keeps procedure definitions in memory and writes them to disk. Program text is cut into lines, a
 * DefinitionCollector gathers these into name and text pairs, and the workspace stores each pair
 * under its name, ignoring ASCII letter case. Saving joins the stored texts in order and passes
 * them to a writer that fills a temporary file first and then renames it over the target.
 */
#include "console/workspace.h"

#include "console/protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace console {

namespace {

// Folds only A to Z, so `Square` matches `SQUARE`, while bytes outside ASCII must be identical.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The lines of a text, without their line ends (LF, CR LF or CR).
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into `text`, which must outlive them. Empty lines are kept, but a final line
    // end adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

} // namespace

std::vector<std::pair<std::string, std::string>> SplitDefinitions(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> found;
    DefinitionCollector collector;
    for (std::string_view line : Lines(text)) {
        if (!collector.Collecting()) {
            collector.Start(line);
            continue;
        }
        if (collector.Add(line)) {
            // The name is copied in a statement of its own because the order in which Name() and
            // Take() ran as arguments of one call would be unspecified.
            std::string name = collector.Name();
            found.emplace_back(name, collector.Take());
        }
    }
    // A definition the text does not end runs to its end, as in the loader.
    if (collector.Collecting()) {
        std::string name = collector.Name();
        collector.Add("end");
        found.emplace_back(name, collector.Take());
    }
    return found;
}

void Workspace::Add(std::string_view name, std::string_view text) {
    for (Definition& d : definitions_) {
        if (SameName(d.name, name)) {
            // Only the text changes: the entry keeps its place in the order and the spelling of
            // its first name.
            d.text.assign(text);
            return;
        }
    }
    definitions_.push_back(Definition{std::string(name), std::string(text)});
}

size_t Workspace::AddProgram(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> found = SplitDefinitions(text);
    for (const auto& [name, definition] : found)
        Add(name, definition);
    // Counts definitions in the text, not new entries: a text defining one name twice returns 2
    // but adds at most one entry.
    return found.size();
}

const std::string* Workspace::Find(std::string_view name) const {
    // The pointer returned leads into the vector, so a later Add may leave it dangling.
    for (const Definition& d : definitions_)
        if (SameName(d.name, name)) return &d.text;
    return nullptr;
}

std::string Workspace::Text() const {
    std::string text;
    for (const Definition& d : definitions_)
        text += d.text;
    return text;
}

bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error) {
    std::string temporary = path + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot write " + path + ": " + strerror(errno);
            return false;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a write that fails only then, as on a full disk, still
        // shows in the check below.
        out.close();
        if (!out) {
            *error = "cannot write " + path;
            std::remove(temporary.c_str());
            return false;
        }
    }
    // rename replaces the old file in one step on POSIX; Windows refuses an
    // existing target, so it goes first there.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(path.c_str());
        // If this fails too, the temporary file is left in place, since the old file may already
        // be gone.
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            *error = "cannot write " + path + ": " + strerror(errno) + " (the text is in " +
                     temporary + ")";
            return false;
        }
    }
    return true;
}

std::string SaveWorkspace(const Workspace& workspace, const std::string& path) {
    std::string error;
    size_t n = workspace.Count();
    if (n == 0) return "nothing to save: no definitions were made in this session\n";
    if (!WriteFileWhole(path, workspace.Text(), &error)) return error + "\n";
    return "saved " + std::to_string(n) + (n == 1 ? " definition" : " definitions") + " to " +
           path + "\n";
}

} // namespace console
