/*
 * Encodes what the console sends, in one of two forms chosen by a single process-wide flag that is
 * off until set. With it off, typed lines and definitions go through the plain encoders of the
 * protocol code. With it on, a short fixed Logo line calls a procedure of the workspace, and the
 * typed text follows as length-prefixed data for its `readstring`. The flag is read at each call,
 * so it has to be set before the first line is encoded.
 */
#include "console/learner.h"
#include "console/protocol.h"

namespace console {

namespace {

bool learnerMode = false;

// A text as a Logo word between bars, when it can be one.
bool Quotable(std::string_view text) {
    for (char c : text)
        if (c == '|' || c == '\r' || c == '\n') return false;
    return true;
}

} // namespace

void SetLearnerMode(bool on) {
    learnerMode = on;
}

bool LearnerMode() {
    return learnerMode;
}

std::string LearnerStartBytes() {
    return EncodeLine("fload \"learner.lgo learner.start");
}

// In learner mode `print 2` becomes the line `learner.line readstring`, then the count bytes 0 0 0
// 7 and the seven characters, with no line end after them.
std::string EncodeTypedLine(std::string_view line) {
    if (!learnerMode) return EncodeLine(line);
    return EncodeLine("learner.line readstring") + EncodeData(line);
}

std::string EncodeTypedLoad(std::string_view text, std::string_view done) {
    if (!learnerMode) return EncodeLoad(text, done);
    std::string line = "learner.define readstring \"|";
    // The 1 counts the closing bar added below. A report that is too long or cannot stand between
    // bars is left out, which leaves the empty word "|| and still sends the definitions.
    if (Quotable(done) && line.size() + done.size() + 1 <= kMaxLineBytes) line += done;
    return EncodeLine(line + "|") + EncodeData(text);
}

bool TypedLineTooLong(std::string_view line) {
    // Learner mode has no limit here because only the fixed `learner.line` text travels as a line.
    return !learnerMode && line.size() > kMaxLineBytes;
}

int IdleTickMs() {
    return learnerMode ? 100 : -1;
}

// Nothing happens before the workspace is built.
std::string IdleTickBytes() {
    return EncodeLine("if name? \"learner.turtle [learner.idle]");
}

std::string QuitBytes() {
    if (!learnerMode) return EncodeLine(".quit");
    // `.quit` stands outside the brackets, so it runs whatever `name?` answers.
    return EncodeLine("if name? \"learner.turtle [learner.quit] .quit");
}

const char* const kLearnerHelpText =
    R"(Each line typed at the prompt "> " runs in the learner's Logo workspace.
First steps:
  print 2 + 3 * 4        prints 14 (show keeps the brackets of a list)
  make "size 50          give a name a value; :size reads it
  to square :n           define a procedure: the lines up to "end" are its body
    repeat 4 [fd :n rt 90]   (typed at the ">> " prompt)
  end
  square 100             draw it: the turtle's window opens at the first move
Words:
  output  print pr show type readword readlist
  names   make thing local localmake
  control if ifelse repeat repcount forever for while until foreach map
          filter reduce apply invoke stop output op catch throw wait run
  lists   first butfirst bf last butlast bl item count fput lput sentence se
          list word emptyp memberp equalp numberp wordp listp (or empty?
          member? equal? number? word? list?) uppercase lowercase
  numbers + - * / = < > sum difference product quotient remainder modulo int
          round abs sqrt power sin cos arctan (degrees) random pick minus
          and or not true false
  turtle  forward fd back bk left lt right rt penup pu pendown pd home
          clearscreen cs clean setxy setx sety setheading seth towards pos
          xcor ycor heading hideturtle ht showturtle st setpencolor [r g b]
          or a colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red,
          5 magenta, 6 yellow, 7 white), setpensize
Console commands:
  \help                  this text
  \load FILE             define the procedures written in FILE
  \data TEXT             send TEXT to a running readword or readlist
  \\...                  send the line with one backslash
Keys: arrows and Ctrl-A, Ctrl-E, Ctrl-K, Ctrl-U, Ctrl-W edit the line; up and
down walk the history. Ctrl-D ends the session.
)";

} // namespace console
