// Without libkelda2.so no driver family can be installed.
#include "MessageSink.h"
#include "TConnectFrame.h"
#include "TTARVOClient.h"

#include <QTabBar>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(NoDriver, CheckDevicesAndInitReportIt) {
    std::vector<std::string> messages;
    // The handler holds messages by reference, so it is put back at the end while the vector still
    // lives; each message must have caption Calvo and the Error icon.
    const auto previous = can::setMessageHandler(
        [&](const std::string& caption, const std::string& text, can::MessageIcon icon) {
            EXPECT_EQ(caption, "Calvo");
            EXPECT_EQ(icon, can::MessageIcon::Error);
            messages.push_back(text);
        });
    {
        // The block ends frame and client before the old handler returns, so what they report
        // meanwhile still lands here.
        TTARVOClient client("MURIX-RAVIKTC Orvican", 1);
        ASSERT_FALSE(client.DriverInstalled());
        messages.clear(); // the client's own "not found" message
        TConnectFrame frame(client);
        const std::string expected =
            "A TARVO device is required to transmit the configuration data!\n"
            "Please install a TARVO device prior to using this configuration wizard.";
        EXPECT_FALSE(frame.CheckDevices());
        EXPECT_FALSE(frame.Init());
        // Exactly one message per failed call; any other report would break this comparison.
        EXPECT_EQ(messages, (std::vector<std::string>{expected, expected}));
        EXPECT_EQ(frame.DeviceTabControl()->count(), 0);
    }
    can::setMessageHandler(previous);
}

} // namespace
