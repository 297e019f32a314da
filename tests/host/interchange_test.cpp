// The kernel and the translator share their containers: a project that the
// translator program writes is walked with the kernel's record primitives,
// and a container the kernel writes reads with the translator's reader.
#include "tests/engine/harness.h"
#include "tests/translator/old_project_writer.h"

#include "common/recordformat/recordformat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace host::test {

using enginetest::RunLine;
using oldproject::OldWriter;
namespace fs = std::filesystem;

// Moves the whole program into an emptied temporary folder, so that Logo lines, the translator
// command and C++ streams can all use bare file names. One test sends TestProject's bytes through
// the translator as a child process and reads the result with openreadfile; the other writes a
// container from Logo and parses it in memory with recordformat. Kernel state lasts from one
// RunLine to the next, so later lines depend on files and variables that earlier ones set up.
class InterchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartKernel();
        home_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("ambrel-interchange-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "out");
        fs::current_path(folder_);
    }
    void TearDown() override {
        RunLine("closeread");
        // The working folder belongs to the process. Left inside the deleted folder, the next
        // SetUp would fail when it asks for the current path.
        fs::current_path(home_);
        fs::remove_all(folder_);
    }
    fs::path home_, folder_;
};

// A project of two pages; the second holds a turtle and a button.
std::vector<uint8_t> TestProject() {
    OldWriter w;
    // The last number matches the name and value pairs that follow: two here, projectsize and
    // frontpage, and four for the turtle. List likewise comes before that many elements.
    w.Message("project", "load-setup", "page-state", 2);
    w.Word("projectsize").List(2).Integer(640).Integer(480);
    w.Word("frontpage").Word("p1");
    w.Message("project", "recreate-page", "page-state", 2);
    w.Word("name").Word("p1").Word("object").Word("page1");
    w.Message("project", "recreate-page", "page-state", 2);
    w.Word("name").Word("p2").Word("object").Word("page2");
    // Addressed to page2, the object word given to the page named p2, so the turtle and the button
    // belong to that page.
    w.Message("page2", "recreate-turtle", "turtle-state", 4);
    w.Word("name").Word("t1").Word("object").Word("t1");
    w.Word("heading").Integer(65536 * 90).Word("kind").Integer(1);
    w.Message("page2", "recreate-box", "buttonbox-state", 4);
    w.Word("name").Word("go").Word("object").Word("b1");
    w.Word("rect").List(4).Integer(10).Integer(20).Integer(100).Integer(220);
    w.Word("parsed-rule").List(2).Word("fd").Integer(10);
    w.Done();
    return w.bytes;
}

TEST_F(InterchangeTest, ATranslatedProjectWalksWithTheRecordPrimitives) {
    auto old = TestProject();
    std::ofstream("test.kvp", std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
    // The working folder has already changed, so a relative CORVANE_PATH would be looked up from
    // the temporary folder. The log is deleted with that folder.
    std::string command = std::string(CORVANE_PATH) + " -o out test.kvp > corvane.log 2>&1";
#ifdef AMBREL_TARGET_EMULATOR
    command = std::string(AMBREL_TARGET_EMULATOR) + " " + command; // the target's own program
#endif
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists("out/test.kv2"));

    // Offset 0 is the root record, with key kv2. The file stays open for the lines below, until
    // TearDown closes it.
    EXPECT_EQ(RunLine("openreadfile \"out/test.kv2 print recordkey 0 "
                      "print keydata 0 \"projectsize print count keydata 0 \"globals"),
              "kv2\r\n640 480\r\n0\r\n");
    // Pages are found by key, the first page first; the front page comes last.
    EXPECT_EQ(RunLine("make \"page &key 0 \"page print keystring :page \"name"), "p2\r\n");
    // The page's objects follow its items: each is found by walking the
    // records after the last found one.
    enginetest::Define("to objects :page\n"
                       "make \"at &recorddata :page\n"
                       "make \"end sum :page recordlength :page\n"
                       "repeat 100 [if less? :at :end [if equal? recordkey :at \"object "
                       "[print list keystring :at \"type keydata :at \"name] "
                       "make \"at sum :at recordlength :at]]\n"
                       "end\n");
    // The walk steps by recordlength, which spans a whole record, until it reaches the page's
    // start plus its length. Items and objects both use up turns of the repeat, so it covers at
    // most 100 records.
    EXPECT_EQ(RunLine("objects :page"), "t t1\r\nbutton go\r\n");
    // The first object is the turtle. Its heading was written as 65536 * 90 = 5898240 and comes
    // back as 90.
    EXPECT_EQ(RunLine("print keydata &key :page \"object \"heading"), "90\r\n");
    // An absent key reads as empty text and raises no error.
    EXPECT_EQ(RunLine("print keydata 0 \"missing"), "\r\n");
}

TEST_F(InterchangeTest, AKernelContainerReadsWithTheTranslatorsReader) {
    // Lays out the bytes 1, 2, 0, 255. The zero in the middle would expose a writer that stops at
    // a zero byte.
    RunLine("make \"b malloc 4 db :b 1 db sum :b 1 2 db sum :b 2 0 db sum :b 3 255");
    // The two closeRecord words end object and then page, so tail becomes the root's third child.
    // The buffer is freed last because writeitem and appenditemdata both read from it.
    RunLine("openwritefile \"k.kv2 \"kv2 writeitemstring \"projectsize [640 480] "
            "openrecord \"page writeitemstring \"name \"p1 writeitem \"buffer :b 4 "
            "openrecord \"object writeitemstring \"type \"t closeRecord closeRecord "
            "writeitemkey \"tail appenditemdata :b 2 closewrite free :b");
    std::ifstream in("k.kv2", std::ios::binary);
    std::vector<uint8_t> c((std::istreambuf_iterator<char>(in)), {});
    auto root = recordformat::ReadRecord(c, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->key, "kv2");
    // A record's length includes its own header, so the root's equals the file size.
    EXPECT_EQ(root->length, c.size());
    auto kids = recordformat::Children(c, *root);
    ASSERT_TRUE(kids);
    // An assertion that stops the test, since the children are indexed 0 to 2 below: projectsize,
    // page, tail.
    ASSERT_EQ(kids->size(), 3u);
    EXPECT_EQ(recordformat::PayloadText(c, (*kids)[0]), "[640 480]");
    const recordformat::Record& page = (*kids)[1];
    auto name = recordformat::FindChild(c, page, "name");
    ASSERT_TRUE(name);
    EXPECT_EQ(recordformat::PayloadText(c, *name), "p1");
    auto buffer = recordformat::FindChild(c, page, "buffer");
    ASSERT_TRUE(buffer);
    auto bytes = recordformat::Payload(c, *buffer);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{1, 2, 0, 255}));
    auto object = recordformat::FindChild(c, page, "object");
    ASSERT_TRUE(object);
    auto type = recordformat::FindChild(c, *object, "type");
    ASSERT_TRUE(type);
    EXPECT_EQ(recordformat::PayloadText(c, *type), "t");
    EXPECT_EQ(recordformat::Payload(c, (*kids)[2]).size(), 2u);
}

} // namespace host::test
