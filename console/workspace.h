// The session's workspace as the console keeps it: the text of every
// procedure definition made in the session (typed, or loaded with `\load`),
// so that a fresh kernel can be given them again, and `\save` and `\edit`
// can write them out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

class Workspace {
  public:
    // Keeps a definition, replacing an earlier one of the same name (names
    // compare in any letter case, as the kernel's do).
    void Add(std::string_view name, std::string_view text);
    // Keeps every definition of a program text (lines from `to` to `end`,
    // as the loader reads them; lines outside definitions are left out).
    // Returns how many it found.
    size_t AddProgram(std::string_view text);

    size_t Count() const { return definitions_.size(); }
    // The definition of `name`, or null.
    const std::string* Find(std::string_view name) const;
    // Every definition as program text with CR LF line ends, which `\load`,
    // `fload` and the kernel's loader read back.
    std::string Text() const;

  private:
    struct Definition {
        std::string name;
        std::string text;
    };
    std::vector<Definition> definitions_;
};

// The definitions of a program text, in order: name and text (CR LF ends).
std::vector<std::pair<std::string, std::string>> SplitDefinitions(std::string_view text);

// Writes `text` to `path` whole or not at all: into a file beside it that
// then takes its name. False with `error` set when it could not.
bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error);

// `\save PATH`: writes the workspace's text and gives the line to show
// (what was saved, or why nothing was). An empty workspace writes nothing,
// so that a file is never emptied by mistake.
std::string SaveWorkspace(const Workspace& workspace, const std::string& path);

} // namespace console
