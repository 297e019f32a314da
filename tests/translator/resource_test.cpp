// The Windows program's palette resource holds the colours the translator is
// built with (the program refuses to start otherwise).
#include "translator/palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

TEST(Resources, PaletteResourceHoldsThePaletteColours) {
    std::ifstream in(CORVANE_RC);
    ASSERT_TRUE(in) << CORVANE_RC;
    std::string script(std::istreambuf_iterator<char>(in), {});
    size_t start = script.find("IDR_PALETTE BINARY");
    ASSERT_NE(start, std::string::npos);
    // Both searches start at the resource's name, so that the block of an earlier resource is not
    // taken.
    size_t begin = script.find("BEGIN", start), end = script.find("END", start);
    ASSERT_LT(begin, end);
    std::string block = script.substr(begin, end - begin);

    // Requires exactly eight hexadecimal digits and the L suffix, so that other numbers in the
    // block are not counted as colours.
    std::regex value("0x([0-9a-fA-F]{8})L");
    std::vector<uint32_t> colours;
    for (std::sregex_iterator m(block.begin(), block.end(), value), last; m != last; ++m)
        colours.push_back(uint32_t(std::stoul((*m)[1].str(), nullptr, 16)));
    // The count must hold before the loop, which indexes 256 entries without checking.
    ASSERT_EQ(colours.size(), 256u);
    for (size_t i = 0; i < 256; i++)
        EXPECT_EQ(colours[i], corvane::PaletteColours[i]) << "entry " << i;
}
