// Reads arbitrary bytes through every entry point of the reader and prints
// what it read through every sink. The first byte picks the modes.
#include "fuzz/reader/kernel_setup.h"

#include "kernel/reader/printer.h"
#include "kernel/values/errors.h"

#include <cstring>
#include <vector>

namespace {

size_t ConsoleBytes;
void CountConsole(const char*, size_t length) {
    ConsoleBytes += length;
}

void PrintEverywhere(values::Cell* value) {
    reader::PrintValue(value);
    reader::BeginMessage(1);
    reader::PrintElement(value);
    reader::EndMessage(1);
    reader::HexMode = true;
    reader::PrintElement(value);
    reader::HexMode = false;
    reader::ShowToText(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t modes = data[0];
    data++;
    size--;
    fuzzsetup::FreshKernel(modes & 1, modes & 0x40);
    reader::SetDecimalSeparator(modes & 2 ? "," : ".");
    reader::SetConsoleOutput(CountConsole);
    // An exact-size copy without a terminator: a read past the range is caught.
    std::vector<char> range(data, data + size);
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsetup::Guarded([&] {
        switch ((modes >> 2) % 5) {
        case 0: reader::ParseString(text.c_str()); break;
        case 1: reader::ReadRange(range.data(), range.size()); break;
        case 2: reader::ReadOneItem(text.c_str()); break;
        case 3: reader::ParseOneToken(text.c_str()); break;
        case 4:
            reader::SetReadRange(range.data(), range.data() + range.size());
            reader::ReadBareWord();
            break;
        }
    });
    values::Cell value{values::EmptyList, 0, 0};
    values::MoveCell(
        values::TmpCell.type != values::EmptyList ? &values::TmpCell : &values::ResultCell, &value);
    fuzzsetup::Guarded([&] { PrintEverywhere(&value); });
    values::ClearCell(&value);
    double number = 0;
    reader::ParseNumber(text.c_str(), &number);
    reader::ReadHexNumber(text.c_str(), &number);
    return 0;
}
