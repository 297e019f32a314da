// A fresh kernel for each test: values tables, one Process, the reader.
#pragma once

#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace readertest {

using namespace values;

class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitValues();
        InitProcess(&process, 0, 0);
        SetCurrentProcess(&process);
        reader::InitReader();
    }
    void TearDown() override {
        reader::SetConsoleOutput(nullptr);
        DbcsMode = false;
    }
    Process process;
};

// A value written with its types: W:word Q:quoted C:colon N:number S:string
// B:bool, lists as [...] (a ColonList as :[...]), the empty list as E, and a
// procedure header (first element of a procedure list) as H and its payload.
inline std::string Describe(const Cell* cell, bool header = false) {
    if (header) return (cell->type == Number ? "H" : "?H") + std::to_string(cell->payload);
    auto text = [&](const char* tag) { return std::string(tag) + WordText(cell); };
    switch (cell->type) {
    case EmptyList: return "E";
    case Word: return text("W:");
    case QuotedWord: return text("Q:");
    case ColonWord: return text("C:");
    case String: return text("S:");
    case Boolean: return text("B:");
    case Number: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "N:%.17g", NumberOf(cell));
        return buffer;
    }
    case List:
    case ColonList: {
        std::string out = cell->type == ColonList ? ":[" : "[";
        int n = ListCount(cell);
        for (int i = 0; i < n; i++) {
            Cell element = SliceData(cell)[i];
            out += (i ? " " : "") + Describe(&element);
        }
        return out + "]";
    }
    default: return "?" + std::to_string(cell->type);
    }
}

// A procedure list: its header, then its elements.
inline std::string DescribeProcedure(const Cell* cell) {
    if (cell->type != List) return Describe(cell);
    std::string out = "[";
    int n = ListCount(cell);
    for (int i = 0; i < n; i++) {
        Cell element = SliceData(cell)[i];
        out += (i ? " " : "") + Describe(&element, i == 0);
    }
    return out + "]";
}
inline std::string TextOfString(const Cell* cell) {
    return cell->type == String ? std::string(StringData(cell)) : "<not a String>";
}

} // namespace readertest
