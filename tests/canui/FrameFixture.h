// A CAN client on the real libkelda2.so in a private runtime directory, key
// store and virtual bus, a frame on it, and a recorder of message boxes.
#pragma once

#include "KeyStore.h"
#include "MessageSink.h"
#include "TConnectFrame.h"
#include "TTARVOClient.h"
#include "TestEnv.h"

#include "components/TorviListBox.h"

#include <QStringList>
#include <QTabBar>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// One message box as passed to the handler.
struct RecordedMessage {
    std::string caption;
    std::string text;
    can::MessageIcon icon;
};

// Every test gets a fresh isolated environment with the Services key. A client named for the
// Orvican family must find its driver, or SetUp stops. Message boxes go to `messages` and
// selection events to `selections`.
class FrameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testenv::isolate();
        testenv::createKey("System/CurrentControlSet/Services");
        // The handler in place before the test is kept in `previous` so that TearDown can put it
        // back.
        previous = can::setMessageHandler(
            [this](const std::string& caption, const std::string& text, can::MessageIcon icon) {
                messages.push_back({caption, text, icon});
            });
        client = std::make_unique<TTARVOClient>("MURIX-RAVIKTC Orvican", 1);
        ASSERT_TRUE(client->DriverInstalled());
    }

    void TearDown() override {
        // The frame was built on *client, so it is destroyed first. The handler is restored last,
        // so messages raised during destruction are still recorded.
        frame.reset();
        client.reset();
        can::setMessageHandler(previous);
    }

    // Installs a legacy driver family with registrations "Hardware<n>" = data.
    static void installFamily(const std::string& family,
                              const std::vector<std::pair<int, std::string>>& values = {}) {
        testenv::createKey(can::serviceKey(family));
        for (const auto& [handle, data] : values)
            ASSERT_TRUE(can::writeValue(can::serviceKey(family),
                                        "Hardware" + std::to_string(handle), data));
    }

    TConnectFrame& makeFrame() {
        // Any earlier frame is replaced. Each OnSelectConnection event must come from this frame,
        // and its flag is appended to `selections`.
        frame = std::make_unique<TConnectFrame>(*client);
        frame->SetOnSelectConnection([this](TConnectFrame* sender, bool isOneSelected) {
            EXPECT_EQ(sender, frame.get());
            selections.push_back(isOneSelected);
        });
        return *frame;
    }

    // Makes the tab with this caption current, as a click on it does.
    void selectTab(const QString& caption) {
        // Setting the current index raises the same change handling as a click. The first tab with
        // a matching caption wins, and a missing caption fails the test without stopping it.
        QTabBar* tabs = frame->DeviceTabControl();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption) {
                tabs->setCurrentIndex(i);
                return;
            }
        ADD_FAILURE() << "no tab " << caption.toStdString();
    }

    QStringList tabTexts() const {
        QStringList texts;
        for (int i = 0; i < frame->DeviceTabControl()->count(); ++i)
            texts << frame->DeviceTabControl()->tabText(i);
        return texts;
    }

    QStringList listTexts() const {
        QStringList texts;
        for (int i = 0; i < frame->HwListBox()->count(); ++i)
            texts << frame->HwListBox()->item(i)->text();
        return texts;
    }

    // Each row's Qt::UserRole data is its hardware handle.
    std::vector<int> listHandles() const {
        std::vector<int> handles;
        for (int i = 0; i < frame->HwListBox()->count(); ++i)
            handles.push_back(frame->HwListBox()->item(i)->data(Qt::UserRole).toInt());
        return handles;
    }

    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages)
            texts.push_back(m.text);
        return texts;
    }

    std::unique_ptr<TTARVOClient> client;
    std::unique_ptr<TConnectFrame> frame;
    std::vector<RecordedMessage> messages;
    std::vector<bool> selections;
    can::MessageHandler previous;
};
