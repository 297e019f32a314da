// The console's side of the kernel link: turning the kernel's byte stream
// into output text and prompts, and encoding what the console sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The longest line the kernel's 200-byte line buffer holds with CR LF and
// its terminating zero.
constexpr size_t kMaxLineBytes = 197;

// Framing, agreed with our kernel (its link.h holds the same bytes): the
// console sends kFramingRequest as its first line; the kernel answers with a
// framed prompt and frames everything after it. In a framed stream a NUL is
// doubled and the prompt is NUL 'p', so no output is ever taken for one.
constexpr std::string_view kFramingRequest = "\x01"
                                             "frame\r\n";
constexpr char kFrameEscape = '\0';
constexpr char kFramePrompt = 'p';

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
    bool HoldsText() const { return !framed_ && (tentative_ || (!atLineStart_ && !held_.empty())); }
    // The console has sent the framing request: the stream is framed from
    // the next prompt on (that prompt itself is the last unframed one).
    void FrameAfterNextPrompt() { frameAfterPrompt_ = true; }
    bool Framed() const { return framed_; }

  private:
    void Release(std::vector<Event>& events, std::string_view text);
    void ReleaseTentative(std::vector<Event>& events);
    void EmitPrompt(std::vector<Event>& events);
    void FeedFramed(std::vector<Event>& events);

    std::string held_;        // bytes not yet released: a possible prompt start
    bool atLineStart_ = true; // no byte of the current line was released
    bool tentative_ = false;  // held_ is "ok\r\n" ending a longer line
    bool frameAfterPrompt_ = false;
    bool framed_ = false;
};

// Length-prefixed data as `readstring` receives it: a 4-byte big-endian
// length, then the bytes.
std::string EncodeData(std::string_view data);

// A line typed at the console: Logo text for the kernel, or a console
// directive. Directives start with a backslash; a doubled backslash at the
// start sends the line with one backslash.
struct Directive {
    enum Kind { Line, Data, DataFile, Load, Help, Save, Edit, Bad };
    Kind kind;
    std::string argument; // the line, the data text, the file or procedure name, or the error
};
Directive ParseInputLine(std::string_view line);

// The line as sent to the kernel, with its CR LF.
std::string EncodeLine(std::string_view line);

// Procedure definitions typed at the prompt. A line whose first word is `to`
// (any letter case) and that names a procedure opens one; a line that reads
// `end` closes it. The kernel has no console command for definitions, so the
// whole text goes to its procedure loader as data: the line
// `evalstring readstring` followed by the text.
bool OpensDefinition(std::string_view line);
bool ClosesDefinition(std::string_view line);
// The name after `to`, for the "NAME defined" line.
std::string DefinitionName(std::string_view toLine);

// The bytes that hand `text` to the kernel's loader. When `done` is not empty
// and can be quoted on the line, the kernel prints it after a load that
// raised no error.
std::string EncodeLoad(std::string_view text, std::string_view done);

// Collects the lines of one definition between its `to` and its `end`.
class DefinitionCollector {
  public:
    bool Collecting() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    // Starts collecting when `line` opens a definition; true when it did.
    bool Start(std::string_view line);
    // Adds a line of the definition; true when it was the closing `end`.
    bool Add(std::string_view line);
    // The definition's text for the loader; collecting stops.
    std::string Take();
    void Cancel();

  private:
    std::string name_;
    std::string text_;
};

// What `\help` shows: the console's own commands and the first steps.
extern const char* const kHelpText;

} // namespace console
