// Writes the old projects that the dialog program's end-to-end test translates:
// three small ones (a.kvp, b.kvp, c.kvp) with a picture, Russian text in the OEM
// code page and procedures, a large one (big.kvp) that takes some seconds, one
// with an unknown value tag (odd.kvp) and one cut short (broken.kvp).
#include "tests/translator/old_project_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using oldproject::OldWriter;

namespace {

void Page(OldWriter& w, const std::string& name, int width, int height, uint32_t& seed) {
    w.Message("project", "recreate-page", "page-state", 1).Word("object").Word(name);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (uint8_t& pixel : pixels)
        pixel = uint8_t((seed = seed * 1103515245 + 12345) >> 24) % 142;
    w.Message(name, "load-cleanup", "page-state", 1).Word("bitmap");
    w.Picture(uint16_t(width), uint16_t(height), oldproject::CodePixels(pixels));
}

std::vector<uint8_t> Project(uint32_t seed, int pages, int width, int height) {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 1);
    w.Word("projectsize").List(2).Integer(width).Integer(height);
    for (int p = 0; p < pages; p++)
        Page(w, "p" + std::to_string(p), width, height, seed);
    w.Message("p0", "recreate-box", "textbox-state", 4);
    w.Word("name").Word("tb").Word("object").Word("tb1");
    w.Word("rect").List(4).Integer(10).Integer(20).Integer(300).Integer(120);
    // "Привет" in code page 866, and a line of the seed.
    w.Word("text").String("\x8f\xe0\xa8\xa2\xa5\xe2\r\n" + std::to_string(seed));
    w.Message("procedures", "load", "saved-procedures", 1);
    w.Word("text").TextBlock("to go\r\nfd 10 rt 90\r\nend");
    w.Done();
    return w.bytes;
}

std::vector<uint8_t> UnknownTag() {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 2);
    w.Word("projectsize").List(2).Integer(640).Integer(480);
    w.Word("turtles-have").List(2).Counted(0x99, "abc").Integer(4);
    w.Done();
    return w.bytes;
}

std::vector<uint8_t> CutShort() {
    auto bytes = Project(5, 1, 64, 48);
    bytes.resize(bytes.size() - 10);
    return bytes;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_old_projects OUTDIR BIG_PAGES\n");
        return 2;
    }
    std::string dir = argv[1];
    int bigPages = std::atoi(argv[2]);
    bool ok = Write(dir + "/a.kvp", Project(1, 2, 320, 240)) &&
              Write(dir + "/b.kvp", Project(2, 3, 320, 240)) &&
              Write(dir + "/c.kvp", Project(3, 1, 640, 480)) &&
              Write(dir + "/big.kvp", Project(4, bigPages, 640, 480)) &&
              Write(dir + "/odd.kvp", UnknownTag()) && Write(dir + "/broken.kvp", CutShort());
    if (!ok) std::fprintf(stderr, "make_old_projects: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
