// The console's side of the kernel link: turning the kernel's byte stream
// into output text and prompts, and encoding what the console sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// What the kernel's stream means to the console.
struct Event {
    enum Kind { Text, Prompt };
    Kind kind;
    std::string text; // output with CR LF turned into LF; empty for a prompt
};

// Splits the kernel's stream into output and prompts. The prompt is the line
// "ok" (CR LF). Output printed with `send` has no line end, so "5ok" CR LF
// can end a line too: a line that ends in "ok" is held back, and counts as
// output followed by a prompt only when nothing more arrives (the caller
// calls Quiet after a short silence). Output is released as soon as it
// cannot be part of a prompt, so the user sees it as it arrives.
class StreamParser {
  public:
    std::vector<Event> Feed(std::string_view bytes);
    // The kernel has been silent since the last Feed: a held "...ok" line
    // is output followed by a prompt.
    std::vector<Event> Quiet();
    // The stream ended: whatever is held is plain output.
    std::vector<Event> Finish();
    // True while bytes wait for Quiet or more bytes: a line ending in "ok",
    // or the end of a line printed without its line end.
    bool HoldsText() const { return tentative_ || (!atLineStart_ && !held_.empty()); }

  private:
    void Release(std::vector<Event>& events, std::string_view text);
    void ReleaseTentative(std::vector<Event>& events);

    std::string held_;        // bytes not yet released: a possible prompt start
    bool atLineStart_ = true; // no byte of the current line was released
    bool tentative_ = false;  // held_ is "ok\r\n" ending a longer line
};

// Length-prefixed data as `readstring` receives it: a 4-byte big-endian
// length, then the bytes.
std::string EncodeData(std::string_view data);

// A line typed at the console: Logo text for the kernel, or a console
// directive. Directives start with a backslash; a doubled backslash at the
// start sends the line with one backslash.
struct Directive {
    enum Kind { Line, Data, DataFile, Bad };
    Kind kind;
    std::string argument; // the line, the data text, the file name, or the error
};
Directive ParseInputLine(std::string_view line);

// The line as sent to the kernel, with its CR LF.
std::string EncodeLine(std::string_view line);

} // namespace console
