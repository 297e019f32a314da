/*
 * Routes number formatting, number parsing and list parsing through one replaceable table of
 * function pointers, which starts out with the defaults so that calls work before anything is
 * installed. Installing swaps all three at once. The default list parser calls the default number
 * parser directly, so replacing the number hook alone does not change which words it turns into
 * numbers.
 */
#include "kernel/values/textforms.h"

#include "kernel/values/constants.h"
#include "kernel/values/heap.h"
#include "kernel/values/lists.h"
#include "kernel/values/words.h"

#include <charconv>
#include <cstring>
#include <string>

namespace values {

namespace {

void DefaultFormatNumber(double value, char* buffer) {
    // to_chars is locale-independent: the point is always ".".
    auto result =
        std::to_chars(buffer, buffer + kNumberFormBytes - 1, value, std::chars_format::general, 12);
    *result.ptr = 0;
}

bool DefaultParseNumber(const char* text, double* value) {
    size_t length = std::strlen(text);
    if (length == 0) return false;
    auto result = std::from_chars(text, text + length, *value);
    // Both tests are needed: "12a" parses without an error but stops at the "a", and a value out
    // of range for a double consumes its digits yet reports an error. Either way the text stays a
    // word.
    return result.ec == std::errc() && result.ptr == text + length;
}

void DefaultParseString(const char* text) {
    std::string copy(text); // the text may move while the list grows
    Cell list{0, 0, 0};
    NewObject(&list, 0, List);
    Cell item{0, 0, 0};
    size_t i = 0;
    while (i < copy.size()) {
        while (i < copy.size() && (copy[i] == ' ' || copy[i] == '\t'))
            i++;
        size_t start = i;
        while (i < copy.size() && copy[i] != ' ' && copy[i] != '\t')
            i++;
        // Reached after trailing blanks: "a " gives one item, then a pass that finds no word.
        if (i == start) break;
        std::string word = copy.substr(start, i - start);
        double number;
        if (DefaultParseNumber(word.c_str(), &number))
            MakeNumber(number, &item);
        else
            MakeText(Word, word.c_str(), &item);
        AppendElem(&item, &list);
    }
    ClearCell(&item);
    NormalizeList(&list);
    MoveCell(&list, &ResultCell);
}

TextForms Forms = {DefaultFormatNumber, DefaultParseNumber, DefaultParseString};

} // namespace

void InstallTextForms(const TextForms& forms) {
    Forms = forms;
}
void RestoreDefaultTextForms() {
    Forms = TextForms{DefaultFormatNumber, DefaultParseNumber, DefaultParseString};
}

void FormatNumber(double value, char* buffer) {
    Forms.formatNumber(value, buffer);
}
bool ParseNumber(const char* text, double* value) {
    return Forms.parseNumber(text, value);
}
void ParseString(const char* text) {
    Forms.parseString(text);
}

} // namespace values
