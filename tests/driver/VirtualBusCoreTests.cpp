// The line protocol of the virtual bus host without sockets: what is passed
// on, and the bounds no peer can push it past.
#include "VirtualBusCore.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using driver::VirtualBusCore;

struct Bus {
    std::vector<std::string> log;
    VirtualBusCore core{VirtualBusCore::Limits{},
                        [this](const std::string& text) { log.push_back(text); }};

    bool send(VirtualBusCore::PeerId peer, const QByteArray& bytes) {
        return core.receive(peer, bytes.constData(), bytes.size());
    }
    QByteArray taken(VirtualBusCore::PeerId peer) {
        QByteArray out;
        core.take(peer, out, 1 << 30);
        return out;
    }
};

TEST(VirtualBusCore, OnlyWellFormedFramesArePassedOnWrittenAnew) {
    struct Case {
        const char* frame;
        const char* passed; // "" when refused
    };
    const Case cases[] = {
        {"291##0a0b", "291##0a0b\n"},
        {"291##0A0B", "291##0a0b\n"},
        {"0002047##", "2047##\n"},
        {"2048##", ""}, // a standard identifier has 11 bits
        {"536870911#X#0102030405060708", "536870911#X#0102030405060708\n"},
        {"536870912#X#", ""},
        {"1#LXR#", "1#RXL#\n"},
        {"1#XX#", ""},
        {"1#Q#", ""},
        {"1##010203040506070809", ""}, // nine bytes in a classic frame
        {"1#F#"
         "000102030405060708090a0b",
         "1#F#000102030405060708090a0b\n"},
        {"1#F#"
         "00010203040506070809",
         ""}, // no FD length
        {"1#RF#", ""},
        {"1##0", ""},
        {"1##zz", ""},
        {"##", ""},
        {"-1##", ""},
        {"1 ##", ""},
        {"1#2#3#4", ""},
        {"disconnect:can0#0#", ""},
        {"12345678901##", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualBusCore::wellFormedFrame(c.frame), QByteArray(c.passed)) << c.frame;
}

// Qt's virtual-CAN device obeys a received line starting with
// "disconnect:can0" by leaving the bus: no peer may make the host send one.
TEST(VirtualBusCore, NoPeerCanSendTheOthersACommand) {
    Bus bus;
    const auto a = bus.core.addPeer("a"), b = bus.core.addPeer("b");
    ASSERT_TRUE(bus.send(a, "connect:can0\n"));
    ASSERT_TRUE(bus.send(b, "connect:can0\nconnect:disconnect\n"));
    ASSERT_TRUE(bus.send(b, "can0:disconnect:can0#0#\ncan0:1#disconnect:can0#\n"
                            "can0:disconnect:can0\ncan0:7##c602\n"));
    EXPECT_EQ(bus.taken(a), "7##c602\n");
    // A peer that leaves is let go; the others stay.
    EXPECT_FALSE(bus.send(b, "disconnect:can0\n"));
    EXPECT_EQ(bus.core.peerCount(), 1u);
}

// Lines are put together from any split, and one that never ends is cut off.
TEST(VirtualBusCore, PartialLinesAreJoinedAndEndlessOnesCutOff) {
    Bus bus;
    const auto a = bus.core.addPeer("a"), b = bus.core.addPeer("b");
    ASSERT_TRUE(bus.send(a, "connect:can0\n"));
    const QByteArray lines = "con"
                             "nect:can0\ncan0:1##01\r\ncan0:2##02\n";
    for (char c : lines)
        ASSERT_TRUE(bus.send(b, QByteArray(1, c)));
    EXPECT_EQ(bus.taken(a), "1##01\n2##02\n");
    EXPECT_FALSE(bus.send(b, QByteArray(bus.core.limits().maxLine + 1, 'x')));
    EXPECT_EQ(bus.core.peerCount(), 1u);
}

// Joining costs the same however many channels a peer has, and a peer joins
// at most a few; names that are no channel names are not kept at all.
TEST(VirtualBusCore, APeerJoinsABoundedNumberOfChannels) {
    Bus bus;
    const auto joiner = bus.core.addPeer("joiner"), other = bus.core.addPeer("other");
    ASSERT_TRUE(bus.send(other, "connect:can0\n"));
    const QByteArray longName(4000, 'n');
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(bus.send(joiner, "connect:" + longName + QByteArray::number(i) + "\n"));
    ASSERT_TRUE(bus.send(joiner, "connect:can0\nconnect:can0\n"));
    qsizetype joined = 1; // can0
    while (joined <= 100 && bus.send(joiner, "connect:c" + QByteArray::number(joined) + "\n"))
        ++joined;
    EXPECT_EQ(joined, bus.core.limits().maxChannels);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_NE(bus.log[0].find("joiner"), std::string::npos) << bus.log[0];
    // The bus goes on for the others.
    const auto sender = bus.core.addPeer("sender");
    ASSERT_TRUE(bus.send(sender, "can0:5##\n"));
    EXPECT_EQ(bus.taken(other), "5##\n");
}

// A peer that does not read loses its oldest frames beyond the bound, said
// once; the others get everything.
TEST(VirtualBusCore, WhatWaitsForAPeerIsBounded) {
    Bus bus;
    const auto idle = bus.core.addPeer("idle"), reader = bus.core.addPeer("reader"),
               flooder = bus.core.addPeer("flooder");
    ASSERT_TRUE(bus.send(idle, "connect:can0\n"));
    ASSERT_TRUE(bus.send(reader, "connect:can0\n"));
    const int frames = 100000;
    int read = 0;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(
            bus.send(flooder, "can0:" + QByteArray::number(i % 2048) + "##0102030405060708\n"));
        ASSERT_LE(bus.core.queued(idle), bus.core.limits().maxQueued);
        if (i % 100 == 99)
            read += bus.taken(reader).count('\n');
    }
    read += bus.taken(reader).count('\n');
    EXPECT_EQ(read, frames);
    EXPECT_GT(bus.core.dropped(idle), 0u);
    EXPECT_EQ(bus.log.size(), 1u);
    EXPECT_LE(bus.core.totalQueued(), bus.core.limits().maxQueued);
    // What it finds when it reads again are the newest frames.
    const QByteArray kept = bus.taken(idle);
    EXPECT_TRUE(kept.endsWith(QByteArray::number((frames - 1) % 2048) + "##0102030405060708\n"));
    EXPECT_EQ(bus.core.totalQueued(), 0);
}

} // namespace
