/*
 * Builds the main wizard window and runs its life from start-up to close. BuildForm creates one
 * wizard page per entry of the page info table, fills each page's contents, and routes the
 * wizard's navigation callbacks to methods that leave the decisions to the wizard namespace rules
 * (RedirectPage, NextStops, BackStops). FormCreate shows version texts and then creates the global
 * objects, the CAN client and the connect frame, in that order. FormClose undoes this once,
 * whether closeEvent or the destructor calls it first. Unsaved edits are found by comparing a
 * channel snapshot of the current symbols with the snapshot taken when channels were last saved.
 */
#include "wizard/MainForm.h"

#include "common/FileVersion.h"
#include "components/FontSwitch.h"
#include "components/ThemeChangeWatcher.h"
#include "components/TorviFont.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "components/TorviWizardPage.h"
#include "components/TorviWizardStepsSettings.h"
#include "components/TorviWizardTitleSettings.h"
#include "config/SymbolsObject.h"
#include "moduleio/TransmitWorkflow.h"
#include "protocol/MURIXB32.h"
#include "wizard/ChannelGrid.h"
#include "wizard/ChannelSnapshot.h"
#include "wizard/Globals.h"
#include "wizard/GridNotice.h"
#include "wizard/LabelText.h"
#include "wizard/MessageBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <dlfcn.h>
#include <exception>

namespace {

// Shown in the wizard's button bar through SetButtonsText.
const char* const kFooterText = "Calvo - configuration of thermocouple CAN modules";
const char* const kSaveChanges = "Save changes?";
// Shown by ConfirmBackFromTemp only when the channels differ from how they were opened.
const char* const kBackFromTempWarning =
    "Attention:\n\rAll changed parameter values will be reset if you go back!";

// The client size is also the minimum size, so the window can grow but never shrinks below its
// first layout.
constexpr int kClientWidth = 834;
constexpr int kClientHeight = 541;
constexpr int kStepsWidth = 220;
constexpr int kButtonWidth = 75;
constexpr int kStepHeight = 50;

// Selectable by mouse so the user can copy a version text.
QLabel* InfoLabel(const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Version, copyright and rights lines of one piece of software.
QGroupBox* InfoGroup(const QString& Title, const QString& Copyright, QLabel*& VersionLabel,
                     const QString& VersionName, QWidget* Parent) {
    auto* group = new QGroupBox(Title, Parent);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(12);
    auto* caption = new QLabel(QStringLiteral("Version:"), group);
    // VersionLabel is handed back through the reference so FormCreate can fill in the real version
    // later; until then it shows an empty text.
    VersionLabel = InfoLabel(QString(), group);
    VersionLabel->setObjectName(VersionName);
    wizard::ShowLabelText(VersionLabel, Title + QStringLiteral(" version"), QString());
    // The buddy lets the caption's focus and accessibility lead to the value label.
    caption->setBuddy(VersionLabel);
    grid->addWidget(caption, 0, 0);
    grid->addWidget(VersionLabel, 0, 1);
    grid->addWidget(new QLabel(Copyright, group), 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("All rights reserved."), group), 2, 0, 1, 2);
    // Only the value column stretches, so a long version text takes the spare width.
    grid->setColumnStretch(1, 1);
    return group;
}

} // namespace

// BuildForm must run before FormCreate, because FormCreate writes into the version labels that the
// welcome page creates.
TMainForm::TMainForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Calvo"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);
    // Centres on the primary screen's available area. For example, an area of 1920x1040 at the
    // origin has centre (959, 519), and the 834x541 rect has centre (416, 270), so the window
    // moves to (543, 249). With no primary screen the window stays where Qt put it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    BuildForm();
    // The watcher has this form as its parent, so Qt deletes it with the form.
    new TThemeChangeWatcher(this);
    FormCreate();
}

TMainForm::~TMainForm() {
    // Harmless after closeEvent, because the m_fClosed guard makes a second FormClose return at
    // once.
    FormClose();
}

TorviWizardPage* TMainForm::Page(wizard::TWizardPage Index) const {
    // An out-of-range index yields nullptr instead of reading past m_Pages.
    if (Index < 0 || Index >= wizard::kWizardPageCount)
        return nullptr;
    return m_Pages[Index];
}

int32_t TMainForm::ActivePageIndex() const {
    // -1 means the wizard control does not exist yet.
    return m_pWizardCtrl ? m_pWizardCtrl->PageIndex() : -1;
}

// --- Building ----------------------------------------------------------------

void TMainForm::BuildForm() {
    m_pWizardCtrl = new TorviWizard(this);
    m_pWizardCtrl->setObjectName(QStringLiteral("WizardCtrl"));
    TorviWizardStepsSettings& steps = m_pWizardCtrl->Steps();
    steps.SetPaintStyle(pspsAdvanced);
    steps.SetWidth(kStepsWidth);
    steps.SetItemHeight(kStepHeight);
    // The effect height equals the item height, so the highlight covers the whole step row.
    steps.SetItemEffectHeight(kStepHeight);
    // Light text on the dark bar of the active step.
    TorviFont active = steps.ActiveFont();
    active.Color = QColor(255, 255, 255);
    steps.SetActiveFont(active);
    // The longest subtitles fit the title bar in one line.
    TorviFont subtitle = m_pWizardCtrl->Title().SubtitleFont();
    subtitle.Font.setPointSize(9);
    m_pWizardCtrl->Title().SetSubtitleFont(subtitle);
    m_pWizardCtrl->SetButtonsText(QString::fromLatin1(kFooterText));
    // Every button kind from bkStart through bkHelp gets the same width.
    for (int k = bkStart; k <= bkHelp; ++k)
        m_pWizardCtrl->Button(static_cast<TorviWizardButtonKind>(k)).SetWidth(kButtonWidth);

    // All pages are added and filled between BeginLoading and EndLoading.
    m_pWizardCtrl->BeginLoading();
    for (int32_t i = 0; i < wizard::kWizardPageCount; ++i) {
        const wizard::TWizardPageInfo& info = wizard::PageInfo(i);
        TorviWizardPage* page = m_pWizardCtrl->AddPage();
        page->setObjectName(QString::fromLatin1(info.sName));
        page->SetCaption(QString::fromLatin1(info.sCaption));
        page->SetTitle(QString::fromLatin1(info.sTitle));
        page->SetSubTitle(QString::fromLatin1(info.sSubTitle));
        page->SetVisibleButtons(info.VisibleButtons);
        page->SetEnabledButtons(info.EnabledButtons);
        page->setAccessibleName(QString::fromLatin1(info.sTitle));
        // Slot i of m_Pages holds the page built from PageInfo(i), so Page(Index) matches the
        // wizard's own indices.
        m_Pages[i] = page;
    }
    BuildWelcomePage(PageWelcome());
    BuildOpenPage(PageOpen());
    // One builder serves both grid pages and hands the new grid and notice back through the
    // references. It must run after m_Pages is filled, because it compares Page with PageTemp().
    BuildTempPage(PageTemp(), m_TempGrid, m_TempNotice, QStringLiteral("TempGrid"));
    BuildTempPage(PageRefTemp(), m_RefTempGrid, m_RefTempNotice, QStringLiteral("RefTempGrid"));
    BuildSavePage(PageSave());
    BuildCanPage(PageCAN());
    BuildBaudratePage(PageBaudrate());
    BuildDetectPage(PageDetect());
    BuildSendPage(PageSend());
    BuildFinishPage(PageFinish());
    m_pWizardCtrl->EndLoading();

    // ToPage is passed by reference so OnPageChanging can send the wizard to a different page.
    m_pWizardCtrl->SetOnPageChanging(
        [this](TorviWizard*, TorviWizardPage*& ToPage) { OnPageChanging(ToPage); });
    m_pWizardCtrl->SetOnPageChanged([this](TorviWizard*) { OnPageChanged(); });
    m_pWizardCtrl->SetOnButtonStartClick(
        [this](TorviWizard*, bool& Stop) { OnStartButtonClick(Stop); });
    m_pWizardCtrl->SetOnButtonNextClick(
        [this](TorviWizard*, bool& Stop) { OnNextButtonClick(Stop); });
    m_pWizardCtrl->SetOnButtonBackClick(
        [this](TorviWizard*, bool& Stop) { OnBackButtonClick(Stop); });
    m_pWizardCtrl->SetOnButtonCancelClick(
        [this](TorviWizard*, bool& Stop) { OnCancelButtonClick(Stop); });
    m_pWizardCtrl->SetOnButtonFinishClick(
        [this](TorviWizard*, bool& Stop) { OnFinishButtonClick(Stop); });
    BuildMenus();
}

void TMainForm::BuildWelcomePage(TorviWizardPage* Page) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(InfoGroup(QStringLiteral("Software Information"),
                                QStringLiteral("Copyright (C) The Calvo developers"), m_lbVersion,
                                QStringLiteral("lbVersion"), Page));
    layout->addWidget(InfoGroup(QStringLiteral("MURIX Information"),
                                QStringLiteral("Copyright (C) The MURIX developers"), m_lbVersion2,
                                QStringLiteral("lbVersion2"), Page));
    layout->addStretch(1);
    auto* picture = new QLabel(Page);
    picture->setObjectName(QStringLiteral("imgWelcome"));
    picture->setPixmap(WizardPicture());
    picture->setAccessibleName(QStringLiteral("Thermocouple module"));
    layout->addWidget(picture, 0, Qt::AlignRight | Qt::AlignBottom);
}

void TMainForm::BuildTempPage(TorviWizardPage* Page, TChannelGrid*& Grid, TGridNotice*& Notice,
                              const QString& Name) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setSpacing(6);
    Grid = new TChannelGrid(Page);
    Grid->setObjectName(Name);
    Grid->setAccessibleName(Page == PageTemp() ? QStringLiteral("Temperature channels")
                                               : QStringLiteral("Reference temperature channels"));
    layout->addWidget(Grid, 1);
    Notice = new TGridNotice(Page);
    Notice->setObjectName(Name + QStringLiteral("Notice"));
    Notice->Label()->setObjectName(Name + QStringLiteral("NoticeText"));
    layout->addWidget(Notice);
    // Edits that the grid's model reports show up in the notice below the grid.
    connect(Grid->Model(), &TChannelTableModel::EditReported, Notice, &TGridNotice::Show);
}

void TMainForm::BuildMenus() {
    m_DetectPopup = new QMenu(this);
    m_DetectPopup->setObjectName(QStringLiteral("DetectPopup"));
    m_DetectMenuItem = m_DetectPopup->addAction(QStringLiteral("&Detect"));
    m_DetectMenuItem->setObjectName(QStringLiteral("DetectMenuItem"));
    // Shown in the menu; the key itself is the form's short cut below, which
    // acts only on the detection page.
    m_DetectMenuItem->setShortcut(QKeySequence(Qt::Key_F5));
    m_DetectMenuItem->setShortcutContext(Qt::WidgetShortcut);
    connect(m_DetectMenuItem, &QAction::triggered, this, &TMainForm::DetectMenuItemClick);

    m_TransmitPopup = new QMenu(this);
    m_TransmitPopup->setObjectName(QStringLiteral("TransmitPopup"));
    m_TransmitMenuItem = m_TransmitPopup->addAction(QStringLiteral("&Transmit"));
    m_TransmitMenuItem->setObjectName(QStringLiteral("TransmitMenuItem"));
    // As with F5: shown in the menu, acted on by the form's short cut below,
    // which transmits only from the transmission page.
    m_TransmitMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_TransmitMenuItem->setShortcutContext(Qt::WidgetShortcut);
    // The transmit item starts disabled. TransmitShortCut checks this same enabled state, so
    // Ctrl+T stays inert until the item is enabled.
    m_TransmitMenuItem->setEnabled(false);
    connect(m_TransmitMenuItem, &QAction::triggered, this, &TMainForm::TransmitMenuItemClick);

    m_DetectShortCut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    m_DetectShortCut->setContext(Qt::WindowShortcut);
    connect(m_DetectShortCut, &QShortcut::activated, this, &TMainForm::FormShortCut);
    m_TransmitShortCut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    m_TransmitShortCut->setContext(Qt::WindowShortcut);
    connect(m_TransmitShortCut, &QShortcut::activated, this, &TMainForm::TransmitShortCut);
}

QPixmap TMainForm::WizardPicture() {
    // Drawn at run time on a transparent 132x112 pixmap, so no image file is needed.
    QPixmap pixmap(132, 112);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Module housing with its terminal block.
    QLinearGradient body(0, 14, 0, 100);
    body.setColorAt(0, QColor(92, 106, 128));
    body.setColorAt(1, QColor(44, 52, 66));
    p.setPen(QPen(QColor(30, 34, 44), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(8, 14, 88, 86), 8, 8);
    p.setBrush(QColor(40, 140, 60));
    p.setPen(Qt::NoPen);
    // Four green squares at x = 18, 36, 54 and 72 along the top of the housing.
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(18 + i * 18, 20, 10, 10));
    p.setPen(QColor(235, 238, 245));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.drawText(QRectF(8, 44, 88, 22), Qt::AlignCenter, QStringLiteral("CAN"));
    font.setBold(false);
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(QRectF(8, 66, 88, 18), Qt::AlignCenter, QStringLiteral("8 x TC"));
    // Thermometer in front.
    p.setPen(QPen(QColor(120, 20, 20), 1.5));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(104, 6, 14, 78), 7, 7);
    // The bulb is drawn as a white circle of radius 13, then a red circle of radius 10 over it,
    // with the red stem joining them.
    p.drawEllipse(QPointF(111, 92), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(205, 30, 30));
    p.drawRect(QRectF(108, 36, 6, 52));
    p.drawEllipse(QPointF(111, 92), 10, 10);
    return pixmap;
}

// --- Start-up and end ----------------------------------------------------------

QString TMainForm::GetFileVersionText(const QString& FileName) {
    // The path goes through std::string, which toStdString encodes as UTF-8.
    return QString::fromStdString(common::GetFileVersionText(FileName.toStdString()));
}

QString TMainForm::ProtocolLibraryFile() {
    Dl_info info{};
    // dladdr on the address of MURIX_Init finds the shared object file that actually provides the
    // protocol functions. If it fails or gives no file name, the bare library name is used
    // instead.
    if (dladdr(reinterpret_cast<void*>(&MURIX_Init), &info) && info.dli_fname)
        return QString::fromLocal8Bit(info.dli_fname);
    return QStringLiteral("libmurixb32.so");
}

void TMainForm::FormCreate() {
    if (components::IsNewerSystem())
        components::SwitchToNewerSystemFont(this);
    wizard::ShowLabelText(m_lbVersion, QStringLiteral("Software Information version"),
                          GetFileVersionText(QCoreApplication::applicationFilePath()));
    wizard::ShowLabelText(m_lbVersion2, QStringLiteral("MURIX Information version"),
                          GetFileVersionText(ProtocolLibraryFile()));

    // The order matters: the message handler, then the globals, then the client. If the client or
    // the connect frame fails, the globals are freed again and m_fStarted stays false.
    wizard::InstallCanMessageHandler();
    wizard::CreateGlobalObjects();
    uint32_t hWnd = static_cast<uint32_t>(winId());
    if (hWnd == 0)
        hWnd = 1;
    if (!wizard::CreateCanClient(hWnd)) {
        // The client has said that the driver library is missing.
        wizard::FreeGlobalObjects();
        return;
    }
    m_fAutomatic = false;
    if (!CreateConnectFrame()) {
        FreeConnectFrame();
        wizard::FreeGlobalObjects();
        return;
    }
    // Set only after every start-up step has succeeded.
    m_fStarted = true;
}

void TMainForm::FormClose() {
    // closeEvent and the destructor both call this, so the flag makes the teardown run once.
    if (m_fClosed)
        return;
    m_fClosed = true;
    // The grid models are cleared before FreeGlobalObjects, because they were filled from
    // gSymbolsObject's symbols.
    ClearRefTempGrid();
    ClearTempGrid();
    FreeConnectFrame();
    delete m_Workflow; // it uses the I/O object
    m_Workflow = nullptr;
    wizard::FreeGlobalObjects();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // Once the form has closed, a further close event skips the unsaved-edits question.
    if (!m_fClosed && !ConfirmCloseWithUnsavedEdits()) {
        Event->ignore();
        return;
    }
    FormClose();
    Event->accept();
}

bool TMainForm::HasUnsavedEdits() const {
    // Stays false until ChannelsSaved has run at least once, so a form that never showed channels
    // never asks to save.
    return m_fChannelsShown && gSymbolsObject &&
           wizard::ChannelSnapshot(gSymbolsObject->Symbols()) != m_SavedChannels;
}

void TMainForm::ChannelsSaved() {
    m_fChannelsShown = true;
    // Takes the current symbols as the new baseline that HasUnsavedEdits compares against.
    m_SavedChannels = wizard::ChannelSnapshot(gSymbolsObject->Symbols());
}

bool TMainForm::ConfirmCloseWithUnsavedEdits() {
    if (!HasUnsavedEdits())
        return true;
    // Save closes only if SaveBeforeClose succeeds. Discard closes. Cancel, or any other result,
    // keeps the window open.
    switch (wizard::ShowMessage(this, QString::fromLatin1(kSaveChanges),
                                wizard::TMessageIcon::Warning,
                                wizard::TMessageButtons::SaveDiscardCancel)) {
    case wizard::TMessageResult::Save:
        return SaveBeforeClose();
    case wizard::TMessageResult::Discard:
        return true;
    default:
        return false;
    }
}

void TMainForm::FormShortCut() {
    // The window-wide F5 acts only on pages that DetectShortCutApplies accepts. The menu item
    // calls StartDetection without this check.
    if (wizard::DetectShortCutApplies(ActivePageIndex()))
        StartDetection();
}

void TMainForm::TransmitShortCut() {
    // Needs both a page that allows transmitting and an enabled menu item.
    if (wizard::TransmitShortCutApplies(ActivePageIndex()) && m_TransmitMenuItem->isEnabled())
        StartTransmission();
}

void TMainForm::DetectMenuItemClick() {
    StartDetection();
}

void TMainForm::TransmitMenuItemClick() {
    StartTransmission();
}

// --- Navigation ------------------------------------------------------------------

void TMainForm::OnPageChanging(TorviWizardPage*& ToPage) {
    const int32_t to = m_pWizardCtrl->IndexOfPage(ToPage);
    // RedirectPage may choose a different target from the one the wizard asked for. Only then is
    // ToPage replaced.
    const int32_t target = wizard::RedirectPage(ActivePageIndex(), to);
    if (target != to)
        ToPage = m_pWizardCtrl->Page(target);
}

void TMainForm::OnPageChanged() {
    // The connect frame is shown again each time the CAN page becomes active.
    if (ActivePageIndex() == wizard::wpCAN)
        ShowConnectFrame();
}

bool TMainForm::GuardedStops(bool (*Rule)(int32_t, wizard::IWizardOperations&)) {
    try {
        // The rule gets the active page index and this form as its operations. An exception is
        // shown as an error message and counts as stopping the navigation.
        return Rule(ActivePageIndex(), *this);
    } catch (const std::exception& e) {
        wizard::ShowMessage(this, QString::fromUtf8(e.what()), wizard::TMessageIcon::Error);
        return true;
    }
}

void TMainForm::OnNextButtonClick(bool& Stop) {
    // With no active page, Stop keeps the value the wizard passed in.
    if (!m_pWizardCtrl->ActivePage())
        return;
    Stop = GuardedStops(&wizard::NextStops);
}

void TMainForm::OnBackButtonClick(bool& Stop) {
    if (!m_pWizardCtrl->ActivePage())
        return;
    Stop = GuardedStops(&wizard::BackStops);
}

void TMainForm::OnStartButtonClick(bool&) {
    try {
        // The Start button only disconnects the hardware. A failure is reported, but Stop is never
        // set.
        DisconnectHardware();
    } catch (const std::exception& e) {
        wizard::ShowMessage(this, QString::fromUtf8(e.what()), wizard::TMessageIcon::Error);
    }
}

void TMainForm::OnCancelButtonClick(bool&) {
    // Cancel and Finish both go through close(), so closeEvent still asks about unsaved edits.
    close();
}

void TMainForm::OnFinishButtonClick(bool&) {
    close();
}

bool TMainForm::ConfirmBackFromTemp() {
    // Next on the open page builds the channels as they were opened: only
    // edits made since are lost.
    if (gSymbolsObject && wizard::ChannelSnapshot(gSymbolsObject->Symbols()) == m_OpenedChannels)
        return true;
    return wizard::ShowMessage(this, QString::fromLatin1(kBackFromTempWarning),
                               wizard::TMessageIcon::Warning,
                               wizard::TMessageButtons::OkCancel) == wizard::TMessageResult::Ok;
}

void TMainForm::EnablePageButtons(TorviWizardPage* Page, bool Enabled,
                                  std::initializer_list<TorviWizardButtonKind> Kinds) {
    // A null page is ignored, so callers may pass Page() results unchecked.
    if (!Page)
        return;
    for (TorviWizardButtonKind kind : Kinds)
        Page->EnableButton(kind, Enabled);
}

void TMainForm::SetBusyCursor(bool Busy) {
    if (Busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        // Pops every stacked override cursor, so one call with false undoes any number of calls
        // with true.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
}

// --- Channel grids -----------------------------------------------------------------

void TMainForm::FillTempGrid() {
    // Passes 0 and 1. FillRefTempGrid passes 2 and the last symbol index instead; with 10 symbols
    // that is 2 and 9.
    m_TempGrid->Model()->Fill(gSymbolsObject->Symbols(), 0, 1);
    // Starts the cursor on the first row's enable column.
    m_TempGrid->setCurrentIndex(m_TempGrid->Model()->index(0, TChannelTableModel::colEnable));
}

void TMainForm::FillRefTempGrid() {
    m_RefTempGrid->Model()->Fill(gSymbolsObject->Symbols(), 2,
                                 static_cast<int32_t>(gSymbolsObject->Symbols().size()) - 1);
    m_RefTempGrid->setCurrentIndex(m_RefTempGrid->Model()->index(0, TChannelTableModel::colEnable));
}

void TMainForm::ClearTempGrid() {
    // Clearing is skipped when the grid was never created.
    if (m_TempGrid)
        m_TempGrid->Model()->Clear();
}

void TMainForm::ClearRefTempGrid() {
    if (m_RefTempGrid)
        m_RefTempGrid->Model()->Clear();
}
