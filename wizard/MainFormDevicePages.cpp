// The CAN connection, target bit-rate, detection, transmission and finish
// pages: the hardware selection frame, the module's own bit rate, and the
// work of the I/O object on the bus with its logs and result.

#include "BusStateWatch.h"
#include "BusTimingText.h"
#include "TConnectFrame.h"
#include "TTARVOClient.h"
#include "common/CheckedNarrow.h"
#include "common/HexCode.h"
#include "components/TorviEdit.h"
#include "components/TorviListBox.h"
#include "components/TorviPanel.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardPage.h"
#include "config/SymbolsObject.h"
#include "moduleio/MURIXIO.h"
#include "moduleio/ModuleChecks.h"
#include "moduleio/TransmitWorkflow.h"
#include "wizard/Globals.h"
#include "wizard/HeaderMinimumWidths.h"
#include "wizard/LabelText.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"
#include "wizard/TargetBusTiming.h"
#include "wizard/TransmissionOutcome.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <exception>

namespace {

const char* const kNoCanDrivers = "There are no CAN drivers. Please install the driver.";
// The reminder shown below the bit-rate list while the Custom row is selected. CreateConnectFrame
// passes it through Displayed, which removes its "\r" before it reaches the label.
const char* const kHintText = "Please make sure that you write down the target Bitrate you have "
                              "entered here.\r\ne.g. on the RAVIK - Riridurozovu1 device.";
// Text of the list's last row. lbBaudrateClick recognises the custom row by comparing item text
// with this constant, so the row text and the constant must stay equal.
const char* const kCustom = "Custom";
const char* const kInvalidHex = "Please enter a valid hexadecimal value";
// Given for ParseHexCode16's OutOfRange error. Any other parse error gets kInvalidHex.
// ConnectHardware also shows this text when the frame reports that its bus timing was not typed.
const char* const kHexOutOfRange = "Please enter a valid hexadecimal value from 0 to FFFF";
// Appended to the detection log after the failure lines, but only when no module answered a
// detection.
const char* const kNoModulesHint =
    "Please check the CAN cable and its termination (120 Ohm at both ends of the bus), that the "
    "bit rate chosen on '6. CAN Connection' is the bit rate of the modules' bus, and that the "
    "modules are powered. Then press F5 to detect again.";
// First text of DetectInfo under the detection log. Nothing in these pages changes it later.
const char* const kDetectHint = "Hint: Press F5 to detect modules.";

// The module's standard bit rates in list order; the module has a code for each.
constexpr std::array<uint16_t, 12> kTargetBitrates = {
    0x0014, 0x001C, 0x011C, 0x031C, 0x432F, 0xC34E, 0x4B14, 0x472F, 0x1414, 0x1D14, 0x532F, 0x672F};

// Item data role that holds each bit-rate row's bus timing code. The Custom row holds 0, or the
// connection's code when PrepareBitratePage finds that the code is not one of the twelve standard
// ones.
constexpr int kValueRole = Qt::UserRole;
const QColor kCream(255, 251, 214);

// Column indices of the detected-module list, in the order of the header labels set in
// BuildDetectPage. ncDate is filled for each row but its column is hidden.
enum TNodeColumn { ncModulType, ncModulNO, ncTargetID, ncVersion, ncDate, ncMURIXVersion };

// Four upper-case hex digits with leading zeros. For example, 0x1C gives "001C" and 0x432F gives
// "432F". This fills the bus timing edit.
QString HexWord(uint16_t Value) {
    return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper();
}

// Linear search of the twelve standard codes. PrepareBitratePage uses a miss to decide that the
// connection's code belongs in the Custom row.
bool IsTargetBitrate(uint16_t Value) {
    for (uint16_t v : kTargetBitrates)
        if (v == Value)
            return true;
    return false;
}

// QLabel breaks lines at "\n"; the texts keep their "\r\n" line ends.
QString Displayed(const QString& Text) {
    // Only carriage returns are removed, so "a\r\nb" becomes "a\nb" and the line breaks survive.
    QString shown = Text;
    shown.remove(QLatin1Char('\r'));
    return shown;
}

// The cream panel with a picture and a word-wrapped text of the bit-rate and
// detection pages.
TorviPanel* NoticePanel(QWidget* Parent, QStyle::StandardPixmap Picture, const QString& Name,
                        QLabel*& Text) {
    // The panel gets no layout slot here; the caller adds it. The label comes back through Text so
    // the caller can name it and fill it.
    auto* panel = new TorviPanel(Parent);
    panel->setObjectName(Name);
    panel->SetViewStyle(vsXP);
    panel->SetBevelOuter(bvNone);
    panel->SetBorderStyle(bsSingle);
    panel->SetBorderWidth(3);
    panel->SetColor(kCream);
    auto* image = new QLabel(panel);
    // The icon is taken from Parent's style at 32 by 32 pixels.
    image->setPixmap(Parent->style()->standardIcon(Picture).pixmap(32, 32));
    Text = new QLabel(panel);
    Text->setWordWrap(true);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(image, 0, Qt::AlignVCenter);
    // A stretch of 1 gives the text all width left over beside the icon, so long messages wrap
    // instead of widening the page.
    row->addWidget(Text, 1);
    return panel;
}

// A read-only log that mouse and keyboard can still select in, so its lines can be copied.
QPlainTextEdit* LogMemo(QWidget* Parent, const QString& Name, const QString& AccessibleName) {
    auto* memo = new QPlainTextEdit(Parent);
    memo->setObjectName(Name);
    memo->setReadOnly(true);
    memo->setAccessibleName(AccessibleName);
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return memo;
}

} // namespace

// --- Building ----------------------------------------------------------------------------

void TMainForm::BuildCanPage(TorviWizardPage* Page) {
    // The hardware selection frame is placed here at start-up (CreateConnectFrame).
    auto* layout = new QVBoxLayout(Page);
    // The page needs its layout before start-up. CreateConnectFrame adds the frame through
    // PageCAN()->layout().
    layout->setContentsMargins(8, 8, 8, 8);
}

void TMainForm::BuildBaudratePage(TorviWizardPage* Page) {
    // Builds the standard-rate list with a Custom row, the reminder and refusal panels, and the
    // hex edit with the selected-rate label. PrepareBitratePage refills the list each time the
    // page is entered.
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(6);

    auto* listLabel = new QLabel(QStringLiteral("Target bit &rate:"), Page);
    m_lbBaudrate = new TorviListBox(Page);
    m_lbBaudrate->setObjectName(QStringLiteral("lbBaudrate"));
    m_lbBaudrate->SetViewStyle(vsXP);
    m_lbBaudrate->SetItemHeight(13);
    m_lbBaudrate->setAccessibleName(QStringLiteral("Target bit rate"));
    listLabel->setBuddy(m_lbBaudrate);
    for (uint16_t value : kTargetBitrates) {
        auto* item = new QListWidgetItem(can::BitRateText(value), m_lbBaudrate);
        item->setData(kValueRole, value);
    }
    (new QListWidgetItem(QString::fromLatin1(kCustom), m_lbBaudrate))->setData(kValueRole, 0);
    layout->addWidget(listLabel);
    layout->addWidget(m_lbBaudrate, 1);

    m_BaudrateBottomPanel = new QWidget(Page);
    m_BaudrateBottomPanel->setObjectName(QStringLiteral("BaudrateBottomPanel"));
    m_BaudrateBottomPanel->setFixedHeight(54);
    auto* bottom = new QVBoxLayout(m_BaudrateBottomPanel);
    bottom->setContentsMargins(0, 2, 0, 2);
    m_BaudrateHintPanel = NoticePanel(m_BaudrateBottomPanel, QStyle::SP_MessageBoxInformation,
                                      QStringLiteral("BaudrateHintPanel"), m_lbHint);
    m_lbHint->setObjectName(QStringLiteral("lbHint"));
    m_BaudrateHintPanel->setAccessibleName(QStringLiteral("Reminder"));
    bottom->addWidget(m_BaudrateHintPanel);
    // Hidden until lbBaudrateClick selects the Custom row.
    m_BaudrateBottomPanel->hide();
    layout->addWidget(m_BaudrateBottomPanel);

    // Why a typed bus timing is refused; shown only then.
    m_BitrateErrorPanel = NoticePanel(Page, QStyle::SP_MessageBoxCritical,
                                      QStringLiteral("BitrateErrorPanel"), m_lbBitrateError);
    m_lbBitrateError->setObjectName(QStringLiteral("lbBitrateError"));
    // Shown only by ApplyTargetBitrate, and only while TargetBusTimingProblem returns a non-empty
    // reason.
    m_BitrateErrorPanel->hide();
    layout->addWidget(m_BitrateErrorPanel);

    m_UserBitratePanel = new QWidget(Page);
    m_UserBitratePanel->setObjectName(QStringLiteral("UserBitratePanel"));
    m_UserBitratePanel->setFixedHeight(38);
    auto* user = new QHBoxLayout(m_UserBitratePanel);
    user->setContentsMargins(0, 0, 0, 0);
    auto* valueLabel =
        new QLabel(QStringLiteral("Bus &timing register value (Hex):"), m_UserBitratePanel);
    m_eBaudrateVal = new TorviEdit(m_UserBitratePanel);
    m_eBaudrateVal->setObjectName(QStringLiteral("eBaudrateVal"));
    m_eBaudrateVal->setAccessibleName(QStringLiteral("Bus timing register value (Hex)"));
    m_eBaudrateVal->setFixedWidth(64);
    // These defaults are set before the textChanged connection below exists, so building the page
    // does not run eBaudrateValChange. The edit becomes enabled only while the Custom row is
    // selected.
    m_eBaudrateVal->SetAsString(QStringLiteral("0014"));
    m_eBaudrateVal->setEnabled(false);
    valueLabel->setBuddy(m_eBaudrateVal);
    auto* selectedLabel = new QLabel(QStringLiteral("Selected Bit rate:"), m_UserBitratePanel);
    m_lSelectedBaudrate = new QLabel(m_UserBitratePanel);
    m_lSelectedBaudrate->setObjectName(QStringLiteral("lSelectedBaudrate"));
    wizard::ShowLabelText(m_lSelectedBaudrate, QStringLiteral("Selected bit rate"),
                          QStringLiteral("None"));
    QFont bold = m_lSelectedBaudrate->font();
    bold.setBold(true);
    m_lSelectedBaudrate->setFont(bold);
    selectedLabel->setBuddy(m_lSelectedBaudrate);
    user->addWidget(valueLabel);
    user->addWidget(m_eBaudrateVal);
    user->addSpacing(24);
    user->addWidget(selectedLabel);
    user->addWidget(m_lSelectedBaudrate, 1);
    layout->addWidget(m_UserBitratePanel);

    // A click re-applies the row even when it is already current, which currentRowChanged alone
    // would not report.
    connect(m_lbBaudrate, &QListWidget::itemClicked, this, [this] { lbBaudrateClick(); });
    // currentRowChanged also fires while PrepareBitratePage clears and refills the list.
    // m_fFillingBaudrates suppresses it there, so the program's own fill does not run the click
    // logic row by row.
    connect(m_lbBaudrate, &QListWidget::currentRowChanged, this, [this] {
        if (!m_fFillingBaudrates)
            lbBaudrateClick();
    });
    // Every text change runs eBaudrateValChange, including the setText calls of lbBaudrateClick
    // and PrepareBitratePage. Programmatic values therefore pass through the same check as typed
    // ones.
    connect(m_eBaudrateVal, &QLineEdit::textChanged, this, [this] { eBaudrateValChange(); });
}

void TMainForm::BuildDetectPage(TorviWizardPage* Page) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(6);

    auto* listLabel = new QLabel(QStringLiteral("Detected &modules:"), Page);
    m_lvDetectedNodes = new QTreeWidget(Page);
    m_lvDetectedNodes->setObjectName(QStringLiteral("lvDetectedNodes"));
    m_lvDetectedNodes->setAccessibleName(QStringLiteral("Detected modules"));
    listLabel->setBuddy(m_lvDetectedNodes);
    m_lvDetectedNodes->setRootIsDecorated(false);
    m_lvDetectedNodes->setItemsExpandable(false);
    m_lvDetectedNodes->setUniformRowHeights(true);
    m_lvDetectedNodes->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvDetectedNodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvDetectedNodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvDetectedNodes->setAllColumnsShowFocus(true);
    m_lvDetectedNodes->setHeaderLabels({QStringLiteral("Module Type"), QStringLiteral("Module No."),
                                        QStringLiteral("Target ID"), QStringLiteral("Version"),
                                        QStringLiteral("Date"), QStringLiteral("MURIX Version")});
    QHeaderView* header = m_lvDetectedNodes->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    new THeaderMinimumWidths(header, {75, 65, 60, 50, 0, 85}, ncModulType);
    header->resizeSection(ncModulNO, 80);
    header->resizeSection(ncTargetID, 80);
    header->resizeSection(ncVersion, 90);
    header->resizeSection(ncMURIXVersion, 95);
    // WMAddDetectedNode still writes the date into each row; only its column stays out of sight.
    m_lvDetectedNodes->setColumnHidden(ncDate, true);
    // A right click opens the detection popup at the clicked point, mapped from viewport
    // coordinates to screen coordinates.
    m_lvDetectedNodes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lvDetectedNodes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) {
                m_DetectPopup->popup(m_lvDetectedNodes->viewport()->mapToGlobal(At));
            });
    // Each selection change re-runs the module check that gates Next, but
    // lvDetectedNodesSelectItem ignores changes while the I/O object is not idle.
    connect(m_lvDetectedNodes, &QTreeWidget::itemSelectionChanged, this,
            [this] { lvDetectedNodesSelectItem(); });

    m_DetectMemo = LogMemo(Page, QStringLiteral("DetectMemo"), QStringLiteral("Detection log"));
    auto* splitter = new QSplitter(Qt::Vertical, Page);
    splitter->setObjectName(QStringLiteral("DetectSplitter"));
    // Neither pane can be collapsed, and extra height is shared between list and log in the ratio
    // 3 to 2.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_lvDetectedNodes);
    splitter->addWidget(m_DetectMemo);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(listLabel);
    layout->addWidget(splitter, 1);

    m_DetectInfo = new QLabel(QString::fromLatin1(kDetectHint), Page);
    m_DetectInfo->setObjectName(QStringLiteral("DetectInfo"));
    layout->addWidget(m_DetectInfo);

    m_DetectBottomPanel = new QWidget(Page);
    m_DetectBottomPanel->setObjectName(QStringLiteral("DetectBottomPanel"));
    auto* bottom = new QVBoxLayout(m_DetectBottomPanel);
    bottom->setContentsMargins(0, 2, 0, 0);
    m_DetectErrorPanel = NoticePanel(m_DetectBottomPanel, QStyle::SP_MessageBoxCritical,
                                     QStringLiteral("DetectErrorPanel"), m_lbError);
    m_lbError->setObjectName(QStringLiteral("lbError"));
    m_DetectErrorPanel->setAccessibleName(QStringLiteral("Error"));
    bottom->addWidget(m_DetectErrorPanel);
    // Hidden until CheckSelectedModule finds a reason to refuse the selected module.
    m_DetectBottomPanel->hide();
    layout->addWidget(m_DetectBottomPanel);
}

void TMainForm::BuildSendPage(TorviWizardPage* Page) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Transmission Progress:"), Page);
    m_SendMemo = LogMemo(Page, QStringLiteral("SendMemo"), QStringLiteral("Transmission log"));
    // No wrapping, and both scroll bars are always shown, so long transmission lines scroll
    // sideways instead of breaking.
    m_SendMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_SendMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_SendMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_SendMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_SendMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        m_TransmitPopup->popup(m_SendMemo->viewport()->mapToGlobal(At));
    });
    caption->setBuddy(m_SendMemo);
    m_SendProgress = new QProgressBar(Page);
    m_SendProgress->setObjectName(QStringLiteral("SendProgress"));
    m_SendProgress->setAccessibleName(QStringLiteral("Transmission progress"));
    m_SendProgress->setRange(0, 100);
    m_SendProgress->setValue(0);
    // The bar is hidden until SetProgressPos is called with AVisible true.
    m_SendProgress->hide();
    layout->addWidget(caption);
    layout->addWidget(m_SendMemo, 1);
    layout->addWidget(m_SendProgress);
}

// --- CAN connection -----------------------------------------------------------------------

bool TMainForm::CreateConnectFrame() {
    // A start-up step. The frame works on the global CAN client and sits hidden on the CAN page
    // until ShowConnectFrame. If CheckDevices fails, the function returns before the hint and the
    // I/O handlers are set, and start-up ends.
    m_ConnectFrame = new TConnectFrame(*gCanClient, PageCAN());
    m_ConnectFrame->setObjectName(QStringLiteral("ConnectFrame"));
    // The frame reports whether a connection is selected, and that choice drives the CAN page's
    // Next button.
    m_ConnectFrame->SetOnSelectConnection(
        [this](TConnectFrame*, bool IsOneSelected) { OnConnectionSelect(IsOneSelected); });
    m_ConnectFrame->hide();
    PageCAN()->layout()->addWidget(m_ConnectFrame);
    if (!m_ConnectFrame->CheckDevices())
        return false;

    m_lbHint->setText(Displayed(QString::fromLatin1(kHintText)));
    // Modules found and the transmission's progress reach the form directly.
    gModuleIO->SetOnNodeDetected([this](int32_t Index) { WMAddDetectedNode(Index); });
    gModuleIO->SetProgressHandler(
        [this](int32_t Pos, bool AVisible) { SetProgressPos(Pos, AVisible); });
    return true;
}

// Nulling the pointer makes ConnectHardware and DisconnectHardware return false afterwards, and
// ShowConnectFrame skip filling the frame.
void TMainForm::FreeConnectFrame() {
    delete m_ConnectFrame;
    m_ConnectFrame = nullptr;
}

// Re-entry is refused through m_fAutomatic. The frame is filled from the client's current
// settings, so it shows the connection used last. The result is false when re-entered or when the
// frame or client is missing.
bool TMainForm::ShowConnectFrame() {
    if (m_fAutomatic)
        return false;
    m_fAutomatic = true;
    // Next is turned off before Init, so only a selection reported through OnConnectionSelect can
    // turn it on again.
    EnablePageButtons(PageCAN(), false, {bkNext});
    bool shown = false;
    if (m_ConnectFrame && gCanClient) {
        m_ConnectFrame->SetHwHandle(gCanClient->HwHandle());
        m_ConnectFrame->SetHwHandleLast(gCanClient->HwHandleLast());
        m_ConnectFrame->SetHwBaud(gCanClient->HwBaud());
        m_ConnectFrame->SetHwUserBaud(gCanClient->HwUserBaud());
        m_ConnectFrame->SetExtended(gCanClient->Extended());
        m_ConnectFrame->SetIDFrom(gCanClient->IDFrom());
        m_ConnectFrame->SetIDTo(gCanClient->IDTo());
        m_ConnectFrame->SetNetName(gCanClient->NetName());
        m_ConnectFrame->show();
        m_ConnectFrame->Init();
        PageCAN()->update();
        shown = true;
    }
    // Cleared on both the filled path and the empty path, so a later entry to the page is not
    // refused.
    m_fAutomatic = false;
    return shown;
}

// The reverse of ShowConnectFrame: the frame's choices are copied into the client, which then
// connects. A problem text from the client outranks the Connect result. A false result with no
// problem text returns without a message. A true result without a standing connection shows the
// driver's error.
bool TMainForm::ConnectHardware() {
    if (!m_ConnectFrame || !gCanClient)
        return false;
    // When the frame has no usable typed bus timing, nothing is copied into the client and the
    // page stays.
    if (!m_ConnectFrame->BusTimingTyped()) {
        wizard::ShowMessage(this, QString::fromLatin1(kHexOutOfRange), wizard::TMessageIcon::Error);
        return false;
    }
    gCanClient->SetDevice(m_ConnectFrame->DeviceCurrent());
    gCanClient->SetHwHandle(m_ConnectFrame->HwHandle());
    gCanClient->SetHwBaud(m_ConnectFrame->HwBaud());
    gCanClient->SetHwUserBaud(m_ConnectFrame->HwUserBaud());
    gCanClient->SetExtended(m_ConnectFrame->Extended());
    gCanClient->SetIDFrom(m_ConnectFrame->IDFrom());
    gCanClient->SetIDTo(m_ConnectFrame->IDTo());
    gCanClient->SetNetName(m_ConnectFrame->NetName());
    const bool result = gCanClient->Connect();
    if (!gCanClient->IsConnected() && !gCanClient->ConnectionProblem().empty()) {
        // An interface the user has to bring up first: say how, stay on the page.
        wizard::ShowMessage(this, QString::fromStdString(gCanClient->ConnectionProblem()),
                            wizard::TMessageIcon::Error);
        return false;
    }
    if (!result)
        return false;
    if (!gCanClient->IsConnected()) {
        // Not an empty bus: no connection stands, and the driver says why.
        wizard::ShowMessage(this,
                            QString("Can't connect to the CAN hardware.\r\n%1")
                                .arg(QString::fromStdString(gCanClient->GetLastErrorText())),
                            wizard::TMessageIcon::Error);
        return false;
    }
    return true;
}

// Returns false when no frame exists, and true when nothing is connected. Otherwise it returns the
// client's Disconnect result.
bool TMainForm::DisconnectHardware() {
    if (!m_ConnectFrame)
        return false;
    if (!gCanClient || !gCanClient->IsConnected())
        return true;
    return gCanClient->Disconnect();
}

void TMainForm::OnConnectionSelect(bool IsOneSelected) {
    EnablePageButtons(PageCAN(), IsOneSelected, {bkNext});
}

// --- Target bit rate ----------------------------------------------------------------------

bool TMainForm::PrepareBitratePage() {
    // Next goes off first, so every false return below leaves the page unable to advance.
    EnablePageButtons(PageBaudrate(), false, {bkNext});
    if (!gCanClient || !gCanClient->DriverInstalled()) {
        wizard::ShowMessage(this, QString::fromLatin1(kNoCanDrivers),
                            wizard::TMessageIcon::Information);
        return false;
    }
    // ConnectHardware reports its own failures, so nothing more is shown here.
    if (!ConnectHardware())
        return false;

    // The code the connection now runs. If it is 0x001C, custom is false, the Custom row keeps 0
    // and row 1 becomes current. If it is a code outside the list, such as 0x1234, the Custom row
    // stores it and becomes current.
    const uint16_t b = m_ConnectFrame->HwBaud();
    const bool custom = !IsTargetBitrate(b);
    // Keeps currentRowChanged from running lbBaudrateClick while the rows are rebuilt and
    // selected.
    m_fFillingBaudrates = true;
    m_lbBaudrate->clear();
    for (uint16_t value : kTargetBitrates) {
        auto* item = new QListWidgetItem(can::BitRateText(value), m_lbBaudrate);
        item->setData(kValueRole, value);
    }
    (new QListWidgetItem(QString::fromLatin1(kCustom), m_lbBaudrate))
        ->setData(kValueRole, custom ? b : 0);
    // Applied before a row is chosen. A refusal appears in the error panel, and runs keeps Next
    // off.
    const bool runs = ApplyTargetBitrate(b);
    // The first row holding b wins. The standard rows come first, so the Custom row matches only a
    // non-standard code, or 0 when b is 0.
    for (int row = 0; row < m_lbBaudrate->count(); ++row)
        if (m_lbBaudrate->item(row)->data(kValueRole).toUInt() == b) {
            m_lbBaudrate->setCurrentRow(row);
            break;
        }
    m_fFillingBaudrates = false;
    // The edit is enabled only for a custom code. If its text changes, eBaudrateValChange applies
    // b again.
    m_eBaudrateVal->setEnabled(custom);
    m_eBaudrateVal->setText(HexWord(b));
    ShowSelectedBaudrate(b);
    // Next needs both an accepted code and a current row.
    EnablePageButtons(PageBaudrate(), runs && m_lbBaudrate->currentRow() >= 0, {bkNext});
    return true;
}

bool TMainForm::ApplyTargetBitrate(uint16_t Value) {
    // An empty reason means the module can run Value. The label and panel are updated on both
    // outcomes, so an old refusal disappears.
    const QString problem = wizard::TargetBusTimingProblem(Value);
    wizard::ShowLabelText(m_lbBitrateError, QStringLiteral("Error"), problem);
    m_BitrateErrorPanel->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return false;
    // The code is read back after setting, so true means the configuration really holds Value and
    // has not altered or rejected it.
    gSymbolsObject->SetTargetBitrate(Value);
    return gSymbolsObject->TargetBitrate() == Value;
}

void TMainForm::ShowSelectedBaudrate(uint16_t Value) {
    wizard::ShowLabelText(m_lSelectedBaudrate, QStringLiteral("Selected bit rate"),
                          can::BitRateText(Value));
}

void TMainForm::lbBaudrateClick() {
    // Nothing happens without a current item, or when the current item is not selected.
    QListWidgetItem* item = m_lbBaudrate->currentItem();
    if (!item || !item->isSelected())
        return;
    const bool custom = item->text() == QLatin1String(kCustom);
    m_eBaudrateVal->setEnabled(custom);
    // The row's stored code: a standard one, or the Custom row's 0 or connection code.
    const auto v = static_cast<uint16_t>(item->data(kValueRole).toUInt());
    m_eBaudrateVal->setText(HexWord(v));
    // Focus moves to the edit only for Custom, so the user can type a code at once.
    if (custom)
        m_eBaudrateVal->setFocus();
    ShowSelectedBaudrate(v);
    // The reminder to note the target bit rate appears only for a custom code.
    m_BaudrateBottomPanel->setVisible(custom);
    // Unlike the edit's handler, there is no current-row check here, because the clicked item is
    // the current one.
    EnablePageButtons(PageBaudrate(), ApplyTargetBitrate(v), {bkNext});
}

void TMainForm::eBaudrateValChange() {
    const QString t = m_eBaudrateVal->text();
    // Before the configuration object exists, text changes are ignored and leave the buttons as
    // they are.
    if (!gSymbolsObject)
        return;
    // While the edit shows no code, Next would send the last one, which the
    // user no longer sees: it waits for a valid code.
    if (t.isEmpty()) {
        EnablePageButtons(PageBaudrate(), false, {bkNext});
        return;
    }
    uint16_t code = 0;
    // ParseHexCode16 fills code on success. Its error tells an out-of-range value apart from other
    // invalid text.
    const common::HexCodeError error = common::ParseHexCode16(t, code);
    if (error != common::HexCodeError::None) {
        EnablePageButtons(PageBaudrate(), false, {bkNext});
        // Shown on every change that leaves invalid text. selectAll then lets the next keystroke
        // replace the whole entry.
        wizard::ShowMessage(this,
                            QString::fromLatin1(error == common::HexCodeError::OutOfRange
                                                    ? kHexOutOfRange
                                                    : kInvalidHex),
                            wizard::TMessageIcon::Error);
        m_eBaudrateVal->selectAll();
        return;
    }
    // A code the module can't run is refused on the page; Next waits for one it can.
    const bool runs = ApplyTargetBitrate(code);
    ShowSelectedBaudrate(code);
    // Like PrepareBitratePage, Next needs an accepted code and a current list row.
    EnablePageButtons(PageBaudrate(), runs && m_lbBaudrate->currentRow() >= 0, {bkNext});
}

// --- Detection ----------------------------------------------------------------------------

bool TMainForm::StartDetection() {
    // Refused without the globals, or while the I/O object is already detecting or transmitting.
    // True means only that the detection began; its results arrive through the handlers set below.
    if (!gModuleIO || !gCanClient)
        return false;
    if (gModuleIO->Status() == mxcsDetect || gModuleIO->Status() == mxcsTransmit)
        return false;
    try {
        gCanClient->Reset();
        SetBusyCursor(true);
        // The menu item and all three buttons stay off until IODetectFinished turns them on again.
        m_DetectMenuItem->setEnabled(false);
        EnablePageButtons(PageDetect(), false, {bkBack, bkNext, bkCancel});
        m_DetectMemo->clear();
        m_DetectMemo->appendPlainText(QString::fromLatin1(moduleio::kDetecting));
        // The selected module is selected again when it answers again.
        m_ReselectModule.clear();
        // With nothing selected, SelectedNodeIndex gives -1, topLevelItem returns null, and no
        // module is remembered. A module is remembered by type, number and target ID, because rows
        // are rebuilt in the order modules answer.
        if (const QTreeWidgetItem* row = m_lvDetectedNodes->topLevelItem(SelectedNodeIndex()))
            m_ReselectModule =
                QStringList{row->text(ncModulType), row->text(ncModulNO), row->text(ncTargetID)};
        // Rows come back one by one through WMAddDetectedNode as modules answer.
        m_lvDetectedNodes->clear();
        // Set for this detection only and removed in IODetectFinished.
        gModuleIO->SetOnDetectFinished([this](QObject*, TMURIXStyle) { IODetectFinished(); });
        gModuleIO->SetOnProgressingOutput(
            [this](QObject*, const QString& AOutput, TOutputStyle Style) {
                IODetectOutput(AOutput, Style);
            });
        // Bus-state changes go into the detection log until IODetectFinished stops the watch.
        WatchBusStates(m_DetectMemo);
        // The first use starts the I/O object in detect-only mode; later uses just run a
        // detection.
        if (gModuleIO->Status() == mxcsNone)
            gModuleIO->Initialize(mxstOnlyDetect);
        else
            gModuleIO->DetectNodes();
    } catch (const std::exception& e) {
        // A step that throws is reported, and the detection counts as not started.
        wizard::ShowMessage(this, QString::fromUtf8(e.what()), wizard::TMessageIcon::Error);
        return false;
    }
    return true;
}

void TMainForm::IODetectOutput(const QString& AOutput, TOutputStyle Style) {
    // Only output in the opsTransmit style reaches the detection log; other styles are dropped.
    if (Style == opsTransmit)
        m_DetectMemo->appendPlainText(AOutput);
}

void TMainForm::WMAddDetectedNode(int32_t Index) {
    // An index outside the I/O object's node list adds no row. Otherwise each call appends one
    // row, so rows follow the order of the calls.
    const TDetectNode* node = GetDetectedNode(Index);
    if (!node)
        return;
    auto* row = new QTreeWidgetItem(m_lvDetectedNodes);
    row->setText(ncModulType, node->ModulType());
    row->setText(ncModulNO, node->ModulNO());
    row->setText(ncTargetID, node->TargetID());
    row->setText(ncVersion, node->Version());
    row->setText(ncDate, node->Date());
    row->setText(ncMURIXVersion, node->MURIXVersion());
}

void TMainForm::IODetectFinished() {
    // Summarises the run in the log, reselects the remembered module or else the first row, and
    // sets the buttons. It then undoes each busy step and handler that StartDetection set.
    if (gModuleIO->NodeCount() == 0) {
        m_DetectMemo->appendPlainText(QString::fromLatin1(moduleio::kDetectFailed));
        m_DetectMemo->appendPlainText(QString::fromLatin1(moduleio::kNoModules));
        m_DetectMemo->appendPlainText(QString::fromLatin1(kNoModulesHint));
    } else {
        m_DetectMemo->appendPlainText(QString::fromLatin1(moduleio::kDetectFinished));
    }
    // The loop is skipped when nothing was remembered, and stops at the first row with the same
    // type, number and target ID.
    for (int row = 0; !m_ReselectModule.isEmpty() && row < m_lvDetectedNodes->topLevelItemCount();
         ++row) {
        const QTreeWidgetItem* item = m_lvDetectedNodes->topLevelItem(row);
        if (QStringList{item->text(ncModulType), item->text(ncModulNO), item->text(ncTargetID)} ==
            m_ReselectModule) {
            m_lvDetectedNodes->setCurrentItem(m_lvDetectedNodes->topLevelItem(row));
            break;
        }
    }
    // When the remembered module did not answer, or none was remembered, the first row is
    // selected.
    if (m_lvDetectedNodes->topLevelItemCount() > 0 && SelectedNodeIndex() < 0)
        m_lvDetectedNodes->setCurrentItem(m_lvDetectedNodes->topLevelItem(0));
    // Focus is taken only while the detection page is showing, so a detection does not pull focus
    // from another page.
    if (!m_lvDetectedNodes->hasFocus() && ActivePageIndex() == wizard::wpDetect)
        m_lvDetectedNodes->setFocus();
    // Back and Cancel always return. Next returns only for a selected module that passes
    // CheckSelectedModule.
    if (SelectedNodeIndex() < 0)
        EnablePageButtons(PageDetect(), true, {bkBack, bkCancel});
    else if (CheckSelectedModule())
        EnablePageButtons(PageDetect(), true, {bkBack, bkNext, bkCancel});
    else
        EnablePageButtons(PageDetect(), true, {bkBack, bkCancel});
    m_DetectMenuItem->setEnabled(true);
    SetBusyCursor(false);
    StopBusWatch();
    gModuleIO->SetOnDetectFinished(nullptr);
    gModuleIO->SetOnProgressingOutput(nullptr);
}

void TMainForm::lvDetectedNodesSelectItem() {
    // Selection changes made while the I/O object is not idle leave Next alone; IODetectFinished
    // sets the buttons itself.
    if (!gModuleIO || gModuleIO->Status() != mxcsIdle)
        return;
    const bool ok = SelectedNodeIndex() >= 0 && CheckSelectedModule();
    EnablePageButtons(PageDetect(), ok, {bkNext});
}

TDetectNode* TMainForm::GetDetectedNode(int32_t Index) const {
    // Any index outside 0 to NodeCount-1 gives null, including the -1 that SelectedNodeIndex
    // returns with nothing selected.
    if (!gModuleIO || Index < 0 || Index >= gModuleIO->NodeCount())
        return nullptr;
    return gModuleIO->GetNode(Index);
}

int32_t TMainForm::SelectedNodeIndex() const {
    // The list allows single selection only, so the first selected item is the whole selection.
    const QList<QTreeWidgetItem*> selected = m_lvDetectedNodes->selectedItems();
    if (selected.isEmpty())
        return -1;
    return m_lvDetectedNodes->indexOfTopLevelItem(selected.first());
}

bool TMainForm::CheckSelectedModule() {
    // With no selected module the result is false, and the error panel is left as it was.
    const TDetectNode* node = GetDetectedNode(SelectedNodeIndex());
    if (!node)
        return false;
    // An empty reason means the module suits the configuration. Otherwise the reason is shown on
    // the page and the module is refused.
    const QString reason = moduleio::CheckModuleVersions(*gSymbolsObject, *node);
    m_lbError->setText(Displayed(reason));
    m_DetectBottomPanel->setVisible(!reason.isEmpty());
    return reason.isEmpty();
}

// --- Transmission -------------------------------------------------------------------------

bool TMainForm::StartTransmission() {
    // Also refused, with a message, when the CAN driver is missing.
    if (!gCanClient || !gCanClient->DriverInstalled()) {
        wizard::ShowMessage(this, QString::fromLatin1(kNoCanDrivers),
                            wizard::TMessageIcon::Information);
        return false;
    }
    // A second run would take the bus from the running one, and a
    // transmission started inside a detection would keep that from ending.
    if (!gModuleIO || gModuleIO->Status() == mxcsDetect || gModuleIO->Status() == mxcsTransmit ||
        (m_Workflow && m_Workflow->Running()))
        return false;
    // Only the module selected on the detection page is transmitted to.
    TDetectNode* node = GetDetectedNode(SelectedNodeIndex());
    if (!node)
        return false;
    // Created on the first transmission and kept, with this form as parent. The connect, line and
    // finish handlers are therefore set only once.
    if (!m_Workflow) {
        m_Workflow = new moduleio::TTransmitWorkflow(*gModuleIO, *gSymbolsObject, this);
        // Before sending, the client is reset, and the step succeeds only while the connection
        // still stands. Otherwise Error tells the workflow why.
        m_Workflow->SetConnect([](QString& Error) {
            gCanClient->Reset();
            if (gCanClient->IsConnected())
                return true;
            Error = QStringLiteral("The CAN interface is not connected.");
            return false;
        });
        m_Workflow->SetOnLine([this](const QString& Line) { m_SendMemo->appendPlainText(Line); });
        // Only runs that actually began sending reach IOSendFinished. Refusals before that point
        // are handled after Start returns.
        m_Workflow->SetOnFinished([this](const moduleio::TTransmitOutcome& Outcome) {
            if (Outcome.fBegun)
                IOSendFinished(Outcome.fSucceeded);
        });
    }
    // Set on every run, so the workflow always uses the current global client.
    m_Workflow->SetBusClient(gCanClient);
    // The page turns busy once the records are about to go out.
    const bool menuWasEnabled = m_TransmitMenuItem->isEnabled();
    const TorviWizardButtonSet sendButtons = PageSend()->EnabledButtons();
    bool busy = false;
    // The lambda captures the local busy by reference. It is valid only during Start, which is why
    // the handler is cleared right after Start returns.
    m_Workflow->SetOnStep([this, &busy](moduleio::TWorkflowStep Step) {
        if (Step != moduleio::wsSend)
            return;
        busy = true;
        SetBusyCursor(true);
        m_TransmitMenuItem->setEnabled(false);
        EnablePageButtons(PageSend(), false, {bkBack, bkNext, bkCancel});
        m_SendMemo->clear();
    });
    moduleio::TTransmitRequest request;
    request.pNode = node;
    // Start reports whether the run is still going. The outcome is read at once to tell a refusal
    // apart from a run that began.
    const bool running = m_Workflow->Start(request);
    m_Workflow->SetOnStep(nullptr);
    const moduleio::TTransmitOutcome& outcome = m_Workflow->Outcome();
    // A run that is going, or that began, reports its end through the finish handler set above.
    if (running || outcome.fBegun)
        return true;
    // Refused before anything was sent (the module's versions, values the
    // module can't take): the user may change and try again.
    if (busy)
        AbortTransmissionStart(menuWasEnabled, sendButtons);
    // The workflow's reason for refusing is shown, and the user stays on the page to change
    // things.
    wizard::ShowMessage(this, outcome.sReason, wizard::TMessageIcon::Error);
    return false;
}

const moduleio::TTransmitOutcome* TMainForm::TransmissionOutcome() const {
    // Null until a run ends with an end other than None. The pointer refers to the workflow's own
    // outcome, so the next run changes what it shows.
    return m_Workflow && m_Workflow->Outcome().eEnd != moduleio::TWorkflowEnd::None
               ? &m_Workflow->Outcome()
               : nullptr;
}

void TMainForm::AbortTransmissionStart(bool MenuWasEnabled, TorviWizardButtonSet SendButtons) {
    // Each button is restored on its own. For example, a saved set holding only Back turns Back on
    // and Next and Cancel off.
    for (TorviWizardButtonKind kind : {bkBack, bkNext, bkCancel})
        EnablePageButtons(PageSend(), SendButtons.Contains(kind), {kind});
    m_TransmitMenuItem->setEnabled(MenuWasEnabled);
    SetBusyCursor(false);
}

void TMainForm::IOSendFinished(bool FinishedSucceeded) {
    // Back and Next come back. Cancel is left as it is, and the finish page then shows the
    // outcome.
    EnablePageButtons(PageSend(), true, {bkBack, bkNext});
    m_TransmitMenuItem->setEnabled(true);
    SetBusyCursor(false);
    ShowFinishPage(CurrentOutcome(FinishedSucceeded));
}

void TMainForm::WatchBusStates(QPlainTextEdit* Memo) {
    // Any earlier watch is stopped first, so at most one runs. Without a connection no watch
    // starts.
    StopBusWatch();
    if (!gCanClient || !gCanClient->IsConnected())
        return;
    m_BusWatch = new can::TBusStateWatch(
        *gCanClient, [Memo](const QString& Line, uint32_t) { Memo->appendPlainText(Line); }, this);
    m_BusWatch->Start();
}

void TMainForm::StopBusWatch() {
    if (!m_BusWatch)
        return;
    m_BusWatch->Stop();
    // Stopped first, then deleted later through the event loop rather than at once.
    m_BusWatch->deleteLater();
    m_BusWatch = nullptr;
}

void TMainForm::SetProgressPos(int32_t Pos, bool AVisible) {
    // A failed transmission's bar keeps showing where it failed until the
    // next transmission moves it.
    if (m_fProgressFailed && !AVisible)
        return;
    // A visible position clears the failed look before the bar moves.
    ShowProgressFailed(false);
    m_SendProgress->setVisible(AVisible);
    m_SendProgress->setValue(Pos);
}
