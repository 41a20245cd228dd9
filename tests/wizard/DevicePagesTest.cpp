// The CAN connection, bit-rate, detection, transmission and finish pages of
// the main form, driven through their widgets against calvo-module-sim in its
// own process on the test program's private virtual bus.

#include "../support/SimProcess.h"

#include "KeyStore.h"
#include "TConnectFrame.h"
#include "TTARVOClient.h"
#include "TestEnv.h"
#include "components/TorviEdit.h"
#include "components/TorviListBox.h"
#include "components/TorviPanel.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "components/TorviWizardPage.h"
#include "config/SymbolsObject.h"
#include "moduleio/MURIXIO.h"
#include "moduleio/ModuleChecks.h"
#include "moduleio/TransmitWorkflow.h"
#include "wizard/ChannelGrid.h"
#include "wizard/ChannelTableModel.h"
#include "wizard/Globals.h"
#include "wizard/LiveValuesWindow.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"

#include "../support/ConfigJson.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using wizard::TMessage;
using wizard::TMessageResult;

// Detection takes 2 s; a transmission well under 10 s, or 3 s to notice a
// module that fell silent.
constexpr int kDetectWaitMs = 15000;
constexpr int kTransmitWaitMs = 30000;

const char* const kSucceeded =
    "The wizard has successfully transmitted the configuration to the Thermocouple module.";
const char* const kFailed =
    "The wizard could NOT transmit the configuration to the Thermocouple module.";

QString Shown(const char* Text) {
    return QString::fromLatin1(Text).remove('\r');
}

class DevicePages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        port = qEnvironmentVariable("KELDA2_VIRTUALCAN_PORT").toUShort();
        ASSERT_NE(port, 0);
        wizard::SetMessageAnswerer([this](const TMessage& m) {
            messages.push_back(m);
            return TMessageResult::Ok;
        });
    }
    void TearDown() override {
        form.reset();
        sim.Stop();
        wizard::SetMessageAnswerer(nullptr);
    }

    void StartSim(const QStringList& options) {
        ASSERT_TRUE(sim.Start(testsupport::VirtualChannel(port), options))
            << qPrintable(sim.Output()) << qPrintable(sim.Errors());
    }
    void MakeForm() {
        form = std::make_unique<TMainForm>();
        ASSERT_TRUE(form->Started());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->TempGrid()->Model()->SetLocale(QLocale::c());
    }

    TorviWizard* Wizard() const { return form->WizardCtrl(); }
    QPushButton* Button(TorviWizardButtonKind kind) const {
        return Wizard()->Button(kind).Control();
    }
    bool Enabled(TorviWizardButtonKind kind) const {
        return Button(kind)->isVisible() && Button(kind)->isEnabled();
    }
    void Click(TorviWizardButtonKind kind) {
        QPushButton* b = Button(kind);
        ASSERT_TRUE(b->isVisible() && b->isEnabled())
            << b->text().toStdString() << " on page " << form->ActivePageIndex();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Types Text into a cell of the temperature grid and presses Enter.
    void TypeInto(int row, int column, const QString& text) {
        TChannelGrid* grid = form->TempGrid();
        const QModelIndex index = grid->Model()->index(row, column);
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // Welcome, a new configuration, then Edit on the temperature page, and on
    // to the CAN page, saving to SaveAs (nothing saved when empty).
    void WalkToCan(const std::function<void()>& Edit = {}, const QString& SaveAs = {}) {
        Click(bkNext);
        ASSERT_TRUE(form->rbNewFile()->isChecked());
        Click(bkNext);
        ASSERT_EQ(form->ActivePageIndex(), wizard::wpTemp);
        if (Edit)
            Edit();
        Click(bkNext);
        Click(bkNext);
        ASSERT_EQ(form->ActivePageIndex(), wizard::wpSave);
        if (SaveAs.isEmpty()) {
            form->rbNotSaveFile()->setChecked(true);
        } else {
            form->rbSaveFile()->setChecked(true);
            form->eSaveFilePath()->setText(SaveAs);
        }
        Click(bkNext);
        ASSERT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    }

    // Picks hardware Row of the frame with a click and the bus bit rate by its text.
    void ChooseHardware(int Row, const QString& BitRate) {
        TConnectFrame* frame = form->ConnectFrame();
        TorviListBox* list = frame->HwListBox();
        ASSERT_LT(Row, list->count());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(Row)).center());
        QComboBox* rates = frame->cbBaudrate();
        const int index = rates->findText(BitRate);
        ASSERT_GE(index, 0) << BitRate.toStdString();
        rates->setCurrentIndex(index);
        emit rates->activated(index);
    }

    void ClickTarget(const QString& Text) {
        TorviListBox* list = form->lbBaudrate();
        const QList<QListWidgetItem*> found = list->findItems(Text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << Text.toStdString();
        list->scrollToItem(found[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found[0]).center());
    }

    // Next on the bit-rate page, and the detection run to its end.
    void Detect() {
        Click(bkNext);
        ASSERT_EQ(form->ActivePageIndex(), wizard::wpDetect);
        EXPECT_FALSE(Enabled(bkBack));
        EXPECT_FALSE(Enabled(bkCancel));
        EXPECT_FALSE(form->DetectMenuItem()->isEnabled());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(bkBack); }, kDetectWaitMs))
            << qPrintable(form->DetectMemo()->toPlainText());
    }

    QStringList Rows(int column) const {
        QStringList texts;
        for (int i = 0; i < form->lvDetectedNodes()->topLevelItemCount(); ++i)
            texts << form->lvDetectedNodes()->topLevelItem(i)->text(column);
        return texts;
    }
    void SelectModule(const QString& ModulNO) {
        QTreeWidget* list = form->lvDetectedNodes();
        const int row = static_cast<int>(Rows(1).indexOf(ModulNO));
        ASSERT_GE(row, 0) << ModulNO.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(row)).center());
        ASSERT_EQ(list->currentItem(), list->topLevelItem(row));
    }

    // Next on the detection page, and the transmission run to its end.
    void Transmit() {
        Click(bkNext);
        ASSERT_EQ(form->ActivePageIndex(), wizard::wpSend);
        EXPECT_FALSE(Enabled(bkNext));
        EXPECT_FALSE(Enabled(bkCancel));
        ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(bkNext); }, kTransmitWaitMs))
            << qPrintable(form->SendMemo()->toPlainText());
    }

    // What a screen reader reads of a control: its name and description.
    static QString Heard(QWidget* W) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W);
        return a ? a->text(QAccessible::Name) + "\n" + a->text(QAccessible::Description)
                 : QString();
    }

    QTemporaryDir dir;
    quint16 port = 0;
    testsupport::SimProcess sim{CALVO_MODULE_SIM};
    std::unique_ptr<TMainForm> form;
    std::vector<TMessage> messages;
};

// --- The whole walk -----------------------------------------------------------------------

TEST_F(DevicePages, WalkConfiguresModuleTwoAndTheFileReopens) {
    StartSim({"--modules", "1,2,5"});
    MakeForm();
    const QString file = Path("oven.dbc");
    WalkToCan(
        [this] {
            TypeInto(0, TChannelTableModel::colScale, "0.5");  // channel 1A
            TypeInto(4, TChannelTableModel::colCanID, "$2A1"); // Temperature2
        },
        file);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 0).dScale, 0.5);
    EXPECT_EQ(gSymbolsObject->Symbol(1).nCanID, 0x2A1);

    // Page 6: the frame sits on the page; the virtual hardware at 500 kBit/s.
    TConnectFrame* frame = form->ConnectFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(form->PageCAN()->isAncestorOf(frame));
    ChooseHardware(0, "500 kBit/s");
    EXPECT_TRUE(Enabled(bkNext));
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    EXPECT_TRUE(gCanClient->IsConnected());
    EXPECT_EQ(gCanClient->HwHandle(), 1);
    EXPECT_EQ(gCanClient->HwBaud(), 0x001C);

    // Page 7 starts from the bus bit rate.
    EXPECT_EQ(form->lbBaudrate()->currentItem()->text(), "500 kBit/s");
    EXPECT_EQ(form->lbBaudrate()->count(), 13);
    EXPECT_EQ(form->lbBaudrate()->item(12)->text(), "Custom");
    EXPECT_EQ(form->lbBaudrate()->item(12)->data(Qt::UserRole).toInt(), 0);
    EXPECT_FALSE(form->eBaudrateVal()->isEnabled());
    EXPECT_EQ(form->eBaudrateVal()->text(), "001C");
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x001C);
    ClickTarget("250 kBit/s");
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x011C);
    EXPECT_EQ(form->eBaudrateVal()->text(), "011C");
    EXPECT_EQ(form->lSelectedBaudrate()->text(), "250 kBit/s");
    EXPECT_TRUE(form->BaudrateBottomPanel()->isHidden());

    // Page 8: rows arrive as the modules answer.
    Detect();
    EXPECT_EQ(Rows(1), (QStringList{"1", "2", "5"}));
    EXPECT_EQ(Rows(0).value(1), "RAVIK-Riridurozovu1 CAN");
    EXPECT_EQ(Rows(2).value(1), "0x0602");
    EXPECT_EQ(Rows(3).value(1), "1.3");
    EXPECT_EQ(Rows(5).value(1), "2.0");
    const QString log = form->DetectMemo()->toPlainText();
    EXPECT_TRUE(log.startsWith("Detecting Thermocouple modules...")) << qPrintable(log);
    EXPECT_TRUE(log.endsWith("Module detection finished.")) << qPrintable(log);
    EXPECT_FALSE(log.contains("[TMURIXIO")) << "diagnostic lines stay out of the log";
    EXPECT_EQ(form->lvDetectedNodes()->currentItem(), form->lvDetectedNodes()->topLevelItem(0));
    EXPECT_TRUE(form->DetectBottomPanel()->isHidden());
    EXPECT_TRUE(Enabled(bkNext) && Enabled(bkCancel));
    SelectModule("2");
    EXPECT_TRUE(Enabled(bkNext));

    // Page 9: the log and the progress bar.
    Transmit();
    const QString sendLog = form->SendMemo()->toPlainText();
    EXPECT_TRUE(sendLog.startsWith("Transmission started ...")) << qPrintable(sendLog);
    EXPECT_TRUE(sendLog.contains("Module No. \"2 (0x0602)\"")) << qPrintable(sendLog);
    EXPECT_TRUE(sendLog.contains("Transmission finished.")) << qPrintable(sendLog);
    EXPECT_TRUE(sendLog.endsWith("All transmissions are finished.")) << qPrintable(sendLog);
    // The outcome as data for the finish page.
    const moduleio::TTransmitOutcome* outcome = form->TransmissionOutcome();
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(outcome->fSucceeded);
    EXPECT_EQ(outcome->eHolds, TModuleHolds::New);
    EXPECT_EQ(outcome->nModulNO, 2);
    EXPECT_EQ(outcome->nTargetID, 0x602);
    EXPECT_TRUE(outcome->fTargetBitrate);
    EXPECT_EQ(outcome->wTargetBitrate, gSymbolsObject->TargetBitrate());
    EXPECT_TRUE(form->SendProgress()->isHidden());
    EXPECT_EQ(form->SendProgress()->value(), 100);
    EXPECT_TRUE(Enabled(bkBack));
    EXPECT_FALSE(Enabled(bkCancel));
    EXPECT_TRUE(form->TransmitMenuItem()->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Ctrl+T sends the same configuration again.
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(Enabled(bkNext));
    EXPECT_FALSE(form->TransmitMenuItem()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(bkNext); }, kTransmitWaitMs));
    EXPECT_TRUE(form->SendMemo()->toPlainText().startsWith("Transmission started ..."));
    EXPECT_TRUE(form->SendMemo()->toPlainText().endsWith("All transmissions are finished."));
    EXPECT_FALSE(Enabled(bkCancel));

    // Page 10.
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpFinish);
    // Which module, its new bit rate, and the button the text names.
    const QString finish = form->lbFinishText()->text();
    EXPECT_EQ(form->PageFinish()->Title(), "Configuration complete");
    EXPECT_TRUE(finish.startsWith(
        QString(kSucceeded) +
        "\n\nModule configured: RAVIK-Riridurozovu1 CAN, module no. 2 (target ID 0x0602).\n\n"
        "The module now runs at 250 kBit/s on its bus (this bus runs at 500 kBit/s): bring the "
        "bus and the CAN interface ('6. CAN Connection') to 250 kBit/s to reach the module "
        "again.\n\nClick 'Live values' below"))
        << qPrintable(finish);
    EXPECT_TRUE(finish.endsWith("Click 'Finish' to close the 'Calvo' wizard."));
    EXPECT_TRUE(form->btnLiveValues()->isVisible());

    // What the module committed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sim.Configuration(2).isEmpty(); }, 5000));
    const QJsonObject held = sim.Configuration(2);
    testsupport::ExpectModuleHolds(*gSymbolsObject, held, true);
    EXPECT_EQ(held["variables"].toArray()[0].toObject()["nScaleRaw"].toInteger(),
              std::llround(0.5 * 65536.0));
    EXPECT_EQ(held["symbols"].toArray()[1].toObject()["nCanID"].toInt(), 0x2A1);
    EXPECT_EQ(held["defaultValues"].toArray()[0].toObject()["bIONo"].toInt(), 228);
    EXPECT_TRUE(sim.Configuration(1).isEmpty());
    EXPECT_TRUE(messages.empty());

    // Start disconnects; the saved file opens again with the edits.
    Click(bkStart);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpWelcome);
    EXPECT_FALSE(gCanClient->IsConnected());
    Click(bkNext);
    form->rbOpenFile()->click();
    form->eOpenFilePath()->setText(file);
    gSymbolsObject->New();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    EXPECT_DOUBLE_EQ(gSymbolsObject->Variable(0, 0).dScale, 0.5);
    EXPECT_EQ(gSymbolsObject->Symbol(1).nCanID, 0x2A1);
    EXPECT_EQ(form->TempGrid()->Model()->index(4, TChannelTableModel::colCanID).data().toString(),
              "2A1h");
    EXPECT_TRUE(messages.empty());
}

TEST_F(DevicePages, ASilentModuleEndsWithTheFailureText) {
    // Detection takes a few frames; the transmission is cut off part of the way.
    StartSim({"--modules", "2", "--silent-after", "60"});
    MakeForm();
    WalkToCan();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    Detect();
    ASSERT_EQ(Rows(1), QStringList{"2"});
    Transmit();
    const QString sendLog = form->SendMemo()->toPlainText();
    EXPECT_TRUE(sendLog.contains("Transmission abort.")) << qPrintable(sendLog);
    // Nobody stopped it; the last line says what the module holds.
    EXPECT_FALSE(sendLog.contains("User about!")) << qPrintable(sendLog);
    EXPECT_TRUE(sendLog.endsWith("All transmissions are finished.\nThe module keeps its previous "
                                 "configuration."))
        << qPrintable(sendLog);
    const moduleio::TTransmitOutcome* outcome = form->TransmissionOutcome();
    ASSERT_NE(outcome, nullptr);
    EXPECT_FALSE(outcome->fSucceeded);
    EXPECT_EQ(outcome->eEnd, moduleio::TWorkflowEnd::NoAnswer);
    EXPECT_EQ(outcome->eHolds, TModuleHolds::Previous);
    EXPECT_EQ(outcome->nModulNO, 2);
    EXPECT_TRUE(Enabled(bkBack));
    EXPECT_TRUE(Enabled(bkNext));
    EXPECT_FALSE(Enabled(bkCancel));
    EXPECT_TRUE(form->TransmitMenuItem()->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The progress bar stays where it failed, in its error state.
    QProgressBar* progress = form->SendProgress();
    EXPECT_FALSE(progress->isHidden());
    EXPECT_LT(progress->value(), 100);
    EXPECT_TRUE(progress->text().startsWith("Failed")) << qPrintable(progress->text());
    EXPECT_EQ(progress->palette().color(QPalette::Highlight), QColor(0xC0, 0x10, 0x10));

    // The finish page says it failed, and what the module holds in the
    // transmission's own words.
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpFinish);
    EXPECT_EQ(form->PageFinish()->Title(), "Configuration NOT transmitted");
    EXPECT_EQ(form->PageFinish()->Caption(), "10. Configuration NOT transmitted");
    EXPECT_EQ(form->PageFinish()->SubTitle(),
              "The configuration was not transmitted to the Thermocouple module.");
    QString holds;
    for (const QString& line : sendLog.split('\n'))
        if (line.startsWith("The module "))
            holds = line;
    ASSERT_FALSE(holds.isEmpty()) << qPrintable(sendLog);
    const QString finish = form->lbFinishText()->text();
    EXPECT_TRUE(finish.startsWith(QString(kFailed) +
                                  "\n\nModule: RAVIK-Riridurozovu1 CAN, module no. 2 (target ID "
                                  "0x0602).\n\n" +
                                  holds + "\n\n\n"))
        << qPrintable(finish);
    EXPECT_FALSE(form->btnLiveValues()->isVisible());
    auto* picture = form->findChild<QLabel*>("imgFinish");
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->pixmap().toImage(), TMainForm::WizardPicture().toImage());
    // Back lands on the list to try again.
    Click(bkBack);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpDetect);
    EXPECT_TRUE(Enabled(bkNext));
}

// F5 detects again and keeps the module selected when it answers again.
TEST_F(DevicePages, DetectingAgainKeepsTheSelectedModule) {
    StartSim({"--modules", "1,2,5"});
    MakeForm();
    WalkToCan();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    Detect();
    ASSERT_EQ(Rows(1), (QStringList{"1", "2", "5"}));
    SelectModule("5");
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_FALSE(Enabled(bkBack));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(bkBack); }, kDetectWaitMs))
        << qPrintable(form->DetectMemo()->toPlainText());
    ASSERT_EQ(Rows(1), (QStringList{"1", "2", "5"}));
    const QList<QTreeWidgetItem*> selected = form->lvDetectedNodes()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->text(1), "5");
    EXPECT_TRUE(Enabled(bkNext));
}

// Ctrl+T belongs to the transmission log's pop-up menu: it transmits again
// on the transmission page only, never from the finish or welcome page. The
// result on the finish page reaches a screen reader with its text.
TEST_F(DevicePages, CtrlTTransmitsOnlyOnTheTransmissionPage) {
    StartSim({"--modules", "2"});
    MakeForm();
    WalkToCan();
    Click(bkNext);
    Detect();
    ASSERT_EQ(Rows(1), QStringList{"2"});
    Transmit();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpFinish);
    const QString result = form->lbFinishText()->text();
    ASSERT_TRUE(result.startsWith(kSucceeded)) << qPrintable(result);
    EXPECT_TRUE(Heard(form->lbFinishText()).contains(kSucceeded))
        << qPrintable(Heard(form->lbFinishText()));

    form->SendMemo()->appendPlainText("marker");
    for (const auto page : {wizard::wpFinish, wizard::wpWelcome}) {
        SCOPED_TRACE(page);
        if (page == wizard::wpWelcome)
            Click(bkStart);
        ASSERT_EQ(form->ActivePageIndex(), page);
        QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
        QTest::qWait(100);
        EXPECT_NE(gModuleIO->Status(), mxcsTransmit);
        EXPECT_TRUE(form->SendMemo()->toPlainText().endsWith("marker"));
        EXPECT_EQ(form->lbFinishText()->text(), result);
    }
    EXPECT_TRUE(messages.empty());
}

// --- Version rules ------------------------------------------------------------------------

TEST_F(DevicePages, ExtendedIdentifierNeedsMurixTwo) {
    StartSim({"--modules", "3", "--protocol", "1.5"});
    MakeForm();
    WalkToCan([this] { TypeInto(0, TChannelTableModel::colCanID, "$18FF0000"); });
    ASSERT_TRUE(gSymbolsObject->UseExtendedSymbols());
    Click(bkNext);
    Detect();
    ASSERT_EQ(Rows(5), QStringList{"1.5"});
    EXPECT_FALSE(form->DetectBottomPanel()->isHidden());
    EXPECT_EQ(form->lbError()->text(), Shown(moduleio::kExtendedIdsNeedMurix2));
    EXPECT_FALSE(Enabled(bkNext));
    EXPECT_TRUE(Enabled(bkBack) && Enabled(bkCancel));

    // Ctrl+T says the same and sends nothing.
    form->TransmitMenuItemClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].sText, moduleio::kExtendedIdsNeedMurix2);
    EXPECT_EQ(messages[0].eIcon, wizard::TMessageIcon::Error);
    EXPECT_EQ(gModuleIO->Status(), mxcsIdle);
    EXPECT_FALSE(sim.Output().contains("clear configuration"));
}

TEST_F(DevicePages, CustomTargetBitRateNeedsFirmwareOneThree) {
    StartSim({"--modules", "4", "--firmware", "1.2"});
    MakeForm();
    WalkToCan();
    Click(bkNext);
    ClickTarget("Custom");
    EXPECT_TRUE(form->eBaudrateVal()->isEnabled());
    form->eBaudrateVal()->selectAll();
    QTest::keyClicks(form->eBaudrateVal(), "7F7F");
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x7F7F);
    ASSERT_TRUE(gSymbolsObject->UseCustomBitrate());
    Detect();
    ASSERT_EQ(Rows(3), QStringList{"1.2"});
    EXPECT_FALSE(form->DetectBottomPanel()->isHidden());
    EXPECT_EQ(form->lbError()->text(), Shown(moduleio::kCustomBitrateNeedsFirmware13));
    EXPECT_FALSE(Enabled(bkNext));
    EXPECT_TRUE(messages.empty());
}

TEST_F(DevicePages, AValueTheModuleCannotTakeSendsNothingAndFreesTheButtons) {
    StartSim({"--modules", "1"});
    MakeForm();
    // The grid refuses such a value where it is typed; a loaded file can
    // still carry one.
    WalkToCan([] { gSymbolsObject->Symbol(0).nCanID = -1; });
    ASSERT_EQ(gSymbolsObject->Symbol(0).nCanID, -1);
    Click(bkNext);
    Detect();
    ASSERT_TRUE(Enabled(bkNext));
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpDetect);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].sText.contains("Channel 1A (\"Temperature1A\"), message "
                                           "\"Temperature1\": the CAN identifier -1 does not fit"))
        << qPrintable(messages[0].sText);
    EXPECT_EQ(messages[0].eIcon, wizard::TMessageIcon::Error);
    // Nothing is left busy: the user can fix the identifier and try again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(form->TransmitMenuItem()->isEnabled()); // as before: nothing was sent yet
    EXPECT_TRUE(Enabled(bkBack) && Enabled(bkNext) && Enabled(bkCancel));
    Wizard()->SetPageIndex(wizard::wpSend);
    EXPECT_TRUE(Enabled(bkBack) && Enabled(bkNext) && Enabled(bkCancel));
    EXPECT_EQ(gModuleIO->Status(), mxcsIdle);
    QTest::qWait(300);
    EXPECT_FALSE(sim.Output().contains("clear configuration"));
}

TEST_F(DevicePages, NoModuleAnswering) {
    MakeForm();
    WalkToCan();
    Click(bkNext);
    Detect();
    EXPECT_EQ(form->lvDetectedNodes()->topLevelItemCount(), 0);
    const QString log = form->DetectMemo()->toPlainText();
    EXPECT_TRUE(log.startsWith(
        "Detecting Thermocouple modules...\nDetecting of Thermocouple modules failed!\n"
        "No Thermocouple modules found!\n"))
        << qPrintable(log);
    // What to check before pressing F5 again.
    for (const char* hint : {"cable", "termination", "bit rate", "power"})
        EXPECT_TRUE(log.contains(hint)) << hint;
    EXPECT_FALSE(Enabled(bkNext));
    EXPECT_TRUE(Enabled(bkBack) && Enabled(bkCancel));
    EXPECT_TRUE(form->DetectMenuItem()->isEnabled());

    // F5 acts only on the detection page, and not while a detection runs.
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_EQ(gModuleIO->Status(), mxcsDetect);
    EXPECT_FALSE(Enabled(bkBack));
    form->DetectMemo()->appendPlainText("marker");
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_TRUE(form->DetectMemo()->toPlainText().endsWith("marker"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(bkBack); }, kDetectWaitMs));
    Click(bkBack);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_EQ(gModuleIO->Status(), mxcsIdle);
}

// --- Target bit rate ----------------------------------------------------------------------

TEST_F(DevicePages, TypedTargetBitRates) {
    MakeForm();
    WalkToCan();
    Click(bkNext);
    ClickTarget("Custom");
    // The custom entry carries 0 until a value is typed; the module can't
    // run at that code, so the target keeps the bus bit rate and Next waits.
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x001C);
    EXPECT_TRUE(form->eBaudrateVal()->hasFocus());
    EXPECT_EQ(form->eBaudrateVal()->text(), "0000");
    EXPECT_FALSE(form->BaudrateBottomPanel()->isHidden());
    EXPECT_EQ(form->lbHint()->text(),
              "Please make sure that you write down the target Bitrate you have entered here.\n"
              "e.g. on the RAVIK - Riridurozovu1 device.");
    EXPECT_FALSE(Enabled(bkNext));

    const struct {
        const char* typed;
        uint16_t target;
        bool custom;
        const char* message;
    } cases[] = {
        {"7F7F", 0x7F7F, true, nullptr},
        {"1c", 0x001C, false, nullptr},
        // "1234" is kept when the fifth digit is refused.
        {"12345", 0x1234, true, "Please enter a valid hexadecimal value from 0 to FFFF"},
        {"G", 0x1234, true, "Please enter a valid hexadecimal value"},
        {"0123", 0x0123, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        form->eBaudrateVal()->selectAll();
        QTest::keyClicks(form->eBaudrateVal(), c.typed);
        EXPECT_EQ(gSymbolsObject->TargetBitrate(), c.target);
        EXPECT_EQ(gSymbolsObject->UseCustomBitrate(), c.custom);
        // Next never sends a code other than the one shown.
        EXPECT_EQ(Enabled(bkNext), c.message == nullptr);
        if (c.message) {
            // The message comes once, for the character that made the text wrong.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].sText, c.message);
            EXPECT_EQ(form->eBaudrateVal()->selectedText(), form->eBaudrateVal()->text());
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    EXPECT_EQ(form->lSelectedBaudrate()->text(), "500 kBit/s"); // 0x0123: 8 quanta, prescaler 2
    EXPECT_TRUE(Enabled(bkNext));

    // A standard rate turns the edit off again.
    ClickTarget("125 kBit/s");
    EXPECT_FALSE(form->eBaudrateVal()->isEnabled());
    EXPECT_EQ(form->eBaudrateVal()->text(), "031C");
    EXPECT_TRUE(form->BaudrateBottomPanel()->isHidden());
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x031C);
}

// A bus timing typed on the CAN page that is no code 0..FFFF stops Next there:
// "10014" never connects at 0x0014.
TEST_F(DevicePages, CanPageRefusesABusTimingAboveFFFF) {
    MakeForm();
    WalkToCan();
    ChooseHardware(0, "Custom");
    TConnectFrame* frame = form->ConnectFrame();
    frame->eBaudrateVal()->setText("10014");
    messages.clear();
    Click(bkNext);
    EXPECT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_FALSE(gCanClient->IsConnected());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].sText, "Please enter a valid hexadecimal value from 0 to FFFF");

    frame->eBaudrateVal()->setText("001C");
    messages.clear();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(gCanClient->HwBaud(), 0x001C);
}

// Bus timings the module's controller can't run (above 1 MBit/s, or segment
// lengths outside the bit-timing rules) are refused with a message on the
// page, stay out of the configuration and keep Next disabled.
TEST_F(DevicePages, TargetBusTimingsTheModuleCannotRunKeepNextDisabled) {
    MakeForm();
    WalkToCan();
    Click(bkNext);
    auto* error = form->findChild<QLabel*>("lbBitrateError");
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    ClickTarget("Custom");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("2.6667 MBit/s")) << qPrintable(error->text());

    const struct {
        const char* typed;
        bool runs;
    } cases[] = {
        {"0000", false}, // 2.6667 MBit/s
        {"0100", false}, // 1.3333 MBit/s
        {"030F", false}, // phase segment 2 of one time quantum
        {"C31C", false}, // jump width of 4 quanta, phase segment 2 of 2
        {"4730", false}, // jump width of 2 quanta, time segment 1 of 1
        {"4914", true},  // 100 kBit/s
        {"7F7F", true},  // 5 kBit/s, the slowest
        {"0014", true},  // 1 MBit/s, the fastest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form->eBaudrateVal()->selectAll();
        QTest::keyClicks(form->eBaudrateVal(), c.typed);
        const auto code = static_cast<uint16_t>(QString(c.typed).toUInt(nullptr, 16));
        EXPECT_EQ(Enabled(bkNext), c.runs);
        EXPECT_EQ(error->isVisible(), !c.runs);
        EXPECT_EQ(gSymbolsObject->TargetBitrate() == code, c.runs);
    }
    EXPECT_TRUE(messages.empty()) << "typing shows no message boxes";

    // Back to a refused code, then a standard rate: the message goes.
    form->eBaudrateVal()->selectAll();
    QTest::keyClicks(form->eBaudrateVal(), "0000");
    ClickTarget("250 kBit/s");
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(Enabled(bkNext));
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x011C);
}

// The labels that show a value keep it in what assistive technology reads.
TEST_F(DevicePages, ValueLabelsReachAssistiveTechnology) {
    MakeForm();
    EXPECT_TRUE(Heard(form->lbVersion2()).contains("1.27.2.002"))
        << qPrintable(Heard(form->lbVersion2()));
    WalkToCan();
    Click(bkNext);
    EXPECT_TRUE(Heard(form->lSelectedBaudrate()).contains("500 kBit/s"))
        << qPrintable(Heard(form->lSelectedBaudrate()));
    ClickTarget("250 kBit/s");
    EXPECT_TRUE(Heard(form->lSelectedBaudrate()).contains("250 kBit/s"));
    ClickTarget("Custom");
    auto* error = form->findChild<QLabel*>("lbBitrateError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(Heard(error).contains("2.6667 MBit/s")) << qPrintable(Heard(error));
}

// Each column of the detection list keeps its own minimum width, the
// stretching "Module Type" column too.
TEST_F(DevicePages, DetectionListColumnsKeepTheirMinimumWidths) {
    MakeForm();
    Wizard()->SetPageIndex(wizard::wpDetect);
    QHeaderView* header = form->lvDetectedNodes()->header();
    ASSERT_TRUE(header->isVisible());
    const int minimums[] = {75, 65, 60, 50, 0, 85};
    for (int column : {1, 2, 3, 5}) {
        SCOPED_TRACE(column);
        header->resizeSection(column, 5);
        EXPECT_EQ(header->sectionSize(column), minimums[column]);
    }
    header->resizeSection(5, 5000);
    QApplication::processEvents();
    EXPECT_GE(header->sectionSize(0), 75);
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) +
                  header->sectionSize(3) + header->sectionSize(5),
              header->width());
}

// --- The CAN page inside the form ---------------------------------------------------------

TEST_F(DevicePages, CanPageShowsInstalledFamiliesAndOccupiedHardware) {
    testenv::createKey(can::serviceKey("tarvo_dng"));
    testenv::Peer holder({"hold", "PeerNet", "1", "0x0123"});
    ASSERT_EQ(holder.readLine(10000).rfind("READY", 0), 0u);
    MakeForm();
    WalkToCan();
    TConnectFrame* frame = form->ConnectFrame();
    QStringList tabs;
    for (int i = 0; i < frame->DeviceTabControl()->count(); ++i)
        tabs << frame->DeviceTabControl()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Orvican", "Dongle"}));

    // Hardware 1 runs for the other program at 0x0123.
    EXPECT_EQ(frame->HwHandle(), 1);
    EXPECT_TRUE(frame->HardwareOccupied());
    EXPECT_TRUE(frame->WarningPanel()->isVisible());
    EXPECT_FALSE(frame->cbBaudrate()->isEnabled());
    EXPECT_EQ(frame->cbBaudrate()->currentText(), "Custom");
    EXPECT_EQ(frame->eBaudrateVal()->text(), "0123");
    EXPECT_TRUE(Enabled(bkNext));

    // Next joins that net; the target list starts from its bit rate.
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpBaudrate);
    EXPECT_TRUE(gCanClient->IsConnected());
    EXPECT_EQ(gCanClient->GetNetClientCount(gCanClient->NetHandle()), 2);
    EXPECT_EQ(form->lbBaudrate()->currentItem()->text(), "Custom");
    EXPECT_EQ(form->lbBaudrate()->currentItem()->data(Qt::UserRole).toInt(), 0x0123);
    EXPECT_TRUE(form->eBaudrateVal()->isEnabled());
    EXPECT_EQ(form->eBaudrateVal()->text(), "0123");
    EXPECT_EQ(gSymbolsObject->TargetBitrate(), 0x0123);
    EXPECT_TRUE(gSymbolsObject->UseCustomBitrate());

    // Back disconnects; the frame selects the same hardware again.
    Click(bkBack);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpCAN);
    EXPECT_FALSE(gCanClient->IsConnected());
    EXPECT_EQ(frame->HwHandle(), 1);
    EXPECT_TRUE(messages.empty());
}

// --- Keyboard and assistive technology ----------------------------------------------------

TEST_F(DevicePages, ControlsAreNamedAndReachable) {
    MakeForm();
    const std::vector<QWidget*> named = {form->ConnectFrame()->HwListBox(),
                                         form->ConnectFrame()->cbBaudrate(),
                                         form->ConnectFrame()->eBaudrateVal(),
                                         form->lbBaudrate(),
                                         form->eBaudrateVal(),
                                         form->lvDetectedNodes(),
                                         form->DetectMemo(),
                                         form->SendMemo(),
                                         form->SendProgress()};
    for (QWidget* w : named)
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    QStringList columns;
    for (int c = 0; c < form->lvDetectedNodes()->columnCount(); ++c)
        columns << form->lvDetectedNodes()->headerItem()->text(c);
    EXPECT_EQ(columns, (QStringList{"Module Type", "Module No.", "Target ID", "Version", "Date",
                                    "MURIX Version"}));
    EXPECT_TRUE(form->lvDetectedNodes()->isColumnHidden(4));

    // Tab order: the target list, then the value edit; the module list, then its log.
    form->eBaudrateVal()->setEnabled(true);
    auto next = [](QWidget* w) {
        QWidget* n = w->nextInFocusChain();
        while (n && !(n->focusPolicy() & Qt::TabFocus))
            n = n->nextInFocusChain();
        return n;
    };
    EXPECT_EQ(next(form->lbBaudrate()), form->eBaudrateVal());
    EXPECT_EQ(next(form->lvDetectedNodes()), form->DetectMemo());

    // Alt+T on the bit-rate page goes to the value edit, Alt+R to the list.
    WalkToCan();
    Click(bkNext);
    ClickTarget("Custom");
    form->lbBaudrate()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->eBaudrateVal()->hasFocus(); }, 10000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->lbBaudrate()->hasFocus(); }, 10000));
}

} // namespace

// --- Live values ---------------------------------------------------------------------------

QString Cell(LiveValuesWindow* window, int row, int column) {
    return window->Table()->item(row, column)->text();
}

TEST_F(DevicePages, LiveValuesAfterTheTransmissionChangeAndMarkAStoppedMessage) {
    // Temperature2 (3A..4B) stops 4 s after the configuration arrived.
    StartSim({"--modules", "2", "--stop-message", "0x101:4000"});
    MakeForm();
    WalkToCan();
    ChooseHardware(0, "500 kBit/s");
    Click(bkNext);
    Detect();
    EXPECT_FALSE(form->btnLiveValues()->isVisible());
    Transmit();
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpFinish);
    ASSERT_TRUE(form->btnLiveValues()->isVisible());
    QTest::mouseClick(form->btnLiveValues(), Qt::LeftButton);
    LiveValuesWindow* live = form->LiveValues();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->Connected()) << qPrintable(live->Status()->text());
    ASSERT_EQ(live->Table()->rowCount(), 12);

    // Values arrive and move with the simulated temperatures.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Cell(live, 0, LiveValuesWindow::colValue).isEmpty(); }, 5000));
    QStringList first;
    for (int row = 0; row < 12; ++row)
        first << Cell(live, row, LiveValuesWindow::colValue);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < 12; ++row)
                if (Cell(live, row, LiveValuesWindow::colValue) != first[row])
                    return true;
            return false;
        },
        15000))
        << qPrintable(first.join(' '));
    EXPECT_EQ(Cell(live, 0, LiveValuesWindow::colState), "ok");

    // The stopped message's channels are marked; the others are not.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Cell(live, 4, LiveValuesWindow::colState) == "silent"; }, 10000));
    for (int row = 4; row < 8; ++row)
        EXPECT_EQ(Cell(live, row, LiveValuesWindow::colState), "silent") << row;
    for (int row : {0, 3, 8, 11})
        EXPECT_EQ(Cell(live, row, LiveValuesWindow::colState), "ok") << row;
    EXPECT_NE(Cell(live, 4, LiveValuesWindow::colAge), "-");

    // Paused, the plot stands still; the table, the ages and the frames go on.
    live->SetPaused(true);
    EXPECT_TRUE(live->Chart()->title().contains("paused")) << qPrintable(live->Chart()->title());
    // The stopped channel's age grows while the plot is held.
    const QString age = Cell(live, 4, LiveValuesWindow::colAge);
    const uint64_t frames = live->FramesRead();
    const QList<QPointF> plotted = live->Curve(0)->points();
    const double axisEnd = live->TimeAxis()->max();
    ASSERT_FALSE(plotted.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Cell(live, 4, LiveValuesWindow::colAge) != age && live->FramesRead() > frames;
        },
        10000));
    EXPECT_NE(Cell(live, 4, LiveValuesWindow::colAge), age);
    EXPECT_GT(live->FramesRead(), frames);
    EXPECT_EQ(live->Curve(0)->points(), plotted);
    EXPECT_EQ(live->TimeAxis()->max(), axisEnd);
    live->SetPaused(false);
    EXPECT_NE(live->Curve(0)->points(), plotted);
    EXPECT_TRUE(live->Chart()->title().isEmpty());

    const QString csv = Path("live.csv");
    QString error;
    ASSERT_TRUE(live->ExportCsv(csv, live::CsvForm::Long, error)) << qPrintable(error);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 12);
    EXPECT_EQ(lines[0], "time_s,channel,signal,value,unit,time");
    EXPECT_TRUE(lines[1].contains(",Temperature")) << qPrintable(lines[1]);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DevicePages, CtrlLOpensLiveValuesForTheOpenConfigurationWithoutATransmission) {
    MakeForm();
    Click(bkNext);
    Click(bkNext);
    ASSERT_EQ(form->ActivePageIndex(), wizard::wpTemp);
    gSymbolsObject->Variable(0, 3).fEnabled = false; // 2B off
    gSymbolsObject->Symbol(2).fRTR = true;           // reference temperatures carry no data
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    LiveValuesWindow* live = form->LiveValues();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->isVisible());
    EXPECT_FALSE(live->Connected()); // the wizard has no connection yet: the user picks one
    ASSERT_EQ(live->Table()->rowCount(), 11);
    EXPECT_EQ(Cell(live, 3, LiveValuesWindow::colChannel), "3A");
    EXPECT_EQ(Cell(live, 3, LiveValuesWindow::colState), "waiting");
    ASSERT_TRUE(live->Connect()) << qPrintable(live->Status()->text());
    EXPECT_TRUE(live->Status()->text().startsWith("Listening"))
        << qPrintable(live->Status()->text());
    // No module configured on this bus: after three cycle times every channel is silent.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Cell(live, 0, LiveValuesWindow::colState) == "silent"; }, 5000));
    EXPECT_EQ(Cell(live, 7, LiveValuesWindow::colState), "no data");
    EXPECT_EQ(Cell(live, 10, LiveValuesWindow::colState), "no data");
    live->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->LiveValues() == nullptr; }, 10000));
}
