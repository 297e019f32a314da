// The kernel's console is its link: the printer's output goes out on it, the
// console loops read their lines from it, and when the console has gone the
// kernel ends as `.quit` ends it. Registers the link and debugging
// primitives.
#include "kernel/start/console_link.h"

#include "kernel/devices/link.h"
#include "kernel/devices/link_primitives.h"
#include "kernel/engine/console.h"
#include "kernel/engine/debugging.h"
#include "kernel/engine/registry.h"
#include "kernel/host/services.h"

#include <cstring>
#include <string>

namespace start {

namespace {

// A console line with its line end, so that it is never empty and a comment
// on it ends at its CR. A line too long for the buffer is not run: a cut
// instruction could do something else than the one typed.
bool ReadLinkLine(std::string* line) {
    char buffer[devices::kLinkLineBytes];
    size_t length = devices::LinkReadLine(buffer, sizeof buffer);
    if (length >= sizeof buffer) {
        devices::LinkSend("line too long: not run\r\n");
        *line = "\r\n";
        return true;
    }
    // A NUL byte would cut the line where it stands (and one at the start
    // would read as no line at all, ending the loop): such a line is not run.
    if (std::memchr(buffer, 0, length)) {
        devices::LinkSend("line holds a NUL byte: not run\r\n");
        *line = "\r\n";
        return true;
    }
    *line = buffer;
    return true;
}

} // namespace

void RegisterConsole() {
    for (const devices::LinkPrimitive& p : devices::kLinkPrimitives)
        engine::RegisterPrimitive(p.name, p.inputs, p.handler);
    engine::RegisterDebugging();
    devices::UseLinkAsConsole();
    devices::SetLinkLostHandler(host::QuitKernel);
    engine::SetLineSource(ReadLinkLine);
}

} // namespace start
