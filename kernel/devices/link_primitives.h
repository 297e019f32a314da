// The Logo side of the console link: `.tcpinit`, `.debug`, `sendl`, `send`
// and `readstring`, and the hooks that make the link the console.
#pragma once

namespace devices {

void TcpInitPrimitive();
void DebugPrimitive();
void SendlPrimitive();
void SendPrimitive();
void ReadstringPrimitive();

struct LinkPrimitive {
    const char* name;
    int inputs;
    void (*handler)();
};
extern const LinkPrimitive kLinkPrimitives[5];

// Makes the link the printer's console output.
void UseLinkAsConsole();

} // namespace devices
