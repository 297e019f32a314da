// Text conversion between Windows code pages (866 for the old OEM texts, 1251
// for the ANSI texts, or any other pair the system knows).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class CodePageConverter {
  public:
    // Throws std::runtime_error when the system cannot convert between the two.
    CodePageConverter(int fromCodePage, int toCodePage);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // Characters that the target code page lacks, and bytes that are not valid
    // in the source, become '?'.
    std::string Convert(std::string_view text);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

} // namespace platform
