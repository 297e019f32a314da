// Number text both ways: the decimal and hex forms the reader accepts, and the
// form the printer writes. Both are independent of the C library's locale.
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"

#include "kernel/values/constants.h"
#include "kernel/values/symbols.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace reader {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Value of digits that overflow a double or underflow to zero: the decimal
// exponent of the first significant digit decides which.
double OutOfRange(const std::string& form, bool negative) {
    size_t e = form.find('e');
    long exponent = 0;
    if (e != std::string::npos) {
        size_t i = e + 1;
        bool minus = form[i] == '-';
        if (form[i] == '-' || form[i] == '+') i++;
        for (; i < form.size(); i++)
            if (exponent < 100000) exponent = exponent * 10 + (form[i] - '0');
        if (minus) exponent = -exponent;
    }
    std::string mantissa = form.substr(0, e);
    size_t point = mantissa.find('.');
    if (point == std::string::npos) point = mantissa.size();
    size_t first = mantissa.find_first_of("123456789");
    // Places of the first significant digit left of the point (negative when
    // it lies right of it).
    long position = first < point ? long(point - first) : -long(first - point - 1);
    double magnitude = exponent + position > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The decimal form: optional white space, an optional sign, digits with an
// optional point (at least one digit) and an optional exponent (e, E, d or D,
// an optional sign and digits), making up the whole text.
bool ParseDecimal(const char* text, double* value) {
    const char* p = text;
    while (IsSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::string form; // what from_chars reads: no sign, exponent letter "e"
    int digits = 0;
    while (IsDigit(*p)) {
        form += *p++;
        digits++;
    }
    if (*p == '.') {
        form += *p++;
        while (IsDigit(*p)) {
            form += *p++;
            digits++;
        }
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        form += 'e';
        p++;
        if (*p == '+' || *p == '-') form += *p++;
        if (!IsDigit(*p)) return false;
        while (IsDigit(*p))
            form += *p++;
    }
    if (*p != 0) return false;
    double v = 0;
    auto result = std::from_chars(form.data(), form.data() + form.size(), v);
    if (result.ec == std::errc::result_out_of_range) {
        *value = OutOfRange(form, negative);
        return true;
    }
    if (result.ec != std::errc() || result.ptr != form.data() + form.size()) return false;
    *value = negative ? -v : v;
    return true;
}

// Full-width digits and signs mapped to ASCII; false for any other character.
bool MapFullWidth(const char* text, std::string* ascii) {
    for (const char* p = text; *p; p += 2) {
        uint16_t code = uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]));
        if (code >= 0x824F && code <= 0x8258)
            *ascii += char('0' + (code - 0x824F));
        else if (code == 0x817B)
            *ascii += '+';
        else if (code == 0x817C || code == 0x815B)
            *ascii += '-';
        else if (code == 0x8142)
            *ascii += '.';
        else if (code == 0x8264)
            *ascii += 'E';
        else if (code == 0x8285)
            *ascii += 'e';
        else
            return false;
    }
    return true;
}

bool AllTwoByte(const char* text) {
    for (const char* p = text; *p; p += 2)
        if (!values::IsLeadByte(uint8_t(*p)) || p[1] == 0) return false;
    return true;
}

bool ParseWithCommas(const char* text, double* value) {
    size_t length = std::strlen(text);
    if (length > size_t(kCommaRuleBytes) || !std::strchr(text, ',')) return false;
    std::string copy(text, length);
    for (char& c : copy)
        if (c == ',') c = '.';
    return ParseDecimal(copy.c_str(), value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the exponent with at least three digits: 1e+15 becomes 1e+015.
void WidenExponent(char* buffer) {
    char* e = std::strchr(buffer, 'e');
    if (!e) return;
    char* digits = e + 2; // past the letter and the sign
    size_t count = std::strlen(digits);
    if (count >= 3) return;
    size_t pad = 3 - count;
    std::memmove(digits + pad, digits, count + 1);
    std::memset(digits, '0', pad);
}

} // namespace

bool ParseNumber(const char* text, double* value) {
    if (ParseDecimal(text, value)) return true;
    if (values::DbcsMode && *text && AllTwoByte(text)) {
        std::string ascii;
        return MapFullWidth(text, &ascii) && ParseDecimal(ascii.c_str(), value);
    }
    return ParseWithCommas(text, value);
}

bool ReadHexNumber(const char* text, double* value) {
    const char* p = text;
    if (*p == '$')
        p++;
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    else
        return false;
    if (*p == 0) return false;
    uint64_t n = 0;
    for (int i = 0; p[i]; i++) {
        int digit = HexDigit(p[i]);
        if (digit < 0) return false;
        if (i < kHexDigitsUsed) n = n * 16 + uint64_t(digit);
        if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    }
    *value = double(int32_t(uint32_t(n)));
    return true;
}

void FormatNumber(double value, char* buffer) {
    auto result = std::to_chars(buffer, buffer + values::kNumberFormBytes - 1, value,
                                std::chars_format::general, 12);
    *result.ptr = 0;
    WidenExponent(buffer);
    if (char* point = std::strchr(buffer, '.')) *point = DecimalSeparator;
}

} // namespace reader
