// A console link connected over a real loopback socket; the test plays the
// console's side.
#pragma once

#include "kernel/devices/link.h"
#include "tests/loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Lets a test exchange bytes with the kernel's link from the far end. SetUp connects the link and
// keeps the accepted socket in peer, which Put and PutLater write to and Got reads from, while
// ReadLine reads through the link itself. The registered handler turns a lost link into a
// LinkLostError exception.
struct LinkLostError {};
void ThrowLinkLost() {
    throw LinkLostError{};
}

class LinkTest : public ::testing::Test {
  protected:
    int peer = -1;

    void SetUp() override {
        devices::SetLinkLostHandler(ThrowLinkLost);
        int port = 0;
        int listener = testnet::LoopbackListener(&port);
        ASSERT_GE(listener, 0);
        devices::LinkStart();
        devices::LinkConnect("127.0.0.1", port);
        ASSERT_TRUE(devices::LinkConnected());
        // Connecting first works on one thread because the listening socket queues the finished
        // connection until it is accepted here.
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        devices::LinkClose();
    }
    void Put(const std::string& s) {
        ASSERT_EQ(send(peer, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // Sends the pieces with pauses between them, from another thread.
    std::thread PutLater(std::vector<std::string> pieces) {
        // The pieces are copied into the thread, but peer is reached through this, so join the
        // thread before the fixture goes away.
        return std::thread([this, pieces] {
            for (const std::string& p : pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                send(peer, p.data(), p.size(), MSG_NOSIGNAL);
            }
        });
    }
    std::string Got(size_t n) {
        std::string s(n, '\0');
        size_t have = 0;
        // One recv may return only part of n; end of stream or an error gives a shorter string.
        while (have < n) {
            ssize_t r = recv(peer, s.data() + have, n - have, 0);
            if (r <= 0) break;
            have += static_cast<size_t>(r);
        }
        return s.substr(0, have);
    }
    std::string ReadLine() {
        char buffer[devices::kLinkLineBytes];
        devices::LinkReadLine(buffer, sizeof buffer);
        return buffer;
    }
};

} // namespace
