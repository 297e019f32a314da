#include "kernel/host/environment.h"

#include "kernel/reader/reader.h"
#include "kernel/values/utf8.h"
#include "kernel/values/values.h"
#include "platform/environment.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace host {

using namespace values;

char BootPrefix[kBootPrefixBytes];
intptr_t MainArgs[kMainArgCount];
intptr_t MessageWindow;

namespace {

constexpr int kShowDefault = 10; // the show command of a program started normally
constexpr size_t kUrlBytes = 256;

std::string SavedPath;
bool PathSaved = false;
std::string CommandLine; // MainArgs[2] points here

bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// An index of MainArgs: outside 0..3 is refused rather than reaching past it.
int PopMainArgIndex() {
    return PopIntRange(0, kMainArgCount - 1);
}

} // namespace

void SetBootPrefix(const char* programPath) {
    size_t length = std::strlen(programPath);
    // Program paths come from a buffer of this size; a longer text is never cut
    // into another folder: it leaves no prefix at all.
    if (length >= kBootPrefixBytes) length = 0;
    size_t end = length;
    for (size_t i = length; i > 1; i--) {
        char c = programPath[i - 1];
        if (c == platform::kFolderSeparator || c == '/') {
            end = i;
            break;
        }
    }
    std::memcpy(BootPrefix, programPath, end);
    BootPrefix[end] = 0;
}

void SetupEnvironment() {
    char program[kBootPrefixBytes];
    if (platform::ProgramFilePath(program, sizeof program))
        SetBootPrefix(program);
    else
        BootPrefix[0] = 0;

    // Once per run: a second set-up (a kernel set up again) keeps the PATH
    // saved first, so that shutdown restores the one the program started with.
    if (!PathSaved) {
        std::string old;
        platform::GetEnvironment("PATH", &old); // an absent PATH counts as empty
        SavedPath = old;
        PathSaved = true;
        std::string first(BootPrefix);
        std::string path = first + platform::kPathListSeparator + old;
        platform::SetEnvironment("PATH", path.c_str());
    }

    CommandLine = platform::ProgramCommandLine();
    MainArgs[0] = platform::ProgramInstance();
    MainArgs[1] = 0;
    MainArgs[2] = reinterpret_cast<intptr_t>(CommandLine.c_str());
    MainArgs[3] = kShowDefault;
}

void RestoreEnvironment() {
    if (!PathSaved) return;
    platform::SetEnvironment("PATH", SavedPath.c_str());
    SavedPath.clear();
    SavedPath.shrink_to_fit();
    PathSaved = false;
}

void BootPrefixPrimitive() {
    MakeText(String, BootPrefix, &ResultCell);
}

void SetPrefixPrimitive() {
    const char* folder = PopTextPointer();
    if (!platform::ChangeDirectory(folder)) RaiseError(erros);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void GetMainArgsPrimitive() {
    int i = PopMainArgIndex();
    MakeNumber(double(MainArgs[i]), &ResultCell);
}

void SetMainArgsPrimitive() {
    intptr_t value = PopAddress();
    int i = PopMainArgIndex();
    MainArgs[i] = value;
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void GetMainInstancePrimitive() {
    MakeNumber(double(MainArgs[0]), &ResultCell);
}

void SetMessageWindowPrimitive() {
    MessageWindow = PopAddress();
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// The text is checked and formatted as the browser hook would take it; the
// hook itself does nothing in this kernel.
void GetUrlPrimitive() {
    const char* text = PopTextPointer();
    char url[kUrlBytes];
    std::snprintf(url, sizeof url, "%s", text);
    PopNumber();
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void SpeakDbcsPrimitive() {
    DbcsMode = PopBool() != 0;
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// In UTF-8 mode: the bytes of the well-formed sequence at the address, 1 for
// a byte that starts none.
void CharSizePrimitive() {
    auto* p = reinterpret_cast<const unsigned char*>(PopAddress());
    if (InUtf8Mode()) {
        MakeNumber(Utf8SequenceLength(reinterpret_cast<const char*>(p), SIZE_MAX), &ResultCell);
        return;
    }
    MakeNumber(DbcsMode && IsLeadByte(*p) ? 2 : 1, &ResultCell);
}

void CharModePrimitive() {
    MakeNumber(CurrentCharMode(), &ResultCell);
}

void SetCharModePrimitive() {
    SetCharMode(PopIntRange(kSingleByteMode, kUtf8Mode));
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void CharTypePrimitive() {
    auto* p = reinterpret_cast<const char*>(PopAddress());
    MakeNumber(reader::CharClass(p), &ResultCell);
}

} // namespace host
