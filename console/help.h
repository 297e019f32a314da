// The console's `\help NAME`: the entry of one primitive from the reference
// (reference.md beside the console), found without regard to letter case and
// under any of its other names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace console {

// One entry of the reference: a "### name" heading, its labelled lines and
// its example. `expected` is what the example prints; an example that would
// act on the machine outside a test's reach is shown only (`runs` false).
struct ReferenceEntry {
    std::string name;
    std::vector<std::string> aliases;
    std::string family;
    std::vector<std::string> lines; // the labelled lines, as written
    std::vector<std::string> example;
    std::vector<std::string> expected;
    bool runs = true;
};

std::vector<ReferenceEntry> ParseReference(std::string_view text);
// The entry whose name or alias is `name` (ASCII letters folded), or null.
const ReferenceEntry* FindEntry(const std::vector<ReferenceEntry>& entries, std::string_view name);
// The entry as the console shows it.
std::string FormatEntry(const ReferenceEntry& entry);
// What `\help` prints: the console's commands and how to ask when `name` is
// empty (in learner mode, the workspace's words), else the entry of `name`
// from the reference beside the program.
std::string HelpText(std::string_view name);

} // namespace console
