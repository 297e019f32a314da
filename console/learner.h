// The console's learner mode (--learner): the kernel loads the learner's
// workspace from its `Logo Code` folder at start, and every line, definition
// and `\load` goes to that workspace instead of the kernel's own namespace.
#pragma once

#include <string>
#include <string_view>

namespace console {

void SetLearnerMode(bool on);
bool LearnerMode();

// What the console sends at the kernel's first prompt in learner mode: the
// workspace is loaded and built.
std::string LearnerStartBytes();

// A Logo line typed at the console, as sent in the current mode. In learner
// mode the line travels as data, so it may be as long as the learner likes
// and hold any characters.
std::string EncodeTypedLine(std::string_view line);
// Procedure definitions (typed, or read by `\load`), as sent in the current
// mode; `done` is printed after a load that raised no error.
std::string EncodeTypedLoad(std::string_view text, std::string_view done);
// Whether a typed line is too long to be sent in the current mode.
bool TypedLineTooLong(std::string_view line);
// Between the learner's lines the kernel blocks on the link, so nothing
// would serve the turtle's window (its messages on Windows, a close on X11).
// While the console waits for a line it therefore sends an idle line every
// IdleTickMs (-1 when not in learner mode); its prompt is not shown.
int IdleTickMs();
std::string IdleTickBytes();

// The line that ends the kernel: in learner mode the workspace closes the
// turtle's window first (and the kernel ends even when it was not built).
std::string QuitBytes();

extern const char* const kLearnerHelpText;

} // namespace console
