// Scripts for batch mode as text: the bytes of a file (or of standard input)
// decoded by their byte-order mark, split into lines, and each line turned
// into the character set the kernel reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace console {

// Decodes a script's bytes. A UTF-8 byte-order mark is dropped; UTF-16 (LE
// or BE) with its mark becomes UTF-8. `utf8` tells whether the text is known
// to be UTF-8: it had a mark, or it has bytes beyond ASCII and all of them
// form valid UTF-8. Other text is left as it is (a script written in the
// kernel's own code page). False with `error` for broken UTF-16.
bool DecodeScript(std::string_view bytes, std::string* text, bool* utf8, std::string* error);

// The lines of a text: LF or CR LF end a line; a last line without its end
// counts too.
std::vector<std::string> SplitLines(std::string_view text);

// True when every byte sequence of `text` is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// Reads the script at `path` ("" or "-": standard input) into lines in the
// kernel's character set. False with `error` when the file cannot be read,
// is broken UTF-16, or a line holds a character the kernel's code page has
// not ("line 3: ...").
bool ReadScriptLines(const std::string& path, std::vector<std::string>* lines, std::string* error);

} // namespace console
