// The console side of the Engine: the top-level line, the line loop that
// serves the link, and the boot and native entries built on them.
#pragma once

#include <string>

namespace engine {

// Where console lines come from: puts the next line (without its line end)
// in *line and gives true, or gives false when no line will ever come (no
// link, or the source is exhausted). Lines have no length limit.
using LineSource = bool (*)(std::string* line);
void SetLineSource(LineSource source);

// The boot line run by the Boot entry (the standard one until changed).
void SetBootLine(const char* text);
const char* BootLineText();

// Sends raw text on the link (the console output), whatever the sink.
void SendOnLink(const char* text);

} // namespace engine
