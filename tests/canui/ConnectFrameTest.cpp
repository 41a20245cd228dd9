// The CAN connection frame against the real libkelda2.so.
#include "FrameFixture.h"

#include "components/TorviEdit.h"
#include "components/TorviPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Uses FrameFixture unchanged; every test builds its own frame with makeFrame.
class ConnectFrame : public FrameFixture {};

// A second program on the bus that runs hardware hw of the virtual driver.
class Holder {
  public:
    // Starts the peer as "hold PeerNet <hw> <btr>" and waits up to 10000 ms for one line.
    // rfind(..., 0) == 0 is a prefix test, so only a line beginning with READY counts as ready.
    Holder(int hw, const char* btr) : m_peer({"hold", "PeerNet", std::to_string(hw), btr}) {
        m_ready = m_peer.readLine(10000).rfind("READY", 0) == 0;
    }
    bool ready() const { return m_ready; }

  private:
    // m_peer is declared before m_ready, so it exists when the constructor body reads from it. The
    // body's assignment then overrides m_ready's default false.
    testenv::Peer m_peer;
    bool m_ready = false;
};

// Only orvican is installed at first. A second Init rebuilds the tabs, and the order is Orvican,
// Dongle, USB, not the order of installation. Tab 3 does not exist and gets image index -1.
TEST_F(ConnectFrame, TabsOnlyForInstalledFamilies) {
    makeFrame();
    ASSERT_TRUE(frame->CheckDevices());
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(tabTexts(), QStringList{"Orvican"});
    EXPECT_EQ(frame->DeviceCurrent(), "orvican");

    installFamily("tarvo_usb");
    installFamily("tarvo_dng");
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(tabTexts(), (QStringList{"Orvican", "Dongle", "USB"}));
    const int images[] = {1, 1, 3, -1};
    for (int tab = 0; tab < 4; ++tab)
        EXPECT_EQ(frame->DeviceTabControlGetImageIndex(tab), images[tab]) << tab;
    EXPECT_TRUE(messages.empty());
}

// A tab change also switches the client's device. DeviceDifference compares the current device
// with DeviceOriginal, which stays "orvican". An empty list gives handle 0 and a false selection
// event.
TEST_F(ConnectFrame, TabChoosesDriverAndButtons) {
    installFamily("tarvo_usb");
    installFamily("tarvo_isa", {{1, "1,0x300,5"}});
    makeFrame();
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(frame->DeviceOriginal(), "orvican");

    selectTab("USB");
    EXPECT_EQ(frame->DeviceCurrent(), "tarvo_usb");
    EXPECT_EQ(client->Device(), "tarvo_usb");
    EXPECT_TRUE(frame->DeviceDifference());
    EXPECT_TRUE(frame->btnAddHw()->isHidden());
    EXPECT_TRUE(frame->btnDeleteHw()->isHidden());
    EXPECT_EQ(frame->HwListBox()->count(), 0);
    EXPECT_EQ(selections.back(), false);
    EXPECT_EQ(frame->HwHandle(), 0);

    selectTab("ISA");
    EXPECT_FALSE(frame->btnAddHw()->isHidden());
    EXPECT_EQ(listTexts(), QStringList{"TARVO-ISA at address 0300h, IRQ 5"});
    EXPECT_TRUE(frame->btnDeleteHw()->isEnabled()); // legacy hardware selected
    EXPECT_EQ(selections.back(), true);

    selectTab("Orvican");
    EXPECT_FALSE(frame->btnDeleteHw()->isEnabled()); // a virtual channel is no legacy hardware
    EXPECT_TRUE(frame->btnDeleteHw()->isHidden());
    EXPECT_FALSE(frame->DeviceDifference());
}

// Only the legacy families take hardware registered by hand; elsewhere the
// driver refuses every registration, so Add and Delete are not offered.
TEST_F(ConnectFrame, AddAndDeleteOnlyWhereHardwareCanBeRegistered) {
    installFamily("tarvo_isa");
    installFamily("tarvo_dng");
    installFamily("tarvo_usb2");
    makeFrame();
    ASSERT_TRUE(frame->Init());
    const struct {
        const char* tab;
        bool offered;
    } cases[] = {{"Orvican", false}, {"ISA", true}, {"Dongle", true}, {"USB2", false}};
    // The check is repeated for each tab, so a visibility left over from the previous tab would
    // show up as a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        selectTab(c.tab);
        EXPECT_EQ(frame->btnAddHw()->isHidden(), !c.offered);
        EXPECT_EQ(frame->btnDeleteHw()->isHidden(), !c.offered);
    }
}

// Virtual channels take handles 1 and 2. Dongle rows keep registration order with gaps (1, 3, 4).
// Each row is named by its driver number (2 SPP, 3 EPP, 8 PRO EPP) and shows the port as four hex
// digits plus "h".
TEST_F(ConnectFrame, HardwareListTexts) {
    installFamily("tarvo_dng", {{1, "2,0x100,3"}, {3, "3,0x378,7"}, {4, "8,0x3BC,12"}});
    makeFrame();
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(listTexts(), (QStringList{"Virtual CAN can0", "Virtual CAN can1"}));
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));

    selectTab("Dongle");
    EXPECT_EQ(listTexts(), (QStringList{"TARVO Dongle SPP at address 0100h, IRQ 3",
                                        "TARVO Dongle EPP at address 0378h, IRQ 7",
                                        "TARVO Dongle PRO EPP at address 03BCh, IRQ 12"}));
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 3, 4}));
}

// Each change of row, by mouse or by arrow key, adds exactly one selection event and updates
// HwHandle.
TEST_F(ConnectFrame, SelectingHardwareRaisesOnSelectConnection) {
    makeFrame();
    ASSERT_TRUE(frame->Init());
    ASSERT_EQ(selections, (std::vector<bool>{true, true})); // after the click run and the fill
    EXPECT_EQ(frame->HwHandle(), 1);

    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    TorviListBox* list = frame->HwListBox();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(frame->HwHandle(), 2);
    EXPECT_EQ(selections.size(), 3u);
    EXPECT_TRUE(selections.back());

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(frame->HwHandle(), 1);
    EXPECT_EQ(selections.size(), 4u);
}

// The handle and code are set before Init and applied when the list is filled. 0x031C is
// 8000/(4·16) = 125 kBit/s, and the edit shows the code as four upper-case hex digits. A handle no
// longer listed falls back to the first row, but HwHandleLast keeps 9.
TEST_F(ConnectFrame, SelectionAndBitRateSurviveRefill) {
    makeFrame();
    frame->SetHwHandle(2);
    frame->SetHwBaud(0x031C);
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(frame->HwListBox()->currentRow(), 1);
    EXPECT_EQ(frame->HwHandle(), 2);
    EXPECT_EQ(frame->HwHandleLast(), 2);
    EXPECT_EQ(frame->cbBaudrate()->currentText(), "125 kBit/s");
    EXPECT_EQ(frame->eBaudrateVal()->text(), "031C");
    EXPECT_EQ(frame->HwBaud(), 0x031C);

    // A handle that is no longer listed: the first entry.
    frame->SetHwHandle(9);
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(frame->HwHandle(), 1);
    EXPECT_EQ(frame->HwHandleLast(), 9);
}

TEST_F(ConnectFrame, BitRateListAndCustomEdit) {
    makeFrame();
    frame->SetHwUserBaud(0x0123);
    ASSERT_TRUE(frame->Init());
    QComboBox* rates = frame->cbBaudrate();
    TorviEdit* edit = frame->eBaudrateVal();
    // There are fourteen fixed rates plus "Custom", whose item data carries the user code given
    // before Init.
    ASSERT_EQ(rates->count(), 15);
    EXPECT_EQ(rates->itemText(0), "1 MBit/s");
    EXPECT_EQ(rates->itemText(13), "5 kBit/s");
    EXPECT_EQ(rates->itemText(14), "Custom");
    EXPECT_EQ(rates->itemData(14).toUInt(), 0x0123u);
    // Without a bit rate of its own the frame starts at the first entry.
    EXPECT_EQ(rates->currentIndex(), 0);
    EXPECT_EQ(frame->HwBaud(), 0x0014);

    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    rates->setFocus();
    // Picking "Custom" as the user does enables the edit, focuses it and shows the user code.
    QTest::keyClick(rates, Qt::Key_End); // "Custom", as the user picks it
    ASSERT_EQ(rates->currentText(), "Custom");
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "0123");

    // What is no code 0..FFFF is refused (never its low 16 bits); the last
    // code stands meanwhile.
    struct Typed {
        const char* text;
        bool valid;
        uint16_t code;
    };
    // Text is read as hex with an optional 0x and surrounding spaces trimmed. "1c" gives 0x001C.
    // "10014" is 0x10014, above 0xFFFF, so it is refused and 0x001C stands. "12345" is refused the
    // same way.
    const Typed typed[] = {{"1c", true, 0x001C},     {"10014", false, 0x001C},
                           {"xyz", false, 0x001C},   {"", false, 0x001C},
                           {"0x12", true, 0x0012},   {"FFFFFFFF", false, 0x0012},
                           {" 7f7f ", true, 0x7F7F}, {"12345", false, 0x7F7F}};
    for (const Typed& t : typed) {
        edit->setText(QString::fromLatin1(t.text));
        EXPECT_EQ(frame->BusTimingTyped(), t.valid) << t.text;
        EXPECT_EQ(frame->HwBaud(), t.code) << t.text;
        EXPECT_EQ(frame->HwUserBaud(), t.code) << t.text; // the edit is enabled: the user's code
    }

    edit->clear();
    QTest::keyClicks(edit, "4B14");
    // Going to the first entry and back to "Custom" keeps the typed text rather than resetting it
    // to the user code.
    QTest::keyClick(rates, Qt::Key_Home);
    QTest::keyClick(rates, Qt::Key_End);
    EXPECT_EQ(edit->text(), "4B14"); // "Custom" keeps what was typed

    // The handler is called directly after the index is set. Index 4 is 125 kBit/s, so the edit is
    // disabled and shows 031C.
    rates->setCurrentIndex(4);
    frame->cbBaudrateChange();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "031C");
    frame->SetHwUserBaud(0x0777);
    EXPECT_EQ(frame->HwBaud(), 0x031C);
    EXPECT_EQ(frame->HwUserBaud(), 0x0777); // a disabled edit leaves the user's code alone
}

// The peer holds channel 1 at its own code, so the frame shows that code instead of its own 0x001C
// and locks both controls behind the warning. 0x0123 is not in the list and lands on "Custom". The
// frame is dropped at the end of each pass, before the holder.
TEST_F(ConnectFrame, OccupiedHardwareShowsItsBitRate) {
    struct Case {
        const char* btr;
        const char* entry;
        const char* edit;
    };
    const Case cases[] = {{"0x0123", "Custom", "0123"}, {"0x031C", "125 kBit/s", "031C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.btr);
        Holder holder(1, c.btr);
        ASSERT_TRUE(holder.ready());
        makeFrame();
        frame->SetHwBaud(0x001C);
        ASSERT_TRUE(frame->Init());
        EXPECT_TRUE(frame->HardwareOccupied());
        EXPECT_FALSE(frame->cbBaudrate()->isEnabled());
        EXPECT_FALSE(frame->WarningPanel()->isHidden());
        EXPECT_EQ(frame->cbBaudrate()->currentText(), c.entry);
        EXPECT_FALSE(frame->eBaudrateVal()->isEnabled());
        EXPECT_EQ(frame->eBaudrateVal()->text(), c.edit);
        EXPECT_EQ(frame->HwBaud(), QString(c.edit).toUInt(nullptr, 16));
        EXPECT_EQ(selections.back(), true);

        // The other channel is free: the list can be used again.
        frame->HwListBox()->SetItemIndex(1);
        EXPECT_FALSE(frame->HardwareOccupied());
        EXPECT_TRUE(frame->cbBaudrate()->isEnabled());
        EXPECT_TRUE(frame->WarningPanel()->isHidden());
        EXPECT_EQ(frame->eBaudrateVal()->isEnabled(),
                  frame->cbBaudrate()->currentText() == "Custom");
        frame.reset();
    }
}

// The client's own connection on channel 1 does not count as occupied. Once a second program joins
// that net, HwListBoxClick re-evaluates the channel and it becomes occupied, showing 0x001C as 500
// kBit/s.
TEST_F(ConnectFrame, OwnConnectionIsNotOccupied) {
    client->SetDevice("orvican");
    client->SetHwHandle(1);
    client->SetHwBaud(0x001C);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(client->IsConnected());
    makeFrame();
    frame->SetHwHandle(1);
    ASSERT_TRUE(frame->Init());
    EXPECT_FALSE(frame->HardwareOccupied());
    EXPECT_TRUE(frame->WarningPanel()->isHidden());

    Holder joiner(1, "0x001C"); // joins the net of this program
    ASSERT_TRUE(joiner.ready());
    frame->HwListBoxClick();
    EXPECT_TRUE(frame->HardwareOccupied());
    EXPECT_EQ(frame->cbBaudrate()->currentText(), "500 kBit/s");
    EXPECT_FALSE(frame->cbBaudrate()->isEnabled());
}

TEST_F(ConnectFrame, RefusedRuntimeFolderIsExplainedOnThePage) {
    // A folder others may enter: the driver lists nothing, and the page says
    // why and what to do instead of an empty list.
    const std::string dir = std::getenv("KELDA2_RUNTIME_DIR");
    // 0755 lets group and others enter the folder. The mode is set back to 0700 at the end of the
    // test.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    makeFrame();
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(frame->HwListBox()->count(), 0);
    EXPECT_FALSE(frame->WarningPanel()->isHidden());
    const QString text = frame->findChild<QLabel*>(QStringLiteral("Label1"))->text();
    EXPECT_TRUE(text.contains(QString::fromStdString(dir))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("KELDA2_RUNTIME_DIR"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("chmod 700"))) << text.toStdString();
    EXPECT_EQ(selections.back(), false);
    ::chmod(dir.c_str(), 0700);
}

// Registrations that no dongle driver lists (driver 1) or that do not parse ("garbage") survive an
// Init without rights. Only an Init with rights removes them, leaving the valid Hardware1.
TEST_F(ConnectFrame, StaleRegistrationsRemovedOnlyWithRights) {
    // Driver 1 is an ISA card: no dongle family lists it, so its value is stale.
    installFamily("tarvo_dng", {{1, "3,0x378,7"}, {2, "1,0x300,5"}, {5, "garbage"}});
    const std::string key = can::serviceKey("tarvo_dng");
    makeFrame();
    frame->SetAdminCheck([](bool& isNT) {
        isNT = true;
        return false;
    });
    ASSERT_TRUE(frame->Init());
    selectTab("Dongle");
    EXPECT_EQ(can::valueNames(key),
              (std::vector<std::string>{"Hardware1", "Hardware2", "Hardware5"}));

    frame->SetAdminCheck([](bool& isNT) {
        isNT = true;
        return true;
    });
    ASSERT_TRUE(frame->Init());
    EXPECT_EQ(can::valueNames(key), std::vector<std::string>{"Hardware1"});
    EXPECT_EQ(listTexts(), QStringList{"TARVO Dongle EPP at address 0378h, IRQ 7"});
}

TEST_F(ConnectFrame, AccessibleNamesAcceleratorsAndTabOrder) {
    installFamily("tarvo_isa", {{1, "1,0x300,5"}});
    makeFrame();
    ASSERT_TRUE(frame->Init());
    selectTab("ISA");
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    // The controls are listed in the expected Tab order.
    const QList<QWidget*> controls = {frame->DeviceTabControl(), frame->HwListBox(),
                                      frame->btnAddHw(),         frame->btnDeleteHw(),
                                      frame->cbBaudrate(),       frame->eBaudrateVal()};
    for (QWidget* w : controls) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        EXPECT_NE(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    }
    // A disabled widget takes no Tab focus, so the edit is enabled first to join the chain.
    frame->eBaudrateVal()->setEnabled(true);
    frame->DeviceTabControl()->setFocus();
    for (int i = 1; i < controls.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), controls[i])
            << controls[i]->objectName().toStdString();
    }

    // Each label's access key leads to its control.
    struct Buddy {
        const char* label;
        QWidget* control;
    };
    const Buddy buddies[] = {{"Label2", frame->HwListBox()},
                             {"Label3", frame->cbBaudrate()},
                             {"lBaudrateVal", frame->eBaudrateVal()}};
    for (const Buddy& b : buddies) {
        auto* label = frame->findChild<QLabel*>(b.label);
        ASSERT_NE(label, nullptr) << b.label;
        EXPECT_EQ(label->buddy(), b.control) << b.label;
    }
    const std::pair<int, QWidget*> keys[] = {{Qt::Key_H, frame->HwListBox()},
                                             {Qt::Key_R, frame->cbBaudrate()},
                                             {Qt::Key_T, frame->eBaudrateVal()}};
    for (const auto& [key, control] : keys) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), Qt::AltModifier);
        EXPECT_TRUE(control->hasFocus()) << control->objectName().toStdString();
    }
    // Alt+D presses Delete on the selected ISA card.
    frame->SetAdminCheck([](bool&) { return true; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    // A button's access key clicks it after a short animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->HwListBox()->count() == 0; }, 10000));
}

} // namespace
