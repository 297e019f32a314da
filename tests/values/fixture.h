// A fresh values subsystem with a main Process for every test.
#pragma once

#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <string>

namespace values::test {

class ValuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitValues();
        RestoreDefaultTextForms();
        InitProcess(&main_, 0, 0);
        SetCurrentProcess(&main_);
    }

    Cell W(const char* text) {
        Cell cell{0, 0, 0};
        MakeText(Word, text, &cell);
        return cell;
    }
    Cell Num(double v) {
        Cell cell{0, 0, 0};
        MakeNumber(v, &cell);
        return cell;
    }
    // A list of the given Cells, built in `out` (counted copies).
    void MakeList(std::initializer_list<Cell> items, Cell* out) {
        ClearCell(out);
        for (const Cell& item : items)
            AppendElem(&item, out);
    }
    std::string Text(const Cell& cell) { return WordText(&cell); }

    Process main_;
};

} // namespace values::test
