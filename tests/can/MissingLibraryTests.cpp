// A program with no libkelda2.so beside it and none on the loader path.
#include "MessageSink.h"
#include "TTARVOClient.h"

#include <gtest/gtest.h>

namespace {

// With the library absent, the client reports it once, as the whole test shows. DriverInstalled is
// false, SetDevice is ignored (Device stays ""), and Connect still returns true while IsConnected
// stays false. Write and Read both return 0x0200.
TEST(MissingLibrary, ClientSaysSoAndStaysInert) {
    struct Shown {
        std::string caption, text;
        can::MessageIcon icon;
    };
    std::vector<Shown> shown;
    // The handler captures `shown` by reference, so it is cleared at the end, before `shown` goes
    // out of scope.
    can::setMessageHandler([&](const std::string& c, const std::string& t, can::MessageIcon i) {
        shown.push_back({c, t, i});
    });
    {
        // The client lives in its own block, so any message raised by its destructor is counted
        // before the size check.
        TTARVOClient client("TARVO-RAVIK-Calvo", 1);
        EXPECT_FALSE(client.DriverInstalled());
        client.SetDevice("orvican");
        EXPECT_EQ(client.Device(), "");
        EXPECT_TRUE(client.Connect());
        EXPECT_FALSE(client.IsConnected());
        TCANMsg msg;
        TCANTimestamp t;
        EXPECT_EQ(client.Write(msg, t), 0x0200u);
        uint8_t net = 0;
        EXPECT_EQ(client.Read(msg, net, t), 0x0200u);
    }
    // The default handler is restored before the asserts, so a failing check cannot leave this
    // lambda installed for later tests.
    can::setMessageHandler({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Calvo");
    EXPECT_EQ(shown[0].text, "libkelda2.so not found.");
    EXPECT_EQ(shown[0].icon, can::MessageIcon::Error);
}

} // namespace
