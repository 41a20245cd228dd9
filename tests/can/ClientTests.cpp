// TTARVOClient against the real libkelda2.so on the virtual bus.
#include "MessageSink.h"
#include "TTARVOClient.h"
#include "TestEnv.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every listed code maps to its text and back. The reverse lookup ignores letter case but not the
// separator, so "95.238" with a dot gives 0, as does "Custom". An unknown code gives "Custom".
TEST(BitRateTexts, TableBothWays) {
    const std::pair<uint16_t, const char*> table[] = {
        {0x0014, "1 MBit/s"},      {0x0016, "800 kBit/s"},    {0x001C, "500 kBit/s"},
        {0x011C, "250 kBit/s"},    {0x031C, "125 kBit/s"},    {0x432F, "100 kBit/s"},
        {0xC34E, "95,238 kBit/s"}, {0x4B14, "83,333 kBit/s"}, {0x472F, "50 kBit/s"},
        {0x1414, "47,619 kBit/s"}, {0x1D14, "33,333 kBit/s"}, {0x532F, "20 kBit/s"},
        {0x672F, "10 kBit/s"},     {0x7F7F, "5 kBit/s"},
    };
    for (const auto& [code, text] : table) {
        EXPECT_EQ(TTARVOComm::Baud2Text(code), text);
        EXPECT_EQ(TTARVOComm::Text2Baud(text), code) << text;
    }
    EXPECT_EQ(TTARVOComm::Baud2Text(0x1234), "Custom");
    EXPECT_EQ(TTARVOComm::Text2Baud("1 mbit/s"), 0x0014);
    EXPECT_EQ(TTARVOComm::Text2Baud("95,238 KBIT/S"), 0xC34E);
    EXPECT_EQ(TTARVOComm::Text2Baud("95.238 kBit/s"), 0);
    EXPECT_EQ(TTARVOComm::Text2Baud("Custom"), 0);
}

// Names appear in table order, joined by " | ". Zero gives "Error: OK", and a code that matches no
// name gives just "Error:", as 0x0C00 does.
TEST(ErrorTexts, NamesInTableOrder) {
    const std::pair<uint32_t, const char*> table[] = {
        {0x0000, "Error: OK"},
        {0x0011, "Error: XMTFULL | BUSOFF"},
        {0x0C00, "Error:"},
        {0x1C00, "Error: ILLCLIENT"},
        {0x1420, "Error: QRCVEMPTY | ILLHW"},
        {0xE200, "Error: NOVXD | RESOURCE | ILLPARAMTYPE | ILLPARAMVAL"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(TTARVOClient::ErrorText(code), text) << std::hex << code;
}

class Client : public ::testing::Test {
  protected:
    // Every test gets an isolated environment and a fresh client, and driver messages are
    // collected into messages. TearDown destroys the client before restoring the previous handler,
    // so messages sent while the client shuts down are still collected.
    void SetUp() override {
        testenv::isolate();
        previous = can::setMessageHandler([this](const std::string&, const std::string& text,
                                                 can::MessageIcon) { messages.push_back(text); });
        client = std::make_unique<TTARVOClient>("TARVO-RAVIK-Calvo", 1);
        // An ASSERT in SetUp ends the test before its body runs when the driver is not installed.
        ASSERT_TRUE(client->DriverInstalled());
    }
    void TearDown() override {
        client.reset();
        can::setMessageHandler(previous);
    }

    // 0x001C is the default here, the code the table above maps to 500 kBit/s. The ASSERTs stop
    // the calling test as soon as any step fails.
    void connectTo(uint8_t hw, uint16_t baud = 0x001C) {
        client->SetDevice("orvican");
        ASSERT_EQ(client->Device(), "orvican");
        client->SetHwHandle(hw);
        client->SetHwBaud(baud);
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(client->IsConnected());
    }

    // Reads into a zeroed 41-byte buffer. Any nonzero result gives an empty string, so a removed
    // net reads as "".
    std::string netName(uint8_t net) {
        char name[41] = {};
        if (client->GetNetParam(net, 3, name, sizeof name) != 0)
            return "";
        return name;
    }

    uint32_t write(uint32_t id, uint8_t tag) {
        TCANMsg msg;
        msg.dwID = id;
        msg.bDLC = 1;
        msg.Data.Data8[0] = tag;
        TCANTimestamp t;
        return client->Write(msg, t);
    }

    // Polls Read until count frames have arrived or the time is up, sleeping 1 ms after each empty
    // read. It can return fewer than count, so callers check the size.
    std::vector<TCANMsg> read(size_t count, int timeoutMs) {
        std::vector<TCANMsg> got;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && Clock::now() < end) {
            TCANMsg msg;
            uint8_t net = client->NetHandle();
            TCANTimestamp t;
            if (client->Read(msg, net, t) == 0)
                got.push_back(msg);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }

    // Pings until the echo peer answers; the time it took, or -1.
    int pingUntilEcho(int timeoutMs) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
            write(0x7E7, 0xEE);
            if (!read(1, 20).empty())
                return static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count());
        }
        return -1;
    }

    std::unique_ptr<TTARVOClient> client;
    std::vector<std::string> messages;
    can::MessageHandler previous;
};

// Each call fails on its arguments alone, and no connection is made first.
TEST_F(Client, WrappersRefuseMissingArgumentsWithoutTheLibrary) {
    uint8_t handle = 0;
    EXPECT_EQ(client->RegisterClient("", 1, handle), 0x2000u);
    EXPECT_EQ(client->RegisterClient("name", 0, handle), 0x2000u);
    EXPECT_EQ(client->ConnectToNet(0, "Net", handle), 0x1C00u);
    EXPECT_EQ(client->ConnectToNet(1, "", handle), 0x1C00u);
    EXPECT_EQ(client->DisconnectFromNet(0, 1), 0x1C00u);
    EXPECT_EQ(client->DisconnectFromNet(1, 0), 0x1C00u);
    EXPECT_EQ(client->Reset(), 0x1C00u);
    EXPECT_EQ(client->ResetHW(), 0x1C00u);
}

// Connect returns true with no device set, but nothing gets connected. Setting a device the driver
// doesn't have leaves the device empty.
TEST_F(Client, ConnectWithoutDeviceMakesNoConnection) {
    EXPECT_EQ(client->Device(), "");
    EXPECT_TRUE(client->Connect());
    EXPECT_FALSE(client->IsConnected());
    client->SetDevice("tarvo_usb2"); // not installed: the device stays unset
    EXPECT_EQ(client->Device(), "");
}

// A connection that could not be made keeps the driver's reason, so that it
// is reported as that and not taken for an empty bus.
TEST_F(Client, AFailedConnectionKeepsTheDriversReason) {
    const struct {
        uint8_t hw;
        uint16_t baud;
        const char* text;
    } cases[] = {{3, 0x001C, "Error: ILLHW"}, {1, 0x0000, "Error: ILLPARAMVAL"}};
    // Connect returns true even here; only IsConnected and the last error text show that it
    // failed. The final connectTo checks that the same client connects afterwards and that the
    // error text is back to OK.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        client->SetDevice("orvican");
        client->SetHwHandle(c.hw);
        client->SetHwBaud(c.baud);
        EXPECT_TRUE(client->Connect());
        EXPECT_FALSE(client->IsConnected());
        EXPECT_EQ(client->GetLastErrorText(), c.text);
    }
    connectTo(1);
    EXPECT_EQ(client->GetLastErrorText(), "Error: OK");
}

// With slot 1 taken, the client's own net goes into slot 2. Disconnect removes only that net,
// leaves slot 1 as it was, and keeps hardware handle 1 in HwHandleLast.
TEST_F(Client, OwnLightNetIsCreatedInFirstFreeSlotAndRemovedAgain) {
    // Slot 1 is taken by a net on the other virtual channel.
    client->SetDevice("orvican");
    ASSERT_EQ(client->RegisterNet(1, "Other", 2, 0x001C), 0u);
    connectTo(1, 0x011C);
    EXPECT_EQ(client->NetHandle(), 2);
    EXPECT_EQ(netName(2), "TARVOLight_Orvican_1");
    EXPECT_TRUE(client->LightNet());
    EXPECT_EQ(client->NetBaudRateText(), "250 kBit/s");
    EXPECT_EQ(client->ConnectionString(), "Virtual CAN can0");
    EXPECT_EQ(client->GetNetClientCount(2), 1);
    EXPECT_TRUE(client->IsClientConnectedToNet(2));
    EXPECT_FALSE(client->IsOtherClientConnectedToNet(2));
    EXPECT_EQ(client->Reset(), 0u);

    ASSERT_TRUE(client->Disconnect());
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(client->HwHandleLast(), 1);
    EXPECT_EQ(netName(2), "");
    EXPECT_EQ(netName(1), "Other");
    EXPECT_EQ(client->GetLastErrorText(), "Error: OK");
}

// The peer's net is joined rather than replaced. The client takes that net's baud rate and counts
// as its second client, and on Disconnect the net stays in place.
TEST_F(Client, NetOfAnotherProcessIsJoinedAndLeftInPlace) {
    testenv::Peer peer({"send", "ForeignNet", "1", "0x031C"});
    ASSERT_EQ(peer.readLine(10000).rfind("READY ", 0), 0u);
    ASSERT_EQ(peer.readLine(5000), "SENT");
    connectTo(1);
    const uint8_t net = client->NetHandle();
    EXPECT_EQ(netName(net), "ForeignNet");
    EXPECT_FALSE(client->LightNet());
    EXPECT_EQ(client->NetBaudRateText(), "125 kBit/s");
    // What the hardware selection frame tests for "occupied".
    EXPECT_EQ(client->GetNetClientCount(net), 2);
    EXPECT_TRUE(client->IsOtherClientConnectedToNet(net));
    ASSERT_TRUE(client->Disconnect());
    client->SetDevice("orvican");
    EXPECT_EQ(netName(net), "ForeignNet");
}

// Exactly two frames arrive, both with ID 0x7E7 and type 0, carrying 2 and then 5. The extra 200
// ms read checks that nothing else follows.
TEST_F(Client, ReceiveFilterAdmitsExactly0x7E7) {
    connectTo(1);
    testenv::Peer peer({"send", "unused", "1", "0x1C"});
    ASSERT_EQ(peer.readLine(10000).rfind("READY ", 0), 0u);
    ASSERT_EQ(peer.readLine(5000), "SENT");
    auto got = read(2, 10000);
    const auto more = read(1, 200);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), 2u);
    for (const auto& m : got) {
        EXPECT_EQ(uint32_t{m.dwID}, 0x7E7u);
        EXPECT_EQ(m.bMsgType, 0);
    }
    EXPECT_EQ(got[0].Data.Data8[0], 2);
    EXPECT_EQ(got[1].Data.Data8[0], 5);
}

TEST_F(Client, TrafficSurvivesTheEndOfTheBusHost) {
    // The first process on the bus hosts it.
    testenv::Peer host({"hold", "HostNet", "1", "0x1C"});
    ASSERT_EQ(host.readLine(10000).rfind("READY ", 0), 0u);
    testenv::Peer echo({"echo", "HostNet", "1", "0x1C"});
    ASSERT_EQ(echo.readLine(10000).rfind("READY ", 0), 0u);
    connectTo(1);
    ASSERT_GE(pingUntilEcho(5000), 0);
    // A last, marked ping comes back after the echoes still on their way.
    ASSERT_EQ(write(0x7E7, 0xFE), 0u);
    // Reading until the 0xFE frame shows up clears out the echoes of earlier pings, so the 100
    // numbered frames below are read from an empty queue.
    bool drained = false;
    for (int i = 0; i < 200 && !drained; ++i)
        for (const auto& m : read(1, 50))
            drained = drained || m.Data.Data8[0] == 0xFE;
    ASSERT_TRUE(drained);
    client->Reset();

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(write(0x7E7, static_cast<uint8_t>(i)), 0u);
    const auto got = read(100, 10000);
    ASSERT_EQ(got.size(), 100u);
    // Each echo must carry the index it was sent with, so both loss and reordering fail here.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i].Data.Data8[0], i);

    // After the hosting process is killed, the ping loop measures how long it takes until echoes
    // come back, and the client must still report itself connected.
    host.kill();
    // How soon is a figure, not a check: a loaded machine takes longer.
    const int resumedAfterMs = pingUntilEcho(10000);
    ASSERT_GE(resumedAfterMs, 0);
    RecordProperty("resumed_after_ms", resumedAfterMs);
    EXPECT_TRUE(client->IsConnected());
}

} // namespace
