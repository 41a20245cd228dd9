// Registering and removing legacy hardware through the frame and the
// add-hardware dialog, against a temporary key store.
#include "FrameFixture.h"

#include "TAddHwDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// Both the Add and the Delete button show this text, with caption "Calvo" and the Error icon, when
// the admin check returns false.
const char* const kNoRights =
    "Error: Administrator rights are required to add or modify CAN hardware !";

// Holds what `fill` enters. driverNo is matched against each type row's Qt::UserRole data. port is
// typed into the editable port combo and read as hex: "378" is stored as 0x378. interrupt is
// looked up by text, so "" finds no item and leaves index -1.
struct DialogInput {
    int driverNo = 0; // 0: no type selected
    QString port;
    QString interrupt; // "": none selected
};

// The selection is cleared first, so a driverNo that no row carries, such as 0, leaves the list
// with no current row. If several rows match, the first one wins.
void selectDriver(TAddHwDlg& dialog, int driverNo) {
    QListWidget* types = dialog.TypeListView();
    types->clearSelection();
    types->setCurrentRow(-1);
    for (int i = 0; i < types->count(); ++i)
        if (types->item(i)->data(Qt::UserRole).toInt() == driverNo) {
            types->setCurrentRow(i);
            return;
        }
}

// FormShow runs before any field is set. The fields are then set in the order type, port,
// interrupt. Nothing is validated here; the dialog's checks run only when OkButtonClick is called.
void fill(TAddHwDlg& dialog, const DialogInput& input) {
    dialog.FormShow();
    selectDriver(dialog, input.driverNo);
    dialog.PortComboBox()->setEditText(input.port);
    dialog.IntComboBox()->setCurrentIndex(dialog.IntComboBox()->findText(input.interrupt));
}

// Starts with two dongle registrations, handles 1 and 2, so the first free handle is 3. Both frame
// hooks are replaced. The admin check reports NT and returns `admin`. The dialog runner counts
// runs, returns Rejected when `cancel` is set, and otherwise fills in `input` and presses OK,
// returning the dialog's own result.
class AddHardware : public FrameFixture {
  protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // Values are "driver,port,IRQ". For example, input {3, "378", "7"} is stored as
        // "3,0x378,7".
        installFamily("tarvo_dng", {{1, "2,0x278,5"}, {2, "3,0x3BC,7"}});
        makeFrame();
        frame->SetAdminCheck([this](bool& isNT) {
            isNT = true;
            return admin;
        });
        frame->SetDialogRunner([this](TAddHwDlg& dialog) {
            ++dialogRuns;
            if (cancel)
                return int(QDialog::Rejected);
            fill(dialog, input);
            dialog.OkButtonClick();
            return dialog.result();
        });
        // Init builds the tabs, so the Dongle tab can only be selected after it succeeds.
        ASSERT_TRUE(frame->Init());
        selectTab("Dongle");
    }

    // Reads "Hardware<handle>" under the tarvo_dng service key. An absent value gives an empty
    // optional, which the tests check with EXPECT_FALSE.
    std::optional<std::string> value(int handle) const {
        return can::readValue(can::serviceKey("tarvo_dng"), "Hardware" + std::to_string(handle));
    }

    bool admin = true;
    bool cancel = false;
    int dialogRuns = 0;
    DialogInput input{3, "378", "7"};
};

// Handles 1 and 2 are taken, so the first add lands on 3 and the second on 4. Driver 3 lists as
// "EPP" and driver 2 as "SPP". The new entry becomes the current row, with Delete enabled and a
// true selection event.
TEST_F(AddHardware, RegistersUnderFirstFreeHandle) {
    frame->btnAddHw()->click();
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(value(3), "3,0x378,7");
    EXPECT_EQ(listTexts().back(), "TARVO Dongle EPP at address 0378h, IRQ 7");
    EXPECT_EQ(frame->HwListBox()->currentRow(), 2);
    EXPECT_EQ(frame->HwHandle(), 3);
    EXPECT_TRUE(frame->btnDeleteHw()->isEnabled());
    EXPECT_TRUE(selections.back());

    // The driver lists it as well.
    frame->Init();
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2, 3}));

    // Port "100" is hex, so the stored port is 0x100 and the list shows "0100h".
    input = {2, "100", "3"};
    frame->btnAddHw()->click();
    EXPECT_EQ(value(4), "2,0x100,3");
    EXPECT_EQ(listTexts().back(), "TARVO Dongle SPP at address 0100h, IRQ 3");
}

// The admin check comes before the dialog: without rights the dialog never runs and each button
// shows kNoRights once. With rights but a cancelled dialog, the dialog runs once but no value is
// written and no message is shown.
TEST_F(AddHardware, NothingChangesWithoutRightsOrOk) {
    admin = false;
    frame->btnAddHw()->click();
    frame->btnDeleteHw()->click();
    EXPECT_EQ(dialogRuns, 0);
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, "Calvo");
        EXPECT_EQ(m.text, kNoRights);
        EXPECT_EQ(m.icon, can::MessageIcon::Error);
    }
    EXPECT_EQ(value(1), "2,0x278,5");
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));

    admin = true;
    cancel = true;
    messages.clear();
    frame->btnAddHw()->click();
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(value(3));
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));
}

// The dialog accepts port 0, but the driver then refuses it. The message uses the driver-8 name
// ("PRO EPP") and a four-digit hex address. No value is left under handle 3.
TEST_F(AddHardware, DriverRefusalIsReported) {
    input = {8, "0", "5"}; // the driver takes no hardware at port 0
    frame->btnAddHw()->click();
    ASSERT_EQ(messageTexts(),
              std::vector<std::string>{"Error while initializing Hardware TARVO Dongle PRO EPP at "
                                       "I/O-address 0000h."});
    EXPECT_EQ(messages[0].icon, can::MessageIcon::Error);
    EXPECT_FALSE(value(3));
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));
}

// Sixteen registrations fill every handle the list shows. Add then finds no free handle: it writes
// nothing and shows no message.
TEST_F(AddHardware, NoFreeHandleAddsNothing) {
    for (int handle = 3; handle <= 16; ++handle)
        ASSERT_TRUE(can::writeValue(can::serviceKey("tarvo_dng"),
                                    "Hardware" + std::to_string(handle), "7,0x300,9"));
    frame->Init();
    ASSERT_EQ(frame->HwListBox()->count(), 16);
    input = {3, "378", "7"};
    frame->btnAddHw()->click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(frame->HwListBox()->count(), 16);
}

// After a delete, the row before the removed one becomes current. Deleting row 0 leaves no current
// row, HwHandle 0 and a false selection event. A further Delete with nothing selected changes
// nothing and shows nothing.
TEST_F(AddHardware, DeleteRemovesValueAndSelectsPreviousEntry) {
    frame->btnAddHw()->click(); // handle 3, selected as the last entry
    ASSERT_EQ(frame->HwHandle(), 3);

    frame->btnDeleteHw()->click();
    EXPECT_FALSE(value(3));
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));
    EXPECT_EQ(frame->HwListBox()->currentRow(), 1);
    EXPECT_EQ(frame->HwHandle(), 2);

    frame->HwListBox()->SetItemIndex(0);
    frame->btnDeleteHw()->click();
    EXPECT_FALSE(value(1));
    EXPECT_EQ(listHandles(), std::vector<int>{2});
    EXPECT_EQ(frame->HwListBox()->currentRow(), -1); // the first entry has none before it
    EXPECT_EQ(frame->HwHandle(), 0);
    EXPECT_FALSE(selections.back());

    frame->btnDeleteHw()->click(); // nothing selected: nothing happens
    EXPECT_EQ(value(2), "3,0x3BC,7");
    EXPECT_EQ(listHandles(), std::vector<int>{2});
    EXPECT_TRUE(messages.empty());
}

// While the client runs handle 2, Delete on that entry is ignored silently: the value, the list
// and the messages all stay as they were.
TEST_F(AddHardware, DeleteRefusedWhileHardwareRuns) {
    client->SetDevice("tarvo_dng");
    client->SetHwHandle(2);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(client->IsConnected());
    frame->HwListBox()->SetItemIndex(1);
    frame->btnDeleteHw()->click();
    EXPECT_EQ(value(2), "3,0x3BC,7");
    EXPECT_EQ(listHandles(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(messages.empty());
}

// The dialog is built on the client after its device is set to tarvo_dng. TearDown drops the
// dialog before FrameFixture::TearDown releases that client.
class AddHwDialog : public FrameFixture {
  protected:
    void SetUp() override {
        FrameFixture::SetUp();
        installFamily("tarvo_dng");
        client->SetDevice("tarvo_dng"); // the frame opens the dialog for its driver
        ASSERT_EQ(client->Device(), "tarvo_dng");
        dialog = std::make_unique<TAddHwDlg>(*client);
    }
    void TearDown() override {
        dialog.reset();
        FrameFixture::TearDown();
    }
    std::unique_ptr<TAddHwDlg> dialog;
};

// Type rows are sorted by text (strictly increasing) and the first row is current. The label
// follows the current row, starting with Description(3) because driver 3 sorts first. Description
// also answers for driver 4, which has no row here, and gives "" for 10.
TEST_F(AddHwDialog, ListsDriversSortedWithDescriptions) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->windowTitle(), "Add CAN hardware");
    QListWidget* types = dialog->TypeListView();
    ASSERT_EQ(types->count(), 6); // the dongle driver names no ISA cards
    for (int i = 1; i < types->count(); ++i)
        EXPECT_LT(types->item(i - 1)->text(), types->item(i)->text());
    EXPECT_EQ(types->currentRow(), 0);
    EXPECT_EQ(types->item(0)->text(), "TARVO Dongle EPP");
    EXPECT_EQ(dialog->DescriptionLabel()->text(), TAddHwDlg::Description(3));

    selectDriver(*dialog, 7);
    EXPECT_EQ(dialog->DescriptionLabel()->text(),
              "Adds a TARVO-Dongle PRO.\nThe dongle is configured to operate in Multiplex Mode, "
              "to comply with Standard Parallel Ports (SPP).");
    selectDriver(*dialog, 2);
    EXPECT_EQ(types->currentItem()->text(), "TARVO Dongle SPP");
    EXPECT_EQ(dialog->DescriptionLabel()->text(),
              "Adds a TARVO parallel port dongle compatible with the CAN 2.0A protocol (11-bit "
              "CAN-IDs).\nThe dongle is configured to operate in Multiplex Mode, to comply with "
              "Standard Parallel Ports (SPP).");
    EXPECT_EQ(TAddHwDlg::Description(4), "Adds a third-party ISA CAN card.");
    EXPECT_EQ(TAddHwDlg::Description(10), "");
}

// Each case breaks one field, in the order the dialog checks them. The last case is valid and
// shows that lower-case hex "3bc" is accepted as 0x3BC.
TEST_F(AddHwDialog, OkChecksEachField) {
    struct Case {
        DialogInput input;
        const char* message; // nullptr: accepted
        can::MessageIcon icon;
        const char* focus;
    };
    // Empty type and empty port are reported with Information. A bad port and a missing interrupt
    // are reported with Error. Focus moves to the field named in the case.
    const Case cases[] = {
        {{0, "378", "7"},
         "Please select hardware !",
         can::MessageIcon::Information,
         "TypeListView"},
        {{3, "", "7"},
         "Please select I/O-address !",
         can::MessageIcon::Information,
         "PortComboBox"},
        {{3, "3G0", "7"}, "Invalid I/O-address.", can::MessageIcon::Error, "PortComboBox"},
        {{3, "0x3", "7"}, "Invalid I/O-address.", can::MessageIcon::Error, "PortComboBox"},
        {{3, "378", ""}, "Please select Interrupt !", can::MessageIcon::Error, "IntComboBox"},
        {{3, "3bc", "15"}, nullptr, can::MessageIcon::Error, nullptr},
    };
    // The window must be active so that QApplication::focusWidget reflects where the dialog puts
    // focus.
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.port.toStdString());
        // Messages are cleared for each case, so the size check sees only this OK press.
        messages.clear();
        fill(*dialog, c.input);
        dialog->OkButtonClick();
        if (!c.message) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(dialog->DriverNo(), 3);
            EXPECT_EQ(dialog->Port(), 0x3BCu);
            EXPECT_EQ(dialog->Interrupt(), 15);
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, "Calvo");
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].icon, c.icon);
        // A refused OK leaves the dialog open, so the next case fills the same dialog again.
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
    }
}

TEST_F(AddHwDialog, AccessibleFieldsAndAccessKeys) {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const QList<QWidget*> fields = {dialog->TypeListView(), dialog->PortComboBox(),
                                    dialog->IntComboBox(), dialog->OkButton(),
                                    dialog->CancelButton()};
    for (QWidget* w : fields) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    // Each Alt key is sent to whichever widget holds focus, so the shortcut has to work from the
    // field the previous key moved to.
    const std::pair<Qt::Key, QWidget*> keys[] = {{Qt::Key_A, dialog->PortComboBox()},
                                                 {Qt::Key_I, dialog->IntComboBox()},
                                                 {Qt::Key_T, dialog->TypeListView()}};
    for (const auto& [key, field] : keys) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        EXPECT_TRUE(field->hasFocus()) << field->objectName().toStdString();
    }
    // Escape closes the dialog as Rejected.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

} // namespace
