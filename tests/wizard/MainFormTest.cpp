// The main form driven through its real widgets: page flow and buttons, the
// channel grids' editors, and the open and save pages with real files.

#include "wizard/MainForm.h"
#include "TTARVOClient.h"
#include "components/OpenSaveFileDialog.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "components/TorviWizardPage.h"
#include "config/SymbolsObject.h"
#include "moduleio/MURIXIO.h"
#include "wizard/ChannelFormat.h"
#include "wizard/ChannelGrid.h"
#include "wizard/Globals.h"
#include "wizard/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using wizard::TMessage;
using wizard::TMessageResult;

class MainForm : public ::testing::Test {
  protected:
    void SetUp() override {
        wizard::SetMessageAnswerer([this](const TMessage& m) {
            messages.push_back(m);
            return answer;
        });
        form = std::make_unique<TMainForm>();
        ASSERT_TRUE(form->Started());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form.reset();
        wizard::SetMessageAnswerer(nullptr);
        TOpenSaveFileDialog::SetDialogHook(nullptr);
    }

    TorviWizard* Wizard() const { return form->WizardCtrl(); }
    QPushButton* Button(TorviWizardButtonKind kind) const {
        return Wizard()->Button(kind).Control();
    }
    void Click(TorviWizardButtonKind kind) {
        QPushButton* b = Button(kind);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void GoTo(wizard::TWizardPage page) {
        while (form->ActivePageIndex() < page && form->ActivePageIndex() < wizard::wpCAN) {
            const int32_t before = form->ActivePageIndex();
            // Walking on writes no file unless the test chose one.
            if (before == wizard::wpSave && !savePathChosen)
                form->rbNotSaveFile()->setChecked(true);
            Click(bkNext);
            ASSERT_EQ(form->ActivePageIndex(), before + 1);
        }
        if (form->ActivePageIndex() != page)
            Wizard()->SetPageIndex(page);
        ASSERT_EQ(form->ActivePageIndex(), page);
    }
    static QString Text(TChannelGrid* grid, int row, int column) {
        return grid->Model()->index(row, column).data().toString();
    }

    // What the last grid edit was told under the grid (null: no such line).
    QWidget* Notice(TChannelGrid* grid) const {
        return form->findChild<QWidget*>(grid->objectName() + "Notice");
    }
    QString NoticeText(TChannelGrid* grid) const {
        auto* label = form->findChild<QLabel*>(grid->objectName() + "NoticeText");
        return label && Notice(grid)->isVisible() ? label->text() : QString();
    }

    std::unique_ptr<TMainForm> form;
    std::vector<TMessage> messages;
    TMessageResult answer = TMessageResult::Ok;
    // GoTo saves on the save page only when the test chose the file.
    bool savePathChosen = false;
};

// --- Start-up, pages and buttons -----------------------------------------------------

TEST_F(MainForm, StartsOnWelcomeWithGlobalsAndVersions) {
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpWelcome);
    EXPECT_EQ(form->windowTitle(), "Calvo");
    EXPECT_NE(gSymbolsObject, nullptr);
    EXPECT_NE(gModuleIO, nullptr);
    EXPECT_NE(gSendConfig, nullptr);
    EXPECT_NE(gSendContainer, nullptr);
    ASSERT_NE(gCanClient, nullptr);
    EXPECT_TRUE(gCanClient->DriverInstalled());
    EXPECT_EQ(gModuleIO->AccessKey().wMask, gSymbolsObject->Hardware().wAccessMask);
    EXPECT_EQ(form->lbVersion2()->text(), "1.27.2.002");
    // The test program carries no version record.
    EXPECT_EQ(form->lbVersion()->text(), "");
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainForm, CloseReleasesEveryGlobal) {
    form->close();
    EXPECT_EQ(gCanClient, nullptr);
    EXPECT_EQ(gModuleIO, nullptr);
    EXPECT_EQ(gSendConfig, nullptr);
    EXPECT_EQ(gSendContainer, nullptr);
    EXPECT_EQ(gSymbolsObject, nullptr);
    EXPECT_EQ(form->TempGrid()->Model()->rowCount(), 0);
}

TEST_F(MainForm, CancelAndFinishCloseTheForm) {
    Click(bkCancel);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(gSymbolsObject, nullptr);

    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(form->Started());
    form->show();
    Wizard()->SetPageIndex(wizard::wpFinish);
    Click(bkFinish);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(gCanClient, nullptr);
}

// Closing (Cancel, Finish, the window) with grid edits that were never saved
// asks first; without such edits it asks nothing.
TEST_F(MainForm, UnsavedEditsAskBeforeClosing) {
    GoTo(wizard::wpTemp);
    TChannelTableModel* model = form->TempGrid()->Model();
    const auto scale = model->index(0, TChannelTableModel::colScale);
    const QString original = scale.data().toString();
    ASSERT_TRUE(model->setData(scale, "2.5"));

    answer = TMessageResult::Cancel;
    Click(bkCancel);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].sText, "Save changes?");
    EXPECT_EQ(messages[0].eButtons, wizard::TMessageButtons::SaveDiscardCancel);
    EXPECT_TRUE(form->isVisible());
    ASSERT_NE(gSymbolsObject, nullptr);
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 0).dScale, 2.5);

    // Changed back: nothing is unsaved any more.
    ASSERT_TRUE(model->setData(scale, original));
    messages.clear();
    Wizard()->SetPageIndex(wizard::wpFinish);
    ASSERT_TRUE(model->setData(scale, "3"));
    answer = TMessageResult::Discard;
    Click(bkFinish);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(gSymbolsObject, nullptr);
}

TEST_F(MainForm, SaveAnswerWritesTheFileBeforeClosing) {
    QTemporaryDir dir;
    GoTo(wizard::wpTemp);
    form->eSaveFilePath()->setText(dir.filePath("kept.dbc"));
    savePathChosen = true;
    ASSERT_TRUE(form->TempGrid()->Model()->setData(
        form->TempGrid()->Model()->index(1, TChannelTableModel::colOffset), "-40"));
    answer = TMessageResult::Save;
    form->close();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(QFile::exists(dir.filePath("kept.dbc")));

    // Saved on the save page: nothing to ask.
    messages.clear();
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(form->Started());
    form->show();
    GoTo(wizard::wpTemp);
    ASSERT_TRUE(form->TempGrid()->Model()->setData(
        form->TempGrid()->Model()->index(1, TChannelTableModel::colOffset), "-41"));
    form->eSaveFilePath()->setText(dir.filePath("page.dbc"));
    GoTo(wizard::wpCAN);
    ASSERT_TRUE(QFile::exists(dir.filePath("page.dbc")));
    Click(bkCancel);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(form->isVisible());
}

// A "!" written after a blank wraps with its word, not alone on a line.
TEST(MessageText, MarksStayWithTheirWord) {
    EXPECT_EQ(wizard::DisplayedMessageText(
                  "Error: Administrator rights are required to add or modify CAN hardware !"),
              QString("Error: Administrator rights are required to add or modify CAN "
                      "hardware") +
                  QChar(0x00A0) + "!");
    EXPECT_EQ(wizard::DisplayedMessageText("Please select hardware !\nNext ?"),
              QString("Please select hardware") + QChar(0x00A0) + "!\nNext" + QChar(0x00A0) + "?");
    EXPECT_EQ(wizard::DisplayedMessageText("Attention:\n\rAll reset!"), "Attention:\n\rAll reset!");
}

struct PageButtons {
    wizard::TWizardPage page;
    const char* caption;
    const char* title;
    std::vector<TorviWizardButtonKind> visible;
    std::vector<TorviWizardButtonKind> enabled;
};

TEST_F(MainForm, EveryPageShowsItsTextsAndButtons) {
    const std::vector<PageButtons> table = {
        {wizard::wpWelcome, "1. Welcome", "Welcome", {bkNext, bkCancel}, {bkNext, bkCancel}},
        {wizard::wpOpen, "2. Open", "Open", {bkBack, bkNext, bkCancel}, {bkBack, bkNext, bkCancel}},
        {wizard::wpTemp,
         "3. Temperature",
         "Temperature",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpRefTemp,
         "4. Reference Temperature",
         "Reference Temperature",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpSave, "5. Save", "Save", {bkBack, bkNext, bkCancel}, {bkBack, bkNext, bkCancel}},
        // The frame selects the first hardware, so Next is enabled.
        {wizard::wpCAN,
         "6. CAN Connection",
         "CAN Connection",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpBaudrate,
         "7. Hardware Bit Rate",
         "Hardware Bit Rate",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpDetect,
         "8. Module Detection",
         "Module Detection",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpSend,
         "9. Transmit Configuration",
         "Transmit Configuration",
         {bkBack, bkNext, bkCancel},
         {bkBack, bkNext, bkCancel}},
        {wizard::wpFinish,
         "10. Configuration complete",
         "Configuration complete",
         {bkStart, bkBack, bkFinish, bkCancel},
         {bkStart, bkBack, bkFinish}},
    };
    QTemporaryDir dir;
    form->eSaveFilePath()->setText(dir.filePath("walk.dbc"));
    savePathChosen = true;
    for (const PageButtons& row : table) {
        SCOPED_TRACE(row.caption);
        GoTo(row.page);
        if (row.page == wizard::wpSave)
            form->eSaveFilePath()->setText(dir.filePath("walk.dbc"));
        TorviWizardPage* page = Wizard()->ActivePage();
        EXPECT_EQ(page->Caption(), row.caption);
        EXPECT_EQ(page->Title(), row.title);
        for (int k = bkStart; k <= bkHelp; ++k) {
            const auto kind = static_cast<TorviWizardButtonKind>(k);
            const bool visible =
                std::find(row.visible.begin(), row.visible.end(), kind) != row.visible.end();
            const bool enabled =
                std::find(row.enabled.begin(), row.enabled.end(), kind) != row.enabled.end();
            EXPECT_EQ(Button(kind)->isVisible(), visible) << Button(kind)->text().toStdString();
            if (visible) {
                EXPECT_EQ(Button(kind)->isEnabled(), enabled) << Button(kind)->text().toStdString();
            }
        }
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFile::exists(dir.filePath("walk.dbc")));
}

TEST_F(MainForm, BackOnTemperatureAsksAndCancelKeepsTheEdits) {
    GoTo(wizard::wpTemp);
    TMURIXVariable& v1A = gSymbolsObject->Variable(0, 0);
    const auto scale = form->TempGrid()->Model()->index(0, TChannelTableModel::colScale);
    ASSERT_TRUE(form->TempGrid()->Model()->setData(scale, "2.5"));

    answer = TMessageResult::Cancel;
    Click(bkBack);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].sCaption, "Calvo");
    EXPECT_EQ(messages[0].sText,
              "Attention:\n\rAll changed parameter values will be reset if you go back!");
    EXPECT_EQ(messages[0].eIcon, wizard::TMessageIcon::Warning);
    EXPECT_EQ(messages[0].eButtons, wizard::TMessageButtons::OkCancel);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_DOUBLE_EQ(v1A.dScale, 2.5);
    EXPECT_EQ(Text(form->TempGrid(), 0, TChannelTableModel::colScale),
              QLocale::system().toString(2.5));

    answer = TMessageResult::Ok;
    Click(bkBack);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpOpen);
    // Next with "New file" rebuilds the configuration.
    Click(bkNext);
    const TSymbolsObject defaults(3, 4, 1, 8);
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 0).dScale, defaults.Variable(0, 0).dScale);
}

// Only edits are lost by going back: without one, or with every edit taken
// back, Back asks nothing.
TEST_F(MainForm, BackOnTemperatureWithoutChangesAsksNothing) {
    GoTo(wizard::wpTemp);
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpOpen);
    EXPECT_TRUE(messages.empty());

    Click(bkNext);
    TChannelTableModel* model = form->TempGrid()->Model();
    const auto scale = model->index(2, TChannelTableModel::colScale);
    const QString original = scale.data().toString();
    ASSERT_TRUE(model->setData(scale, "4"));
    ASSERT_TRUE(model->setData(scale, original));
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpOpen);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainForm, BackOnReferenceTemperatureAsksNothing) {
    GoTo(wizard::wpRefTemp);
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainForm, BackOnBitRatePageDisconnects) {
    GoTo(wizard::wpCAN);
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    EXPECT_TRUE(gCanClient->IsConnected());
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_FALSE(gCanClient->IsConnected());
    // Going on again reconnects to the hardware chosen before.
    EXPECT_EQ(gCanClient->HwHandleLast(), 1);
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    EXPECT_TRUE(gCanClient->IsConnected());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainForm, BackFromFinishLandsOnDetectionAndStartOnWelcome) {
    GoTo(wizard::wpFinish);
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpDetect);
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);

    form->eOpenFilePath()->setText("kept.dbc");
    Wizard()->SetPageIndex(wizard::wpFinish);
    Click(bkStart);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpWelcome);
    EXPECT_EQ(form->eOpenFilePath()->text(), "kept.dbc");
}

TEST_F(MainForm, TransmitIsDisabledAtStart) {
    EXPECT_EQ(form->DetectMenuItem()->text(), "&Detect");
    EXPECT_EQ(form->DetectMenuItem()->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(form->TransmitMenuItem()->text(), "&Transmit");
    EXPECT_EQ(form->TransmitMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_FALSE(form->TransmitMenuItem()->isEnabled());
}

// --- Keyboard and assistive technology ----------------------------------------------

TEST_F(MainForm, AcceleratorsChooseTheRadioButtons) {
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    GoTo(wizard::wpOpen);
    EXPECT_FALSE(form->eOpenFilePath()->isEnabled());
    auto press = [](Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, Qt::AltModifier);
    };
    // A mnemonic clicks its button after a short animation.
    auto settles = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); };
    press(Qt::Key_O);
    EXPECT_TRUE(settles([this] { return form->rbOpenFile()->isChecked(); }));
    EXPECT_TRUE(form->eOpenFilePath()->isEnabled());
    EXPECT_TRUE(form->btnOpenBrowse()->isEnabled());
    press(Qt::Key_E);
    EXPECT_TRUE(settles([this] { return form->rbNewFile()->isChecked(); }));
    EXPECT_FALSE(form->btnOpenBrowse()->isEnabled());
    // Alt+N is the Next button.
    press(Qt::Key_N);
    EXPECT_TRUE(settles([this] { return form->ActivePageIndex() == wizard::wpTemp; }));
}

// Next is the default button: Enter (or keypad Enter) presses it from the
// radio buttons and the path edits, also after Next itself had the focus.
TEST_F(MainForm, EnterPressesNext) {
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpOpen);
    form->rbNewFile()->setFocus();
    QTest::keyClick(form->rbNewFile(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    Wizard()->SetPageIndex(wizard::wpSave);
    QTemporaryDir dir;
    form->eSaveFilePath()->setText(dir.filePath("enter.dbc"));
    form->eSaveFilePath()->setFocus();
    QTest::keyClick(form->eSaveFilePath(), Qt::Key_Return);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_TRUE(QFile::exists(dir.filePath("enter.dbc")));
    EXPECT_TRUE(Button(bkNext)->isDefault());
}

TEST_F(MainForm, TabOrderFollowsTheLayoutAndEveryControlHasAName) {
    form->rbOpenFile()->setChecked(true);
    form->rbSaveFile()->setChecked(true);
    const std::vector<std::vector<QWidget*>> pages = {
        {form->rbOpenFile(), form->eOpenFilePath(), form->btnOpenBrowse(), form->rbNewFile()},
        {form->rbSaveFile(), form->eSaveFilePath(), form->btnSaveBrowse(), form->rbNotSaveFile()},
    };
    for (const auto& chain : pages) {
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            QWidget* next = chain[i]->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, chain[i + 1]) << chain[i]->objectName().toStdString();
        }
    }
    for (int p = 0; p < wizard::kWizardPageCount; ++p) {
        for (QWidget* w :
             form->Page(static_cast<wizard::TWizardPage>(p))->findChildren<QWidget*>()) {
            // Pop-ups (a combo box's list) are windows of their own.
            if (!(w->focusPolicy() & Qt::TabFocus) || w->window() != form.get())
                continue;
            const auto* button = qobject_cast<QAbstractButton*>(w);
            const bool named =
                !w->accessibleName().isEmpty() || (button && !button->text().isEmpty());
            EXPECT_TRUE(named) << w->metaObject()->className() << " "
                               << w->objectName().toStdString();
        }
    }
}

// --- Channel grids ---------------------------------------------------------------------

class ChannelGrid : public MainForm {
  protected:
    void SetUp() override {
        MainForm::SetUp();
        GoTo(wizard::wpTemp);
        grid = form->TempGrid();
        grid->setFocus();
    }
    // Types Text into the cell's text editor and presses Enter.
    void TypeInto(int row, int column, const QString& text) {
        const QModelIndex index = grid->Model()->index(row, column);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits after the key has been handled.
        QApplication::processEvents();
    }
    QSpinBox* OpenSpin(int row) {
        const QModelIndex index = grid->Model()->index(row, TChannelTableModel::colPeriod);
        grid->setCurrentIndex(index);
        grid->edit(index);
        return qobject_cast<QSpinBox*>(QApplication::focusWidget());
    }
    void ClickCheck(int row, int column) {
        const QRect r = grid->visualRect(grid->Model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
    TMURIXSymbol& Sym(int i) { return gSymbolsObject->Symbol(i); }

    TChannelGrid* grid = nullptr;
};

TEST_F(ChannelGrid, RowsShowTheConfiguration) {
    ASSERT_EQ(grid->Model()->rowCount(), 8);
    ASSERT_EQ(form->RefTempGrid()->Model()->rowCount(), 4);
    EXPECT_EQ(grid->Model()->columnCount(), 10);
    const char* captions[] = {"No",  "Enable",    "CAN-ID (hex)", "Extended", "Period",
                              "RTR", "Data Type", "Data Format",  "Scale",    "Offset"};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(grid->Model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(Text(grid, 0, TChannelTableModel::colNo), gSymbolsObject->Variable(0, 0).sNo);
    EXPECT_EQ(Text(grid, 4, TChannelTableModel::colNo), gSymbolsObject->Variable(1, 0).sNo);
    EXPECT_EQ(Text(grid, 0, TChannelTableModel::colCanID),
              wizard::FormatCanId(Sym(0).nCanID, false));
    EXPECT_EQ(Text(form->RefTempGrid(), 3, TChannelTableModel::colNo),
              gSymbolsObject->Variable(2, 3).sNo);
    EXPECT_EQ(Text(grid, 0, TChannelTableModel::colRTR), "False");
}

TEST_F(ChannelGrid, IdentifierAbove7FFSwitchesExtendedOnAndUncheckingLimitsIt) {
    TypeInto(0, TChannelTableModel::colCanID, "800h");
    EXPECT_EQ(Sym(0).nCanID, 0x800);
    EXPECT_TRUE(Sym(0).fExtended);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Text(grid, row, TChannelTableModel::colCanID), "00000800h");
        EXPECT_EQ(Text(grid, row, TChannelTableModel::colExtended), "True");
    }
    EXPECT_EQ(Text(grid, 4, TChannelTableModel::colExtended), "False");

    ClickCheck(0, TChannelTableModel::colExtended);
    EXPECT_FALSE(Sym(0).fExtended);
    EXPECT_EQ(Sym(0).nCanID, 0x7FF);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Text(grid, row, TChannelTableModel::colCanID), "7FFh");
}

// The column shows identifiers in hex, and reads what is typed as hex too,
// with or without "h", "$" or "0x".
TEST_F(ChannelGrid, IdentifierTexts) {
    const struct {
        const char* typed;
        int32_t id;
        bool extended;
        const char* shown;
    } cases[] = {
        {"20", 0x20, false, "020h"},         {"$21", 0x21, false, "021h"},
        {"22h", 0x22, false, "022h"},        {"0x23", 0x23, false, "023h"},
        {"100", 0x100, false, "100h"},       {"7FF", 0x7FF, false, "7FFh"},
        {" 7fe H ", 0x7FE, false, "7FEh"},   {"-1", 0x7FE, false, "7FEh"}, // refused
        {"20000000h", 0x7FE, false, "7FEh"},                               // refused
        {"1000", 0x1000, true, "00001000h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeInto(4, TChannelTableModel::colCanID, c.typed);
        EXPECT_EQ(Sym(1).nCanID, c.id);
        EXPECT_EQ(Sym(1).fExtended, c.extended);
        for (int row = 4; row < 8; ++row)
            EXPECT_EQ(Text(grid, row, TChannelTableModel::colCanID), c.shown);
    }
    EXPECT_EQ(Sym(0).nCanID, gSymbolsObject->Symbol(0).nCanID);
}

// Above 7FFh Extended goes on, and unticking it limits the identifier to
// 7FFh: both are said under the grid.
TEST_F(ChannelGrid, ExtendedSwitchedByTheIdentifierIsSaidOnThePage) {
    TypeInto(0, TChannelTableModel::colCanID, "800");
    EXPECT_EQ(Sym(0).nCanID, 0x800);
    EXPECT_TRUE(Sym(0).fExtended);
    EXPECT_EQ(NoticeText(grid), "Message \"Temperature1\" (channels 1A, 1B, 2A, 2B): 800h is above "
                                "7FFh, the largest standard identifier, so Extended (29-bit) is "
                                "now switched on.");
    ClickCheck(0, TChannelTableModel::colExtended);
    EXPECT_EQ(Sym(0).nCanID, 0x7FF);
    EXPECT_EQ(NoticeText(grid), "Message \"Temperature1\" (channels 1A, 1B, 2A, 2B): a standard "
                                "(11-bit) identifier ends at 7FFh, so 00000800h is now limited "
                                "to 7FFh.");
    // The next edit has nothing to say.
    TypeInto(0, TChannelTableModel::colCanID, "123");
    EXPECT_EQ(NoticeText(grid), "");
    EXPECT_TRUE(messages.empty());
}

// Every value that is refused, unreadable or out of range, is refused the
// same way: the cell keeps its value and is marked, its tooltip and the line
// under the grid say why, naming the channel or message and the field.
TEST_F(ChannelGrid, RefusedValuesAreMarkedAtTheCell) {
    const QString message2 = "Message \"Temperature2\" (channels 3A, 3B, 4A, 4B)";
    const struct {
        QLocale::Language language;
        int row;
        int column;
        const char* typed;
        QString why;
    } cases[] = {
        {QLocale::English, 4, TChannelTableModel::colCanID, "-1",
         message2 + ": \"-1\" is not a hexadecimal identifier (type it as shown, e.g. 7FF, 7FFh, "
                    "$7FF or 0x7FF)."},
        {QLocale::English, 4, TChannelTableModel::colCanID, "12G",
         message2 + ": \"12G\" is not a hexadecimal identifier (type it as shown, e.g. 7FF, "
                    "7FFh, $7FF or 0x7FF)."},
        {QLocale::English, 4, TChannelTableModel::colCanID, "20000000h",
         message2 + ": the identifier 20000000h is above 1FFFFFFFh, the largest extended "
                    "(29-bit) identifier."},
        {QLocale::English, 1, TChannelTableModel::colScale, "abc",
         "Channel 1B (\"Temperature1B\"): the scale \"abc\" is not a number (digits with \".\" "
         "or \".\" as the decimal separator, no thousands separator)."},
        {QLocale::German, 2, TChannelTableModel::colOffset, "1.000,5",
         "Channel 2A (\"Temperature2A\"): the offset \"1.000,5\" is not a number (digits with "
         "\",\" or \".\" as the decimal separator, no thousands separator)."},
        {QLocale::English, 1, TChannelTableModel::colScale, "40000",
         QString::fromUtf8("Channel 1B (\"Temperature1B\"): the scale 40000 is outside what a "
                           "module takes (about \u00B132768).")},
        {QLocale::English, 2, TChannelTableModel::colOffset, "3000000000",
         "Channel 2A (\"Temperature2A\"): the offset 3e+09 is outside the signed 32-bit range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        grid->Model()->SetLocale(QLocale(c.language));
        const QString before = Text(grid, c.row, c.column);
        TypeInto(c.row, c.column, c.typed);
        EXPECT_TRUE(messages.empty()) << "no message box: the page says it";
        EXPECT_EQ(Text(grid, c.row, c.column), before);
        EXPECT_EQ(NoticeText(grid), c.why);
        const QModelIndex cell = grid->Model()->index(c.row, c.column);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), c.why);
        EXPECT_EQ(cell.data(Qt::UserRole + 1).toBool(), true);
    }
    EXPECT_EQ(Sym(1).nCanID, 0x101);
    EXPECT_EQ(gSymbolsObject->Variable(0, 1).dScale, 1.0);

    // A value taken clears the mark and the line.
    grid->Model()->SetLocale(QLocale::c());
    TypeInto(2, TChannelTableModel::colOffset, "-40");
    EXPECT_EQ(gSymbolsObject->Variable(0, 2).dOffset, -40.0);
    EXPECT_EQ(NoticeText(grid), "");
    EXPECT_FALSE(
        grid->Model()->index(2, TChannelTableModel::colOffset).data(Qt::UserRole + 1).toBool());
}

// A period the module can't take is refused, never limited in silence; 0
// is taken and says that the message is then not sent.
TEST_F(ChannelGrid, PeriodOutsideItsRangeIsRefusedAndZeroIsNotSent) {
    const QString message1 = "Message \"Temperature1\" (channels 1A, 1B, 2A, 2B)";
    const QString range = ": the period %1 ms is outside what the module takes: 0 (not sent) or "
                          "10..60000 ms.";
    const struct {
        const char* typed;
        int32_t period;
        QString said;
    } cases[] = {
        {"250", 250, ""},
        {"5", 250, message1 + range.arg(5)},
        {"70000", 250, message1 + range.arg(70000)},
        {"-3", 250, message1 + range.arg(-3)},
        {"60000", 60000, ""},
        {"0", 0, message1 + ": period 0 means the module does not send this message."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QSpinBox* spin = OpenSpin(0);
        ASSERT_NE(spin, nullptr);
        spin->selectAll();
        QTest::keyClicks(spin, c.typed);
        QTest::keyClick(spin, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(Sym(0).nPeriod, c.period);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(Text(grid, row, TChannelTableModel::colPeriod), QString::number(c.period));
        EXPECT_EQ(NoticeText(grid), c.said);
    }
    // The cell keeps saying it.
    EXPECT_EQ(grid->Model()->index(2, TChannelTableModel::colPeriod).data(Qt::ToolTipRole),
              message1 + ": period 0 means the module does not send this message.");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ChannelGrid, SpinStepsPostAtOnceAndJumpBetween0And10) {
    Sym(0).nPeriod = 10;
    QSpinBox* spin = OpenSpin(0);
    ASSERT_NE(spin, nullptr);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(Sym(0).nPeriod, 0);
    EXPECT_EQ(spin->value(), 0);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(Sym(0).nPeriod, 10);
    EXPECT_EQ(spin->value(), 10);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(Sym(0).nPeriod, 11);
}

TEST_F(ChannelGrid, ScaleAndOffsetUseTheLocaleAndKeepOldValuesForText) {
    TMURIXVariable& v = gSymbolsObject->Variable(0, 1);
    const double old = v.dScale;
    TypeInto(1, TChannelTableModel::colScale, "abc");
    EXPECT_DOUBLE_EQ(v.dScale, old);
    EXPECT_EQ(Text(grid, 1, TChannelTableModel::colScale),
              QLocale::system().toString(old, 'g', 15));

    grid->Model()->SetLocale(QLocale(QLocale::German));
    TypeInto(1, TChannelTableModel::colScale, "-1,25");
    EXPECT_DOUBLE_EQ(v.dScale, -1.25);
    EXPECT_EQ(Text(grid, 1, TChannelTableModel::colScale), "-1,25");
    TypeInto(1, TChannelTableModel::colScale, "0.5");
    // "." is read as the decimal point in every locale.
    EXPECT_DOUBLE_EQ(v.dScale, 0.5);
    EXPECT_EQ(Text(grid, 1, TChannelTableModel::colScale), "0,5");
}

// A value typed with a thousands separator would reach the module a thousand
// times too large: such a text keeps the old value, as letters do.
TEST_F(ChannelGrid, ScaleAndOffsetNeverTakeGroupSeparators) {
    TMURIXVariable& v = gSymbolsObject->Variable(0, 2);
    const struct {
        QLocale::Language language;
        int column;
        const char* typed;
        double expected; // NAN: the old value stays
    } cases[] = {
        {QLocale::English, TChannelTableModel::colScale, "0,125", NAN},
        {QLocale::English, TChannelTableModel::colOffset, "1,500", NAN},
        {QLocale::English, TChannelTableModel::colScale, "0.125", 0.125},
        {QLocale::German, TChannelTableModel::colScale, "0.25", 0.25},
        {QLocale::German, TChannelTableModel::colOffset, "1.500,5", NAN},
        {QLocale::German, TChannelTableModel::colScale, "-1,5", -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        grid->Model()->SetLocale(QLocale(c.language));
        double& target = c.column == TChannelTableModel::colScale ? v.dScale : v.dOffset;
        const double old = target;
        TypeInto(2, c.column, c.typed);
        EXPECT_DOUBLE_EQ(target, std::isnan(c.expected) ? old : c.expected);
    }
}

TEST_F(ChannelGrid, DropDownsChangeOnlyTheirRow) {
    const int row = 2; // channel 2A
    const QModelIndex index = grid->Model()->index(row, TChannelTableModel::colDataType);
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Unsigned");
    const int other = 1 - combo->currentIndex();
    combo->setCurrentIndex(other);
    EXPECT_EQ(gSymbolsObject->Variable(0, 2).nDataType, other);
    for (int v : {0, 1, 3})
        EXPECT_NE(gSymbolsObject->Variable(0, v).nDataType, other) << v;
    EXPECT_EQ(Text(grid, row, TChannelTableModel::colDataType), other ? "Signed" : "Unsigned");

    const QModelIndex format = grid->Model()->index(5, TChannelTableModel::colDataFormat);
    grid->setCurrentIndex(format);
    grid->edit(format);
    combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    EXPECT_EQ(gSymbolsObject->Variable(1, 1).nDataFormat, 1);
    EXPECT_EQ(Text(grid, 5, TChannelTableModel::colDataFormat), "Motorola");
}

TEST_F(ChannelGrid, CheckBoxesWriteAtOnce) {
    const bool enabled = gSymbolsObject->Variable(1, 2).fEnabled;
    ClickCheck(6, TChannelTableModel::colEnable);
    EXPECT_EQ(gSymbolsObject->Variable(1, 2).fEnabled, !enabled);
    ClickCheck(4, TChannelTableModel::colRTR);
    EXPECT_TRUE(Sym(1).fRTR);
    for (int row = 4; row < 8; ++row)
        EXPECT_EQ(Text(grid, row, TChannelTableModel::colRTR), "True");
    EXPECT_FALSE(Sym(0).fRTR);
}

TEST_F(ChannelGrid, FollowerRowsKeepTheMessageCellsReadOnly) {
    for (TChannelGrid* g : {form->TempGrid(), form->RefTempGrid()}) {
        TChannelTableModel* m = g->Model();
        for (int row = 0; row < m->rowCount(); ++row) {
            const bool first = row % 4 == 0;
            for (int column = 0; column < TChannelTableModel::kColumnCount; ++column) {
                const Qt::ItemFlags f = m->flags(m->index(row, column));
                const bool editable = f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
                const bool symbolCell =
                    column >= TChannelTableModel::colCanID && column <= TChannelTableModel::colRTR;
                const bool expected = column != TChannelTableModel::colNo && (first || !symbolCell);
                EXPECT_EQ(editable, expected) << row << "/" << column;
            }
        }
    }
    // Neither the view's editor nor a click changes them.
    const int32_t id = Sym(0).nCanID;
    const QModelIndex follower = grid->Model()->index(1, TChannelTableModel::colCanID);
    grid->setCurrentIndex(follower);
    grid->edit(follower);
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(grid->Model()->setData(follower, "123"));
    ClickCheck(2, TChannelTableModel::colExtended);
    EXPECT_FALSE(Sym(0).fExtended);
    EXPECT_EQ(Sym(0).nCanID, id);
}

// Follower cells read 4.5:1 or better and stay grey; the selected row's
// highlight runs through them; the current cell's frame stands out from the
// selection; the columns fill a wide grid.
TEST_F(ChannelGrid, FollowerCellsReadableSelectionContinuousFocusVisible) {
    const QPalette& palette = grid->palette();
    const auto [text, background] = TChannelGrid::FollowerCellColors(palette);
    EXPECT_GE(TChannelGrid::ContrastRatio(text, background), 4.5);
    EXPECT_NE(background, palette.color(QPalette::Base)) << "still looks read-only";
    EXPECT_GE(TChannelGrid::ContrastRatio(palette.color(QPalette::HighlightedText),
                                          palette.color(QPalette::Highlight)),
              4.5);

    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    grid->setFocus();
    grid->setCurrentIndex(grid->Model()->index(1, TChannelTableModel::colEnable));
    ASSERT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
    const QImage image = grid->viewport()->grab().toImage();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // A follower cell of the selected row, away from its text.
    const QRect follower = grid->visualRect(grid->Model()->index(1, TChannelTableModel::colRTR));
    EXPECT_EQ(image.pixel(follower.left() + 2, follower.top() + 2), highlight.rgb());
    const QRect unselected = grid->visualRect(grid->Model()->index(2, TChannelTableModel::colRTR));
    EXPECT_EQ(image.pixel(unselected.left() + 2, unselected.top() + 2), background.rgb());
    // The current cell's frame, on its left edge.
    const QRect current = grid->visualRect(grid->currentIndex());
    const QColor frame(image.pixel(current.left() + 1, current.center().y()));
    EXPECT_GE(TChannelGrid::ContrastRatio(frame, highlight), 3.0)
        << qPrintable(frame.name()) << " on " << qPrintable(highlight.name());

    // A wide window: the columns grow alike and fill the grid.
    form->resize(1900, 1000);
    QApplication::processEvents();
    int total = 0;
    for (int c = 0; c < TChannelTableModel::kColumnCount; ++c) {
        EXPECT_GT(grid->columnWidth(c), TChannelTableModel::ColumnWidth(c)) << c;
        total += grid->columnWidth(c);
    }
    EXPECT_EQ(total, grid->viewport()->width());
}

// The module holds offsets as whole numbers: a fractional one is refused
// where it is typed, and the editor says so already while typing.
TEST_F(ChannelGrid, FractionalOffsetIsRefusedSayingWhatTheModuleWouldHold) {
    grid->Model()->SetLocale(QLocale::c());
    TypeInto(3, TChannelTableModel::colOffset, "-273.15");
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 3).dOffset, 0.0);
    EXPECT_EQ(NoticeText(grid), "Channel 2B (\"Temperature2B\"): the module holds whole-number "
                                "offsets, so -273.15 would become -273 there. Type a whole "
                                "number.");
    TypeInto(3, TChannelTableModel::colOffset, "-273");
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 3).dOffset, -273.0);
    const QModelIndex cell = grid->Model()->index(3, TChannelTableModel::colOffset);
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().isEmpty());

    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "0.4");
    EXPECT_TRUE(editor->toolTip().contains("would become 0")) << qPrintable(editor->toolTip());
    EXPECT_EQ(editor->accessibleDescription(), editor->toolTip());
    QTest::keyClick(editor, Qt::Key_Escape);
}

// --- Open and save pages ------------------------------------------------------------

class Files : public MainForm {
  protected:
    void SetUp() override {
        MainForm::SetUp();
        ASSERT_TRUE(dir.isValid());
        GoTo(wizard::wpOpen);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void OpenFile(const QString& path) {
        form->rbOpenFile()->setChecked(true);
        form->eOpenFilePath()->setText(path);
        Click(bkNext);
    }
    void WalkToSave() {
        while (form->ActivePageIndex() < wizard::wpSave)
            Click(bkNext);
    }
    QTemporaryDir dir;
};

TEST_F(Files, NewFileBuildsTheDefaultAndCopiesThePath) {
    gSymbolsObject->Symbol(0).nCanID = 0x123;
    form->eOpenFilePath()->setText(Path("whatever.dbc"));
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_NE(gSymbolsObject->Symbol(0).nCanID, 0x123);
    // A new configuration never proposes the file typed for opening.
    EXPECT_TRUE(QFileInfo(form->eSaveFilePath()->text()).fileName().startsWith("Thermocouple"))
        << form->eSaveFilePath()->text().toStdString();
    EXPECT_EQ(form->TempGrid()->Model()->rowCount(), 8);
}

TEST_F(Files, SavedFileOpensAgainWithTheEdits) {
    Click(bkNext);
    ASSERT_TRUE(form->TempGrid()->Model()->setData(
        form->TempGrid()->Model()->index(0, TChannelTableModel::colCanID), "1ABh"));
    ASSERT_TRUE(form->RefTempGrid()->Model()->setData(
        form->RefTempGrid()->Model()->index(0, TChannelTableModel::colPeriod), 500));
    WalkToSave();
    form->eSaveFilePath()->setText(Path("oven"));
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("oven.dbc"));
    ASSERT_TRUE(QFile::exists(Path("oven.dbc")));

    // Start again and open what was saved.
    Wizard()->SetPageIndex(wizard::wpOpen);
    gSymbolsObject->New();
    OpenFile(Path("oven.dbc"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_EQ(gSymbolsObject->Symbol(0).nCanID, 0x1AB);
    EXPECT_EQ(gSymbolsObject->Symbol(2).nPeriod, 500);
    EXPECT_EQ(gSymbolsObject->ConfigInfo().sFileName, "oven.dbc");
    EXPECT_EQ(Text(form->TempGrid(), 3, TChannelTableModel::colCanID), "1ABh");
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("oven.dbc"));
}

// A configuration file with more in it opens, and says in one message what
// of it was not taken.
TEST_F(Files, OpenSaysWhatWasNotTaken) {
    QString path = Path("noted.dbc");
    QString error;
    ASSERT_TRUE(gSymbolsObject->SaveToFile(path, error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("CM_ \"a note\";\r\n");
    file.close();
    messages.clear();
    OpenFile(path);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].eIcon, wizard::TMessageIcon::Warning);
    EXPECT_TRUE(messages[0].sText.startsWith(
        QStringLiteral("Not everything in the file was taken:\nLine ")))
        << messages[0].sText.toStdString();
    EXPECT_TRUE(
        messages[0].sText.endsWith(QStringLiteral(": CM_: the comment of the network is not read")))
        << messages[0].sText.toStdString();
}

TEST_F(Files, OpenFailuresShowTheirMessageAndStay) {
    QFile foreign(Path("foreign.dbc"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("VERSION \"another tool\"\n\nNS_ :\n\nBS_:\n\nBU_:\n");
    foreign.close();
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {QString(), "Please enter or select a valid CANdb Network file."},
        {Path("missing.dbc"), "Please enter or select a valid CANdb Network file."},
        {Path("foreign.dbc"),
         "CANdb Network file not supported!\nIts VERSION text is \"another tool\" on line 1, "
         "where \"Calvo - DO NOT EDIT MANUALLY!!!\" is looked for."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        messages.clear();
        OpenFile(c.path);
        EXPECT_EQ(form->ActivePageIndex(), wizard::wpOpen);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].sText, c.message);
        EXPECT_EQ(messages[0].eIcon, wizard::TMessageIcon::Error);
        EXPECT_EQ(gSymbolsObject->ConfigInfo().sFileName, "");
    }
}

TEST_F(Files, SaveRules) {
    Click(bkNext);
    WalkToSave();
    // Empty path.
    form->eSaveFilePath()->clear();
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpSave);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].sText, "Please enter or select a CANdb Network file.");

    // A folder that does not exist: the write fails and says so.
    messages.clear();
    form->eSaveFilePath()->setText(Path("no/such/folder/x.dbc"));
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpSave);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("no/such/folder/x.dbc"));

    // "Do not save" writes nothing and keeps the text.
    messages.clear();
    form->eSaveFilePath()->setText(Path("skipped"));
    form->rbNotSaveFile()->setChecked(true);
    EXPECT_FALSE(form->eSaveFilePath()->isEnabled());
    EXPECT_FALSE(form->btnSaveBrowse()->isEnabled());
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(QFile::exists(Path("skipped.dbc")));
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("skipped"));

    // An upper-case extension stays; another one gets ".dbc".
    form->rbSaveFile()->setChecked(true);
    for (const char* name : {"Config.DBC", "a.txt"}) {
        Wizard()->SetPageIndex(wizard::wpSave);
        form->eSaveFilePath()->setText(Path(name));
        Click(bkNext);
        const QString expected = QString(name) == "a.txt" ? Path("a.txt.dbc") : Path(name);
        EXPECT_EQ(form->eSaveFilePath()->text(), expected);
        EXPECT_TRUE(QFile::exists(expected));
    }
}

// A new configuration proposes a file in the documents folder that is not
// there yet, so Next on the save page writes it.
TEST_F(Files, NewConfigurationProposesAFileToSaveTo) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.path().toLocal8Bit());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Documents"));
    QFile taken(Path("Documents/Thermocouple.dbc"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    Click(bkNext);
    qputenv("HOME", home);
    WalkToSave();
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("Documents/Thermocouple-2.dbc"));
    EXPECT_TRUE(form->rbSaveFile()->isChecked());
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFile::exists(Path("Documents/Thermocouple-2.dbc")));
    EXPECT_EQ(QFileInfo(Path("Documents/Thermocouple.dbc")).size(), 0);
}

// An offset with a fraction in a file (written by another tool or an older
// version) opens as the whole number the module holds, said once; saving
// writes what the module holds.
TEST_F(Files, FractionalOffsetInAFileOpensAsTheModuleHoldsIt) {
    gSymbolsObject->Variable(0, 1).dOffset = -273.15;
    QString path = Path("kelvin.dbc");
    QString error;
    ASSERT_TRUE(gSymbolsObject->SaveToFile(path, error)) << error.toStdString();
    gSymbolsObject->New();
    OpenFile(Path("kelvin.dbc"));
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 1).dOffset, -273.0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].sText.endsWith("Channel 1B (\"Temperature1B\"): offset -273.15 "
                                           "becomes -273, the whole number the module holds."))
        << messages[0].sText.toStdString();
    WalkToSave();
    Click(bkNext);
    QFile saved(Path("kelvin.dbc"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(saved.readAll());
    EXPECT_FALSE(text.contains("273.15")) << qPrintable(text);
    EXPECT_TRUE(text.contains("-273)")) << qPrintable(text);
}

TEST_F(Files, BrowseDialogsAskForDbcFiles) {
    std::vector<TOpenSaveFileRequest> requests;
    TOpenSaveFileDialog::SetDialogHook(
        [&requests, this](const TOpenSaveFileRequest& r, TOpenSaveFileAnswer& a) {
            requests.push_back(r);
            a.sFileName = Path(r.fSave ? "chosen-save.dbc" : "chosen-open.dbc");
            return true;
        });
    QFile existing(Path("there.dbc"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    form->rbOpenFile()->setChecked(true);
    form->eOpenFilePath()->setText(Path("there.dbc"));
    QTest::mouseClick(form->btnOpenBrowse(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].fSave);
    EXPECT_EQ(requests[0].lFilters, QStringList{"CANdb Network (*.dbc)"});
    EXPECT_EQ(requests[0].sDefaultSuffix, "dbc");
    EXPECT_EQ(requests[0].eFileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(QDir(requests[0].sInitialDir), QDir(dir.path()));
    EXPECT_EQ(form->eOpenFilePath()->text(), Path("chosen-open.dbc"));

    Wizard()->SetPageIndex(wizard::wpSave);
    QTest::mouseClick(form->btnSaveBrowse(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].fSave);
    EXPECT_FALSE(requests[1].eOptions & QFileDialog::DontConfirmOverwrite);
    // The folder of the file last used, with a name proposed.
    EXPECT_EQ(QDir(requests[1].sInitialDir), QDir(dir.path()));
    EXPECT_EQ(QFileInfo(requests[1].sFileName).fileName(), "chosen-open.dbc");
    EXPECT_EQ(form->eSaveFilePath()->text(), Path("chosen-save.dbc"));
}

} // namespace
