/*
 * Turns the kernel's byte stream into text and prompt events, and typed input into directives and
 * the bytes to send. The stream parser starts by recognising prompts as "ok" lines, which output
 * can imitate, and may switch at a prompt to a framed form where an escape byte marks them. Its
 * caller passes arriving bytes to Feed, calls Quiet when the stream falls silent and Finish when
 * it ends; undecided bytes are kept between these calls. Definitions typed over several lines are
 * gathered by the collector and then sent as length-prefixed data behind a Logo line.
 */
#include "console/protocol.h"

namespace console {

namespace {

// At the start of a line this is taken as a prompt at once; after other text on the line, only
// silence confirms it.
constexpr std::string_view kPrompt = "ok\r\n";

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Length of the longest tail of `s` that may grow into the end of a line
// ending in "ok" CR LF, or into a CR LF: such bytes are held back.
size_t HeldTail(std::string_view s) {
    // "ok\r" has to be tried before "\r": for "7ok\r" the shorter match would hold one byte and
    // let "7ok" out as output.
    for (std::string_view tail : {"ok\r", "ok", "o", "\r"}) {
        if (EndsWith(s, tail)) return tail.size();
    }
    return 0;
}

void Emit(std::vector<Event>& events, Event::Kind kind, std::string text) {
    // Neighbouring pieces of text are joined, so one call yields a single text event between two
    // prompts however many pieces were released.
    if (kind == Event::Text && !events.empty() && events.back().kind == Event::Text) {
        events.back().text += text;
        return;
    }
    events.push_back(Event{kind, std::move(text)});
}

} // namespace

// Passes on text with each CR LF turned into LF; a CR alone is kept. A CR at the very end counts
// as alone, so callers that expect more bytes hold it back. Empty text returns early and leaves
// the line-start state as it was.
void StreamParser::Release(std::vector<Event>& events, std::string_view text) {
    if (text.empty()) return;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    // Feed looks for a prompt only while this is true, so it has to follow each release.
    atLineStart_ = text.back() == '\n';
    Emit(events, Event::Text, std::move(out));
}

void StreamParser::ReleaseTentative(std::vector<Event>& events) {
    if (!tentative_) return;
    tentative_ = false;
    // Feed took these bytes out of `held_` when it put the "ok" in doubt, so they are written anew
    // here, with the line end already converted.
    Release(events, "ok\n");
}

void StreamParser::EmitPrompt(std::vector<Event>& events) {
    Emit(events, Event::Prompt, "");
    // Framing begins exactly behind a prompt, and the request for it is used up once. Bytes
    // already held after that prompt are then read as framed.
    if (frameAfterPrompt_) {
        frameAfterPrompt_ = false;
        framed_ = true;
    }
}

// Releases everything held but a trailing NUL (the start of a pair) or CR
// (perhaps the start of a CR LF).
void StreamParser::FeedFramed(std::vector<Event>& events) {
    std::string text;
    size_t i = 0;
    for (; i < held_.size(); i++) {
        char c = held_[i];
        if (c == kFrameEscape) {
            // The second byte of the pair has not arrived; leaving `i` here keeps the escape byte
            // for the next call.
            if (i + 1 == held_.size()) break;
            char kind = held_[++i];
            if (kind == kFramePrompt) {
                // Output printed with `send` ends its line before the prompt.
                Release(events, text);
                // Text before the prompt has been released first to keep the order. With "5" and
                // then a prompt pair, the events are the text "5\n" and the prompt.
                text.clear();
                if (!atLineStart_) Release(events, "\n");
                EmitPrompt(events);
            } else {
                text += kind; // a doubled NUL; nothing else is sent
            }
            continue;
        }
        if (c == '\r' && i + 1 == held_.size()) break;
        text += c;
    }
    Release(events, text);
    // `i` is at the end, or at the one byte held back, so at most one byte stays.
    held_.erase(0, i);
}

// Adds the bytes to those held and takes off whole lines and prompts until the rest is undecided.
// "7\r\nok\r\n" at a line start gives the text "7\n" and a prompt. "7ok\r\n" gives only the text
// "7" and leaves the "ok" in doubt until Quiet or more bytes settle it.
std::vector<Event> StreamParser::Feed(std::string_view bytes) {
    std::vector<Event> events;
    if (bytes.empty()) return events;
    ReleaseTentative(events); // more bytes came: the held "ok" was output
    held_.append(bytes);
    for (;;) {
        if (framed_) {
            FeedFramed(events);
            return events;
        }
        if (atLineStart_) {
            if (held_.starts_with(kPrompt)) {
                held_.erase(0, kPrompt.size());
                EmitPrompt(events);
                continue;
            }
            // Also true for an empty `held_`, which is how the loop ends once everything has been
            // used.
            if (kPrompt.starts_with(held_)) return events; // wait for the rest
        }
        size_t lf = held_.find('\n');
        if (lf == std::string::npos) {
            // No line end yet: all is shown at once except a tail that may still become a prompt
            // or a CR LF.
            size_t keep = HeldTail(held_);
            Release(events, std::string_view(held_).substr(0, held_.size() - keep));
            held_.erase(0, held_.size() - keep);
            return events;
        }
        std::string_view line = std::string_view(held_).substr(0, lf + 1);
        // Bytes behind the "ok" line show that the kernel went on printing, so only a line at the
        // very end can be a prompt.
        bool lastInStream = lf + 1 == held_.size();
        if (lastInStream && EndsWith(line, "ok\r\n")) {
            // Text before "ok" was printed with `send`, or the line is plain
            // output that happens to end in "ok": only silence tells.
            Release(events, line.substr(0, line.size() - kPrompt.size()));
            held_.clear();
            tentative_ = true;
            atLineStart_ = true;
            return events;
        }
        Release(events, line);
        held_.erase(0, lf + 1);
    }
}

// Called when nothing has arrived for a while; how long is up to the caller. A doubtful "ok" now
// counts as a prompt: after "7ok\r\n" the "7" is already out, and this adds the missing line end
// and the prompt, dropping the "ok".
std::vector<Event> StreamParser::Quiet() {
    std::vector<Event> events;
    if (tentative_) {
        tentative_ = false;
        Release(events, "\n");
        EmitPrompt(events);
        if (framed_ && !held_.empty()) FeedFramed(events);
        return events;
    }
    // At a line start the held bytes may be the first part of a prompt, so they stay held even in
    // silence.
    if (!framed_ && !atLineStart_ && !held_.empty()) {
        // Part of a line printed without its end: show it now, keeping only
        // a CR that may be the start of a CR LF.
        size_t keep = EndsWith(held_, "\r") ? 1 : 0;
        Release(events, std::string_view(held_).substr(0, held_.size() - keep));
        held_.erase(0, held_.size() - keep);
        atLineStart_ = false;
    }
    return events;
}

std::vector<Event> StreamParser::Finish() {
    std::vector<Event> events;
    // An "ok" still in doubt at the end of the stream becomes output, not a prompt, and goes out
    // before the held bytes that came after it.
    ReleaseTentative(events);
    Release(events, held_);
    held_.clear();
    return events;
}

// Puts a four-byte count, highest byte first, before the unchanged bytes: 300 bytes start with 0 0
// 1 44. The count tells where the data ends, so it may contain line ends and NULs and none is
// added.
std::string EncodeData(std::string_view data) {
    uint32_t n = static_cast<uint32_t>(data.size());
    std::string out;
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out.append(data);
    return out;
}

namespace {

// A file name as typed: one pair of double quotes around it is dropped, as a
// command shell drops them (a name with blanks, copied from a file manager).
std::string FileArgument(std::string_view rest) {
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    return std::string(rest);
}

} // namespace

// Splits a console command at its first blank and keeps the rest as typed, so `\data  x` sends a
// blank and the x. For a Bad directive the text is the message to show.
Directive ParseInputLine(std::string_view line) {
    if (!line.starts_with('\\')) return {Directive::Line, std::string(line)};
    // Has to come before the command names are compared, or a doubled backslash would be reported
    // as an unknown command.
    if (line.starts_with("\\\\")) return {Directive::Line, std::string(line.substr(1))};
    size_t space = line.find(' ');
    std::string_view name = line.substr(0, space);
    // Without the test for npos, adding 1 would wrap to 0 and make the whole line its own
    // argument.
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    // No argument is needed here: empty data is valid and goes out as a count of zero.
    if (name == "\\data") return {Directive::Data, std::string(rest)};
    if (name == "\\file" && !rest.empty()) return {Directive::DataFile, FileArgument(rest)};
    if (name == "\\file") return {Directive::Bad, "\\file needs a file name"};
    if (name == "\\load" && !rest.empty()) return {Directive::Load, FileArgument(rest)};
    if (name == "\\load") return {Directive::Bad, "\\load needs a file name"};
    if (name == "\\help") return {Directive::Help, std::string(rest)};
    if (name == "\\save" && !rest.empty()) return {Directive::Save, std::string(rest)};
    if (name == "\\save") return {Directive::Bad, "\\save needs a file name"};
    if (name == "\\edit" && !rest.empty()) return {Directive::Edit, std::string(rest)};
    if (name == "\\edit") return {Directive::Bad, "\\edit needs a procedure name"};
    return {Directive::Bad, "unknown console command " + std::string(name) +
                                " (\\help lists them; start a Logo line with \\\\ to send a "
                                "backslash)"};
}

// Neither length nor content is checked; a caller with typed text has to test it against
// kMaxLineBytes beforehand.
std::string EncodeLine(std::string_view line) {
    std::string out(line);
    out += "\r\n";
    return out;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into `line` and last only as long as its characters do.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            i++;
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            i++;
        // Blanks at the end of the line leave an empty run, which is not a word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// `lower` must already be in lower case. Only A to Z are folded, independent of the locale.
bool EqualsFolded(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (size_t i = 0; i < word.size(); i++) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// True when `text` can stand between bars in a quoted word on one line.
bool Quotable(std::string_view text) {
    for (char c : text)
        if (c == '|' || c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

} // namespace

bool OpensDefinition(std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    // A name is required, so `to` alone remains an ordinary line, while `TO square :n` opens a
    // definition.
    return words.size() >= 2 && EqualsFolded(words[0], "to");
}

bool ClosesDefinition(std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    // `end` must be the only word: `  END` closes a definition, but `end x` belongs to its body.
    return words.size() == 1 && EqualsFolded(words[0], "end");
}

std::string DefinitionName(std::string_view toLine) {
    std::vector<std::string_view> words = Words(toLine);
    return words.size() >= 2 ? std::string(words[1]) : std::string();
}

std::string EncodeLoad(std::string_view text, std::string_view done) {
    std::string line = "evalstring readstring";
    std::string report = " sendl \"|" + std::string(done) + "|";
    // An empty, unquotable or too long report is dropped and the load is sent without it. A bar
    // inside `done` would end the quoted word early and leave the rest to run as Logo.
    if (!done.empty() && Quotable(done) && line.size() + report.size() <= kMaxLineBytes)
        line += report;
    return EncodeLine(line) + EncodeData(text);
}

// Begins a definition, replacing text left from an earlier one; a line that opens none changes
// nothing. The caller then passes each line to Add until it returns true, and fetches the result
// with Take.
bool DefinitionCollector::Start(std::string_view line) {
    if (!OpensDefinition(line)) return false;
    name_ = DefinitionName(line);
    text_.assign(line);
    text_ += "\r\n";
    return true;
}

bool DefinitionCollector::Add(std::string_view line) {
    if (!ClosesDefinition(line)) {
        text_.append(line);
        text_ += "\r\n";
        return false;
    }
    // The loader takes `end` only at the start of a line.
    text_ += "end\r\n";
    return true;
}

// Hands over the collected text and clears the name, so a caller that needs the name has to read
// it first. Start assigns the text afresh, so the moved-from string does no harm.
std::string DefinitionCollector::Take() {
    name_.clear();
    return std::move(text_);
}

// Drops an unfinished definition, so that none of its lines reach the kernel.
void DefinitionCollector::Cancel() {
    name_.clear();
    text_.clear();
}

// The commands listed here are matched by name in ParseInputLine; a new one has to be added in
// both places, and in the learner's text if it applies there.
const char* const kHelpText =
    R"(The kernel runs each line typed at the prompt "> " as Logo instructions.
First steps:
  sendl sum 3 4          print a value and a line end (send prints without one)
  make "x 5              give a name a value; sendl :x reads it
  to square :n           define a procedure: the lines up to "end" are its body
    output product :n :n   (typed at the ">> " prompt)
  end
  sendl square 7         use it
  .quit                  end the kernel (Ctrl-D does the same)
Console commands:
  \help                  this text
  \help NAME             a primitive's inputs, output, errors and an example
  \load FILE             send the procedures defined in FILE to the kernel
  \save FILE             write every definition of the session to FILE
  \edit NAME             edit the definition of NAME in $VISUAL or $EDITOR
                         (Notepad on Windows); it is sent again when saved
  \data TEXT             send TEXT as data for a running readstring
  \file PATH             send the bytes of the file PATH as such data
  \\...                  send the line with one backslash
Keys: arrows and Ctrl-A, Ctrl-E, Ctrl-K, Ctrl-U, Ctrl-W edit the line; up and
down walk the history. Ctrl-C clears the line, leaves a definition, or stops
the line that runs ("Stopped."; procedures and variables stay). A kernel that
does not stop within 2 s (in a native call) is offered a restart; a fresh
kernel gets the session's definitions again.
)";

} // namespace console
