// The console program's protocol handling, against a small fake kernel that
// connects over a real loopback socket.
#include "console/protocol.h"
#include "console/session.h"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace console;

namespace {

// Events flattened to text: prompts shown as "<ok>".
std::string Flatten(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events)
        s += e.kind == Event::Prompt ? "<ok>" : e.text;
    return s;
}

TEST(StreamParser, SplitsOutputFromPrompts) {
    struct Case {
        std::vector<std::string> chunks; // "" stands for a silence (Quiet)
        std::string expected;
    };
    const Case cases[] = {
        {{"7\r\nok\r\n"}, "7\n<ok>"},
        {{"o", "k\r", "\n"}, "<ok>"},
        {{"paused...\r\nok\r\n"}, "paused...\n<ok>"},
        {{"ok\r\nok\r\n"}, "<ok><ok>"},
        {{"5ok\r\n", ""}, "5\n<ok>"},           // `send 5` at the top level
        {{"book\r\n", "ok\r\n"}, "book\n<ok>"}, // a line that only ends in ok
        {{"a\rb\r\n", "ok\r\n"}, "a\rb\n<ok>"},
        {{"abc"}, "abc"}, // shown before its line ends
        {{"lo", ""}, "lo"},
        {{"x\r", "\nok\r\n"}, "x\n<ok>"},
        {{"ok\n"}, "ok\n"}, // a prompt needs its CR
    };
    for (const Case& c : cases) {
        StreamParser parser;
        std::string got;
        for (const std::string& chunk : c.chunks)
            got += Flatten(chunk.empty() ? parser.Quiet() : parser.Feed(chunk));
        EXPECT_EQ(got, c.expected) << "after " << c.chunks.size() << " chunks: " << c.chunks[0];
    }
}

TEST(StreamParser, FinishReleasesHeldBytes) {
    StreamParser parser;
    std::string got = Flatten(parser.Feed("bye ok\r\n"));
    EXPECT_TRUE(parser.HoldsText());
    got += Flatten(parser.Finish());
    EXPECT_EQ(got, "bye ok\n");
}

// After the framing request the stream is framed from the next prompt on: a
// line "ok" is output, NULs come doubled, and a prompt is NUL 'p'.
TEST(StreamParser, FramedStreams) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {{"boot\r\nok\r\nok\r\n", std::string("\0p", 2)}, "boot\n<ok>ok\n<ok>"},
        {{"ok\r\n", std::string("ok\r\n\0", 5), "p"}, "<ok>ok\n<ok>"},
        {{"ok\r\n", std::string("5\0p", 3)}, "<ok>5\n<ok>"}, // `send 5`
        {{"ok\r\n", std::string("a\0\0b\r", 5), std::string("\n\0p", 3)},
         std::string("<ok>a\0b\n<ok>", 12)},
        {{"5ok\r\n", "", std::string("x\0p", 3)}, "5\n<ok>x\n<ok>"}, // tentative first
    };
    for (const Case& c : cases) {
        StreamParser parser;
        parser.FrameAfterNextPrompt();
        std::string got;
        for (const std::string& chunk : c.chunks)
            got += Flatten(chunk.empty() ? parser.Quiet() : parser.Feed(chunk));
        EXPECT_EQ(got, c.expected) << c.chunks[0];
        EXPECT_TRUE(parser.Framed());
        EXPECT_FALSE(parser.HoldsText());
    }
}

TEST(ConsoleInput, DirectivesAndEncoding) {
    EXPECT_EQ(EncodeData("abc"), std::string("\0\0\0\3abc", 7));
    EXPECT_EQ(EncodeData(std::string(300, 'x')).substr(0, 4), std::string("\0\0\1\x2c", 4));
    EXPECT_EQ(EncodeLine("sendl 1"), "sendl 1\r\n");
    struct Case {
        std::string line;
        Directive::Kind kind;
        std::string argument;
    };
    const Case cases[] = {
        {"sendl 1", Directive::Line, "sendl 1"},
        {"\\data hello world", Directive::Data, "hello world"},
        {"\\data", Directive::Data, ""},
        {"\\file /tmp/x", Directive::DataFile, "/tmp/x"},
        {"\\\\x", Directive::Line, "\\x"},
        {"\\file", Directive::Bad, ""},
        {"\\save ws.lgo", Directive::Save, "ws.lgo"},
        {"\\edit square", Directive::Edit, "square"},
        {"\\save", Directive::Bad, ""},
        {"\\edit", Directive::Bad, ""},
        {"\\quit", Directive::Bad, ""},
    };
    for (const Case& c : cases) {
        Directive d = ParseInputLine(c.line);
        EXPECT_EQ(d.kind, c.kind) << c.line;
        if (c.kind != Directive::Bad) {
            EXPECT_EQ(d.argument, c.argument) << c.line;
        }
    }
}

TEST(ConsoleInput, BatchLinesAreCheckedBeforeAnythingIsSent) {
    std::string error;
    EXPECT_TRUE(CheckBatchLines({"sendl readstring", "\\data x", std::string(197, 'a')}, &error));
    EXPECT_FALSE(CheckBatchLines({"sendl 1", std::string(198, 'a')}, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(CheckBatchLines({"\\data x", "sendl readstring"}, &error));
    EXPECT_FALSE(CheckBatchLines({"sendl 1", "\\file /nonexistent/file"}, &error));
    EXPECT_FALSE(CheckBatchLines({"\\edit square"}, &error)); // it needs a terminal
}

// The kernel's side of the link, played by a thread: it connects to the
// console, then runs `script` on the socket.
struct FakeKernel {
    std::thread thread;

    FakeKernel(uint16_t port, std::function<void(int)> script) {
        thread = std::thread([port, script] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) script(fd);
            close(fd);
        });
    }
    ~FakeKernel() {
        if (thread.joinable()) thread.join();
    }
};

void Put(int fd, const std::string& s) {
    send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// Reads one line up to its LF, without the CR LF; "" when the link closed.
std::string GetLine(int fd) {
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') return line.substr(0, line.size() - 1);
        line += c;
    }
    return "";
}

std::string GetData(int fd) {
    unsigned char head[4];
    if (recv(fd, head, 4, MSG_WAITALL) != 4) return "?";
    size_t n = (size_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    std::string data(n, '\0');
    if (n && recv(fd, data.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n)) return "?";
    return data;
}

// A console listening on an ephemeral port, and one batch run against a
// fake kernel.
struct BatchRun {
    std::ostringstream out, err;
    int code = -1;

    BatchRun(const std::vector<std::string>& lines, std::function<void(int)> script,
             int timeoutMs = 5000) {
        std::string error;
        uint16_t port = 0;
        int listenFd = ListenLoopback(0, &port, &error);
        EXPECT_GE(listenFd, 0) << error;
        FakeKernel kernel(port, script);
        int fd = AcceptKernel(listenFd, 5000, nullptr, &error);
        close(listenFd);
        EXPECT_GE(fd, 0) << error;
        Link link(fd);
        code = RunBatch(link, lines, BatchOptions{timeoutMs, true}, nullptr, out, err);
        shutdown(fd, SHUT_RDWR); // lets a fake kernel still waiting end
    }
};

// Answers lines like the kernel's top level: a table of replies, `.quit`
// closes the link.
void TopLevel(int fd, std::vector<std::string>* received) {
    Put(fd, "booted\r\nok\r\n");
    for (;;) {
        std::string line = GetLine(fd);
        received->push_back(line);
        if (line == ".quit" || line.empty()) return;
        if (line == "sendl sum 3 4") Put(fd, "7\r\n");
        if (line == "foo") Put(fd, "I don't know how to foo\r\n");
        if (line == "sendl readstring") {
            std::string first = GetData(fd);
            Put(fd, first + "|" + GetData(fd) + "\r\n");
        }
        if (line == "send 5") Put(fd, "5");
        Put(fd, "ok\r\n");
    }
}

TEST(ConsoleBatch, SendsEachLineAtItsPromptAndEndsWithQuit) {
    std::vector<std::string> received;
    BatchRun run({"sendl sum 3 4", "foo", "sendl readstring", "\\data abc", "\\data", "send 5"},
                 [&](int fd) { TopLevel(fd, &received); });
    EXPECT_EQ(run.code, 0) << run.err.str();
    EXPECT_EQ(run.out.str(), "booted\n"
                             "> sendl sum 3 4\n7\n"
                             "> foo\nI don't know how to foo\n"
                             "> sendl readstring\n> \\data abc\n> \\data\nabc|\n"
                             "> send 5\n5\n");
    EXPECT_EQ(received, (std::vector<std::string>{"sendl sum 3 4", "foo", "sendl readstring",
                                                  "send 5", ".quit"}));
}

TEST(ConsoleBatch, FailsWhenALineGetsNoPrompt) {
    BatchRun run(
        {"loop [ ]", "sendl 1"},
        [](int fd) {
            Put(fd, "ok\r\n");
            GetLine(fd);
            GetLine(fd); // never answers; ends when the console leaves
        },
        300);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.str().find("no prompt within 0.3 s after \"loop [ ]\""), std::string::npos)
        << run.err.str();
}

TEST(ConsoleBatch, FailsWhenTheKernelLeavesEarly) {
    BatchRun run({"sendl 1", "sendl 2"}, [](int fd) {
        Put(fd, "ok\r\n");
        GetLine(fd);
        Put(fd, "1\r\n"); // and closes without a prompt
    });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out.str(), "> sendl 1\n1\n");
    EXPECT_NE(run.err.str().find("before all lines were sent"), std::string::npos);
}

TEST(ConsoleBatch, EveryPromptIsAnsweredEvenWhenTwoArriveTogether) {
    // Printed text that reads "ok" is taken for a prompt: the console must not
    // stall waiting for a prompt it has already seen.
    std::vector<std::string> received;
    BatchRun run({"sendl \"ok", "sendl 2"}, [&](int fd) {
        Put(fd, "ok\r\n");
        received.push_back(GetLine(fd));
        Put(fd, "ok\r\nok\r\n");
        received.push_back(GetLine(fd));
        Put(fd, "2\r\nok\r\n");
        received.push_back(GetLine(fd));
    });
    EXPECT_EQ(run.code, 0) << run.err.str();
    EXPECT_EQ(received, (std::vector<std::string>{"sendl \"ok", "sendl 2", ".quit"}));
}

// A console that asks for framing sends the request at the first prompt,
// which it takes for itself; then "ok" printed by a line is output.
TEST(ConsoleBatch, FramingIsAskedForAtTheFirstPrompt) {
    std::string error;
    uint16_t port = 0;
    int listenFd = ListenLoopback(0, &port, &error);
    ASSERT_GE(listenFd, 0) << error;
    std::vector<std::string> received;
    FakeKernel kernel(port, [&](int fd) {
        Put(fd, "ok\r\n");
        received.push_back(GetLine(fd) + "\n");
        Put(fd, std::string("\0p", 2));
        received.push_back(GetLine(fd));
        Put(fd, std::string("ok\r\nok\r\n\0p", 10));
        received.push_back(GetLine(fd));
    });
    int fd = AcceptKernel(listenFd, 5000, nullptr, &error);
    close(listenFd);
    ASSERT_GE(fd, 0) << error;
    std::ostringstream out, err;
    Link link(fd, true);
    RunBatch(link, {"sendl \"ok sendl \"ok"}, BatchOptions{5000, true}, nullptr, out, err);
    shutdown(fd, SHUT_RDWR);
    kernel.thread.join();
    kernel.thread = std::thread();
    EXPECT_EQ(out.str(), "> sendl \"ok sendl \"ok\nok\nok\n");
    EXPECT_EQ(received, (std::vector<std::string>{std::string(kFramingRequest).substr(0, 6) + "\n",
                                                  "sendl \"ok sendl \"ok", ".quit"}));
}

TEST(ConsoleKernel, AKernelThatEndsBeforeConnectingIsReportedAtOnce) {
    std::string error;
    uint16_t port = 0;
    int listenFd = ListenLoopback(0, &port, &error);
    ASSERT_GE(listenFd, 0) << error;
    Kernel kernel;
    ASSERT_TRUE(StartKernel("/bin/false", port, &kernel, &error)) << error;
    EXPECT_EQ(AcceptKernel(listenFd, 20000, &kernel, &error), -1);
    close(listenFd);
    EXPECT_EQ(error, "the kernel ended before it connected (exit status 1)");
    EXPECT_FALSE(StartKernel("/nonexistent/ambrel", port, &kernel, &error));
}

} // namespace
