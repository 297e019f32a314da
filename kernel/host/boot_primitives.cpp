/*
 * Gives Logo code its first hold on the host: file tests and reads, the program's folder, the
 * entry arguments and a way to quit. SetupEnvironment fills BootPrefix and MainArgs, which the
 * primitives then only read, so it has to run before them. The handlers take inputs from the value
 * stack and leave their output in ResultCell.
 */
#include "kernel/host/boot_primitives.h"

#include "kernel/devices/link.h"
#include "kernel/values/values.h"
#include "platform/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace host {

using namespace values;

std::string BootPrefix;
intptr_t MainArgs[4];

namespace {

std::string CommandLine;

// The folder of a program path, with its trailing separator; a path with no
// separator after its first character stays whole.
std::string FolderOf(const std::string& path) {
    // For example, with '/' as separator, "/opt/kv/kernel" is cut at 7 and gives "/opt/kv/", while
    // "/kernel" is cut at 0 and comes back whole.
    size_t cut = path.find_last_of(platform::FolderSeparator());
    if (cut == std::string::npos || cut == 0) return path;
    return path.substr(0, cut + 1);
}

} // namespace

void SetupEnvironment(int argc, char** argv) {
    BootPrefix = FolderOf(platform::ProgramFile()).substr(0, 260);
    CommandLine.clear();
    for (int i = 0; i < argc; i++) {
        if (i > 0) CommandLine += ' ';
        CommandLine += argv[i];
    }
    MainArgs[0] = 0;
    MainArgs[1] = 0;
    // Taken after the last append, since growing CommandLine may move its buffer; any later change
    // to the string can leave this address stale.
    MainArgs[2] = reinterpret_cast<intptr_t>(CommandLine.c_str());
    MainArgs[3] = 1;
}

void QuitKernel() {
    devices::LinkClose();
    std::fflush(nullptr);
    std::exit(0);
}

void FileExistsPrimitive() {
    Cell path{0, 0, 0};
    PopText(&path);
    std::error_code error;
    // The error_code overload reports a failed lookup in `error` instead of throwing, and such a
    // failure counts as false.
    bool exists = std::filesystem::exists(TextOf(&path), error);
    ClearCell(&path);
    MakeBoolean(exists && !error, &ResultCell);
}

void FileToStringPrimitive() {
    PopText(&ResultCell);
    // Binary mode keeps line endings and zero bytes as they are in the file.
    std::ifstream in(TextOf(&ResultCell), std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) RaiseError(errdnl); // the name stays in ResultCell
    if (bytes.size() >= UINT32_MAX) RaiseError(errdnl);
    Cell text{0, 0, 0};
    NewTextObject(&text, uint32_t(bytes.size()));
    std::memcpy(StringData(&text), bytes.data(), bytes.size());
    ClearCell(&ResultCell);
    MoveCell(&text, &ResultCell);
}

void BootPrefixPrimitive() {
    MakeText(String, BootPrefix.c_str(), &ResultCell);
}

void GetMainArgsPrimitive() {
    // The range keeps the index inside the four words of MainArgs.
    int32_t i = PopIntRange(0, 3);
    MakeNumber(double(MainArgs[i]), &ResultCell);
}

void QuitPrimitive() {
    QuitKernel();
}

const BootPrimitive kBootPrimitives[5] = {
    {"file?", 1, FileExistsPrimitive},
    {"filetostring", 1, FileToStringPrimitive},
    {"bootprefix", 0, BootPrefixPrimitive},
    {"getmainargs", 1, GetMainArgsPrimitive},
    {".quit", 0, QuitPrimitive},
};

} // namespace host
