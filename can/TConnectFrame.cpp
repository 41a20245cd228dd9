/*
 * Builds the connection page of the CAN wizard. It shows one tab per driver family the client can
 * select, the hardware of the current family, a bit-rate choice with its bus-timing code, and Add
 * and Delete for families that take hand registrations. Init fills the tabs first and the hardware
 * list second. Each list fill also rebuilds the bit-rate entries, reselects the last handle and
 * updates the warning panel through HwListBoxClick. The frame and the client share the selected
 * family, so the fill methods call SetDevice before querying. While TFillGuard raises m_nFilling,
 * the tab and list change handlers do nothing, and the fill code calls HwListBoxClick itself.
 */
#include "TConnectFrame.h"

#include "AdminRights.h"
#include "BusTimingText.h"
#include "ConnectedImages.h"
#include "DriverFamilies.h"
#include "HardwareText.h"
#include "MessageSink.h"
#include "TAddHwDlg.h"
#include "TTARVOClient.h"
#include "common/AsciiCase.h"
#include "common/HexCode.h"

#include "components/TorviEdit.h"
#include "components/TorviListBox.h"
#include "components/TorviPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

const char* const kNoDevice = "A TARVO device is required to transmit the configuration data!\n"
                              "Please install a TARVO device prior to using this configuration "
                              "wizard.";
const char* const kNoAdminRights =
    "Error: Administrator rights are required to add or modify CAN hardware !";
const char* const kOccupied = "This hardware is already initialized by another software! The bit "
                              "rate cannot be changed.";
// An interface that is up runs at its own rate; nobody else need be on it.
const char* const kRunsAtOwnRate = "This interface is already up at %1. Calvo uses it at that bit "
                                   "rate: a node at another rate would destroy every frame on the "
                                   "bus.";
// The %1 placeholder receives the driver's own problem text in HwListBoxClick.
const char* const kDriverProblem = "The CAN driver can't list its hardware: %1\n"
                                   "The driver keeps what all its programs share in a runtime "
                                   "folder that must be a real folder of yours that no other user "
                                   "may enter (mode 0700). Remove or fix that folder (chmod 700), "
                                   "or set KELDA2_RUNTIME_DIR to such a folder, and start again.";
// Always the last bit-rate entry. CustomIndex recognises it only by this exact text.
const char* const kCustom = "Custom";
// Returned by SelectedDevice when no tab is current or the index lies outside m_devices.
const char* const kDefaultDevice = "orvican";

// Families whose hardware is registered by hand (ISA cards, parallel-port
// dongles): the only ones where the driver takes a registration, so the only
// ones that offer Add and Delete.
bool takesRegistrations(const std::string& device) {
    return device == "tarvo_isa" || device == "tarvo_dng";
}

namespace hwparam = can::hwparam;

// Four upper-case hex digits with leading zeros; for example, 0x14 gives "0014" and 0xabc gives
// "0ABC".
QString hex4(uint16_t code) {
    return QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

// The bus-timing edit; nothing when it holds no code 0..FFFF.
std::optional<uint16_t> readBusTiming(const QString& text) {
    uint16_t code = 0;
    if (common::ParseHexCode16(text, code) != common::HexCodeError::None)
        return std::nullopt;
    return code;
}

// Tabs at least 24 pixels high.
class TDeviceTabBar : public QTabBar {
  public:
    using QTabBar::QTabBar;

  protected:
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        s.setHeight(std::max(s.height(), 24));
        return s;
    }
};

// The page area below the tabs, drawn as the frame of a tab widget.
class TTabPane : public QWidget {
  public:
    TTabPane(QTabBar* Tabs, QWidget* Parent) : QWidget(Parent), m_tabs(Tabs) {}

  protected:
    // Paints only the tab-widget frame. The tab bar's rectangle is moved into this pane's
    // coordinates by subtracting the two positions, since both widgets share the frame as parent.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        option.tabBarSize = m_tabs->sizeHint();
        option.tabBarRect = QRect(m_tabs->pos() - pos(), m_tabs->size());
        option.selectedTabRect = m_tabs->tabRect(m_tabs->currentIndex());
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    }

  private:
    QTabBar* m_tabs;
};

// Raises the counter for one scope and lowers it on every exit path. Because it is a counter,
// nested guards keep the handlers quiet until the outermost one ends.
class TFillGuard {
  public:
    explicit TFillGuard(int& Counter) : m_counter(Counter) { ++m_counter; }
    ~TFillGuard() { --m_counter; }
    TFillGuard(const TFillGuard&) = delete;
    TFillGuard& operator=(const TFillGuard&) = delete;

  private:
    int& m_counter;
};

} // namespace

// The admin check and the dialog runner are held as callables, and the handlers test them for
// emptiness before every call. m_strDevice starts as whatever the client reports.
TConnectFrame::TConnectFrame(TTARVOClient& Client, QWidget* Parent)
    : QWidget(Parent), m_Client(Client), m_AdminCheck(can::CheckAdminRights),
      m_DialogRunner([](TAddHwDlg& Dialog) { return Dialog.exec(); }) {
    setObjectName(QStringLiteral("TConnectFrame"));
    setAccessibleName(QStringLiteral("CAN connection"));

    m_DeviceTabControl = new TDeviceTabBar(this);
    m_DeviceTabControl->setObjectName(QStringLiteral("DeviceTabControl"));
    m_DeviceTabControl->setAccessibleName(QStringLiteral("CAN driver"));
    m_DeviceTabControl->setDrawBase(false);
    m_DeviceTabControl->setExpanding(false);
    m_DeviceTabControl->setIconSize(QSize(16, 16));
    m_DeviceTabControl->setFocusPolicy(Qt::StrongFocus);

    m_TabPage = new TTabPane(m_DeviceTabControl, this);
    m_TabPage->setObjectName(QStringLiteral("TabPage"));

    m_Label2 = new QLabel(QStringLiteral("Available CAN &hardware:"), m_TabPage);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_HwListBox = new TorviListBox(m_TabPage);
    m_HwListBox->setObjectName(QStringLiteral("HwListBox"));
    m_HwListBox->setAccessibleName(QStringLiteral("Available CAN hardware"));
    m_HwListBox->SetViewStyle(vsXP);
    m_HwListBox->SetItemHeight(13);
    m_HwListBox->setIconSize(QSize(16, 16));
    m_Label2->setBuddy(m_HwListBox);

    m_btnAddHw = new QPushButton(QStringLiteral("&Add..."), m_TabPage);
    m_btnAddHw->setObjectName(QStringLiteral("btnAddHw"));
    m_btnAddHw->setAccessibleDescription(
        QStringLiteral("Register an ISA card or a parallel-port dongle"));
    m_btnDeleteHw = new QPushButton(QStringLiteral("&Delete"), m_TabPage);
    m_btnDeleteHw->setObjectName(QStringLiteral("btnDeleteHw"));
    m_btnDeleteHw->setAccessibleDescription(
        QStringLiteral("Remove the selected hardware registration"));
    m_btnDeleteHw->setEnabled(false);

    m_WarningPanel = new TorviPanel(m_TabPage);
    m_WarningPanel->setObjectName(QStringLiteral("WarningPanel"));
    m_WarningPanel->SetViewStyle(vsXP);
    m_WarningPanel->SetBevelOuter(bvNone);
    m_WarningPanel->SetBorderStyle(bsSingle);
    m_WarningPanel->SetBorderWidth(3);
    m_WarningPanel->SetColor(QColor(255, 251, 214));
    m_WarningPanel->setAccessibleName(QStringLiteral("Warning"));
    m_WarningPanel->setAccessibleDescription(QString::fromLatin1(kOccupied));
    m_imgError = new QLabel(m_WarningPanel);
    m_imgError->setObjectName(QStringLiteral("imgError"));
    m_imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_imgError->setAccessibleName(QStringLiteral("Warning"));
    m_Label1 = new QLabel(QString::fromLatin1(kOccupied), m_WarningPanel);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setWordWrap(true);
    {
        auto* row = new QHBoxLayout(m_WarningPanel);
        row->setContentsMargins(4, 4, 4, 4);
        row->addWidget(m_imgError, 0, Qt::AlignTop);
        row->addWidget(m_Label1, 1);
    }
    m_WarningPanel->hide();

    m_Label3 = new QLabel(QStringLiteral("Bit &rate:"), m_TabPage);
    m_Label3->setObjectName(QStringLiteral("Label3"));
    m_cbBaudrate = new QComboBox(m_TabPage);
    m_cbBaudrate->setObjectName(QStringLiteral("cbBaudrate"));
    m_cbBaudrate->setAccessibleName(QStringLiteral("Bit rate"));
    m_cbBaudrate->setMaxVisibleItems(16);
    m_cbBaudrate->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_cbBaudrate->setMinimumContentsLength(13);
    m_Label3->setBuddy(m_cbBaudrate);

    m_lBaudrateVal = new QLabel(QStringLiteral("Bus &timing register value (Hex):"), m_TabPage);
    m_lBaudrateVal->setObjectName(QStringLiteral("lBaudrateVal"));
    m_eBaudrateVal = new TorviEdit(m_TabPage);
    m_eBaudrateVal->setObjectName(QStringLiteral("eBaudrateVal"));
    m_eBaudrateVal->setAccessibleName(QStringLiteral("Bus timing register value (Hex)"));
    // The edit starts disabled with "0014"; cbBaudrateChange enables it only for the Custom entry.
    m_eBaudrateVal->SetAsString(QStringLiteral("0014"));
    m_eBaudrateVal->setMaxLength(8);
    m_eBaudrateVal->setFixedWidth(
        m_eBaudrateVal->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    m_eBaudrateVal->Disable();
    m_lBaudrateVal->setBuddy(m_eBaudrateVal);

    // Layout: the list with its warning below it and the buttons beside it;
    // the bit rate along the bottom.
    auto* listColumn = new QVBoxLayout();
    listColumn->setSpacing(6); // the list ends 6 pixels above the warning
    listColumn->addWidget(m_HwListBox, 1);
    listColumn->addWidget(m_WarningPanel);

    auto* buttonColumn = new QVBoxLayout();
    buttonColumn->addWidget(m_btnAddHw);
    buttonColumn->addWidget(m_btnDeleteHw);
    buttonColumn->addStretch(1);

    auto* rateRow = new QHBoxLayout();
    // The grid's two spacings differ, so the row would take the style's
    // (nearly none) between a label and its control.
    rateRow->setSpacing(8);
    rateRow->addWidget(m_Label3);
    rateRow->addWidget(m_cbBaudrate);
    rateRow->addSpacing(18);
    rateRow->addWidget(m_lBaudrateVal);
    rateRow->addWidget(m_eBaudrateVal);
    rateRow->addStretch(1);

    auto* page = new QGridLayout(m_TabPage);
    page->setContentsMargins(10, 10, 10, 10);
    page->setVerticalSpacing(6);
    page->setHorizontalSpacing(8);
    page->addWidget(m_Label2, 0, 0, 1, 2);
    page->addLayout(listColumn, 1, 0);
    page->addLayout(buttonColumn, 1, 1);
    page->addItem(new QSpacerItem(1, 4), 2, 0);
    page->addLayout(rateRow, 3, 0, 1, 2);
    page->setRowStretch(1, 1);
    page->setColumnStretch(0, 1);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(m_DeviceTabControl, 0, Qt::AlignLeft);
    frame->addWidget(m_TabPage, 1);

    setTabOrder(m_DeviceTabControl, m_HwListBox);
    setTabOrder(m_HwListBox, m_btnAddHw);
    setTabOrder(m_btnAddHw, m_btnDeleteHw);
    setTabOrder(m_btnDeleteHw, m_cbBaudrate);
    setTabOrder(m_cbBaudrate, m_eBaudrateVal);
    setMinimumSize(504, 328);

    // Ignored while tabs are rebuilt, since addTab and removeTab emit currentChanged.
    connect(m_DeviceTabControl, &QTabBar::currentChanged, this, [this] {
        if (m_nFilling == 0)
            DeviceTabControlChange();
    });
    m_HwListBox->SetOnChange([this](TorviListBox*, int32_t) {
        if (m_nFilling == 0)
            HwListBoxClick();
    });
    // activated fires only on a user choice, not on setCurrentIndex. That is why the fill and
    // click code call cbBaudrateChange themselves after changing the index.
    connect(m_cbBaudrate, qOverload<int>(&QComboBox::activated), this,
            [this] { cbBaudrateChange(); });
    // The typed code travels with the "Custom" entry, so choosing it again shows it.
    connect(m_eBaudrateVal, &QLineEdit::textEdited, this, [this](const QString& Text) {
        // An unreadable code stores 0 on the Custom entry, so choosing Custom again would then
        // show "0000".
        const int custom = CustomIndex();
        if (custom >= 0 && m_cbBaudrate->currentIndex() == custom)
            m_cbBaudrate->setItemData(custom, readBusTiming(Text).value_or(0));
    });
    connect(m_btnAddHw, &QPushButton::clicked, this, [this] { btnAddHwClick(); });
    connect(m_btnDeleteHw, &QPushButton::clicked, this, [this] { btnDeleteHwClick(); });

    m_strDevice = m_Client.Device();
    m_fHardwareOccupied = false;
}

// Clears the list box callback, which captures this. QWidget deletes the children only after this
// body, so the callback could otherwise reach a half-destroyed frame.
TConnectFrame::~TConnectFrame() {
    m_HwListBox->SetOnChange({});
}

// Compares case-insensitively, so "Orvican" and "orvican" count as the same family.
bool TConnectFrame::DeviceDifference() const {
    return common::AsciiLower(m_strDevice) != common::AsciiLower(m_strDeviceOriginal);
}

uint16_t TConnectFrame::HwBaud() {
    // A code the edit can't hold keeps the last one; BusTimingTyped says so.
    if (const auto code = readBusTiming(m_eBaudrateVal->text()))
        m_wBaud = *code;
    // The edit is enabled to this frame only for Custom on free hardware. Only then does the typed
    // code become the user's code, which the next list fill puts on the Custom entry.
    if (m_eBaudrateVal->isEnabledTo(this))
        m_wUserBaud = m_wBaud;
    return m_wBaud;
}

bool TConnectFrame::BusTimingTyped() const {
    return readBusTiming(m_eBaudrateVal->text()).has_value();
}

void TConnectFrame::ShowNoDeviceMessage() {
    can::showMessage(kNoDevice, can::MessageIcon::Error);
}

// Probes each family by selecting it and reading back Device(). A family counts when the
// lower-cased result equals its name, so family names must be lower case. The client's device is
// restored afterwards.
bool TConnectFrame::CheckDevices() {
    const std::string remembered = m_Client.Device();
    bool any = false;
    for (const can::TDriverFamily& family : can::kDriverFamilies) {
        m_Client.SetDevice(family.Device);
        if (common::AsciiLower(m_Client.Device()) == family.Device)
            any = true;
    }
    m_Client.SetDevice(remembered);
    if (!any)
        ShowNoDeviceMessage();
    return any;
}

// Tabs must exist before the list fill, because FillHardwareList uses the m_strDevice that
// FillDeviceTabs settles.
bool TConnectFrame::Init() {
    if (!FillDeviceTabs()) {
        ShowNoDeviceMessage();
        return false;
    }
    FillHardwareList();
    return true;
}

std::string TConnectFrame::SelectedDevice() const {
    const int index = m_DeviceTabControl->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_devices.size()))
        return kDefaultDevice;
    return m_devices[static_cast<size_t>(index)].Name;
}

int TConnectFrame::DeviceTabControlGetImageIndex(int TabIndex) const {
    if (TabIndex < 0 || TabIndex >= static_cast<int>(m_devices.size()))
        return -1;
    return m_devices[static_cast<size_t>(TabIndex)].ImageIndex;
}

// The guard keeps DeviceTabControlChange from running while tabs are removed and added. On success
// the client is left set to m_strDevice, and m_strDeviceOriginal holds the client's own spelling
// for DeviceDifference.
bool TConnectFrame::FillDeviceTabs() {
    TFillGuard guard(m_nFilling);
    while (m_DeviceTabControl->count() > 0)
        m_DeviceTabControl->removeTab(0);
    m_devices.clear();
    for (const can::TDriverFamily& family : can::kDriverFamilies) {
        m_Client.SetDevice(family.Device);
        if (common::AsciiLower(m_Client.Device()) != family.Device)
            continue;
        m_devices.push_back({family.Device, family.ImageIndex});
        const int tab = m_DeviceTabControl->addTab(QString::fromLatin1(family.Caption));
        m_DeviceTabControl->setTabIcon(tab,
                                       can::ConnectedImage(DeviceTabControlGetImageIndex(tab)));
    }
    if (m_devices.empty())
        return false;
    const std::string wanted = common::AsciiLower(m_strDevice);
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const TDeviceTab& d) { return d.Name == wanted; });
    int index = 0;
    // A remembered family that is not present falls back to the first tab. For example, if only
    // one family answers, m_strDevice becomes its name.
    if (it == m_devices.end())
        m_strDevice = m_devices.front().Name;
    else
        index = static_cast<int>(it - m_devices.begin());
    m_Client.SetDevice(m_strDevice);
    m_strDeviceOriginal = m_Client.Device();
    m_DeviceTabControl->setCurrentIndex(index);
    m_TabPage->update();
    return true;
}

void TConnectFrame::DeviceTabControlChange() {
    m_strDevice = SelectedDevice();
    FillHardwareList();
    m_TabPage->update();
    m_DeviceTabControl->setFocus();
}

// Runs only with admin rights; isNT is filled by the check but not used here.
void TConnectFrame::RemoveStaleRegistrations() {
    bool isNT = false;
    if (!m_AdminCheck || !m_AdminCheck(isNT))
        return;
    m_Client.DropStaleRegistrations();
}

void TConnectFrame::ShowDriverProblem() {
    // A driver that can't use its runtime folder lists nothing: say why, on
    // the page, and what to do.
    const auto problem = can::HardwareTextParam(m_Client, 0, hwparam::kDriverProblem);
    m_DriverProblem = problem ? QString::fromLocal8Bit(problem->c_str()) : QString();
}

// Rebuilds both the hardware list and the bit-rate entries for m_strDevice. The guard keeps the
// list callback quiet, so selection effects come only from the explicit HwListBoxClick call.
void TConnectFrame::FillHardwareList() {
    TFillGuard guard(m_nFilling);
    m_HwListBox->clear();
    m_cbBaudrate->clear();
    m_Client.SetDevice(m_strDevice);

    RemoveStaleRegistrations();

    // Ascending, the order of the handles that calvo-cli takes.
    for (const uint8_t hHw : can::HardwareHandles(m_Client))
        AddHardwareItem(hHw);
    ShowDriverProblem();
    const bool registers = takesRegistrations(m_strDevice);
    m_btnAddHw->setVisible(registers);
    m_btnDeleteHw->setVisible(registers);
    if (!registers)
        m_btnDeleteHw->setEnabled(false);

    for (const uint16_t code : can::kStandardBusTimings)
        m_cbBaudrate->addItem(can::BitRateText(code), code);
    // The Custom entry carries m_wUserBaud, so a code typed earlier returns with it.
    m_cbBaudrate->addItem(QString::fromLatin1(kCustom), m_wUserBaud);

    // The handle seen before the refill is kept in m_hHwLast so the same hardware is reselected
    // when it still appears.
    if (m_hHw != 0)
        m_hHwLast = m_hHw;
    m_hHw = 0;

    if (m_HwListBox->count() > 0) {
        int selected = -1;
        if (m_hHwLast != 0)
            for (int i = 0; i < m_HwListBox->count() && selected < 0; ++i)
                if (m_HwListBox->item(i)->data(Qt::UserRole).toUInt() == m_hHwLast)
                    selected = i;
        // When the last handle is gone, or none was kept, the first row is chosen.
        if (selected < 0) {
            selected = 0;
            m_hHw = static_cast<uint8_t>(m_HwListBox->item(0)->data(Qt::UserRole).toUInt());
        }
        m_HwListBox->SetItemIndex(selected);
    }
    HwListBoxClick();

    // m_wBaud is 0 until a rate has been chosen. A code found in no entry gives index -1;
    // cbBaudrateChange then returns early and the next block picks the first entry.
    if (m_wBaud != 0) {
        m_cbBaudrate->setCurrentIndex(BaudrateIndexOf(m_wBaud));
        cbBaudrateChange();
        m_HwListBox->setFocus();
    }
    // On a first fill, index 0 becomes current and m_wBaud takes that entry's code.
    if (m_cbBaudrate->currentIndex() < 0) {
        m_cbBaudrate->setCurrentIndex(0);
        m_wBaud = static_cast<uint16_t>(m_cbBaudrate->itemData(0).toUInt());
        // Keep the edit showing the code of the rate now selected.
        cbBaudrateChange();
    }
    RaiseSelectConnection();
}

// Handles for which no text can be read get no row.
void TConnectFrame::AddHardwareItem(uint8_t hHw) {
    const auto text = can::HardwareItemText(m_Client, hHw);
    if (!text)
        return;
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(text->c_str()));
    item->setData(Qt::UserRole, hHw);
    m_HwListBox->addItem(item);
}

// Returns 0 when no row is current, which the callers treat as "no hardware".
uint8_t TConnectFrame::SelectedHandle() const {
    const QListWidgetItem* item = m_HwListBox->currentItem();
    if (!item || m_HwListBox->currentRow() < 0)
        return 0;
    return static_cast<uint8_t>(item->data(Qt::UserRole).toUInt());
}

// Returns the first match. Because standard entries come before Custom, a user code equal to a
// standard one selects the standard entry.
int TConnectFrame::BaudrateIndexOf(uint16_t Code) const {
    for (int i = 0; i < m_cbBaudrate->count(); ++i)
        if (m_cbBaudrate->itemData(i).toUInt() == Code)
            return i;
    return -1;
}

// Returns -1 when the last entry is not Custom, e.g. while the combo is empty.
int TConnectFrame::CustomIndex() const {
    const int last = m_cbBaudrate->count() - 1;
    return last >= 0 && m_cbBaudrate->itemText(last) == QLatin1String(kCustom) ? last : -1;
}

// Reads the selected handle and decides whether its bit rate is fixed. It is fixed when another
// program uses it or when its interface is up with a nonzero bit rate. In that case the combo
// shows the hardware's bus-timing code, and an unlisted code goes onto the Custom entry. Without a
// readable bus-timing code the hardware stays free.
void TConnectFrame::HwListBoxClick() {
    m_hHw = SelectedHandle();
    m_fHardwareOccupied = false;
    QString warning = QString::fromLatin1(kOccupied);

    if (m_hHw != 0) {
        const auto net = can::HardwareParam(m_Client, m_hHw, hwparam::kNet);
        const auto up = can::HardwareParam(m_Client, m_hHw, hwparam::kLinkUp);
        const auto bitrate = can::HardwareParam(m_Client, m_hHw, hwparam::kBitrate);
        // Another program: a client of another Calvo on the net, or a socket
        // on the interface while this program has none there.
        const auto receivers = can::HardwareParam(m_Client, m_hHw, hwparam::kReceivers);
        // Receivers count as another program only while this client itself is not connected.
        bool otherProgram = receivers && *receivers > 0 && !m_Client.IsConnected();
        if (net && *net != 0) {
            const auto hNet = static_cast<uint8_t>(*net);
            otherProgram = otherProgram || m_Client.OtherProgramClientCount(hNet) > 0;
            // An interface that is up runs at its rate, with or without others on it.
            const bool ownRate = up && *up != 0 && bitrate && *bitrate != 0;
            if (otherProgram || ownRate) {
                if (const auto code = can::HardwareParam(m_Client, m_hHw, hwparam::kBusTiming)) {
                    m_wBaud = static_cast<uint16_t>(*code);
                    int index = BaudrateIndexOf(m_wBaud);
                    if (index < 0) {
                        m_wUserBaud = m_wBaud;
                        index = CustomIndex();
                        if (index >= 0)
                            m_cbBaudrate->setItemData(index, m_wUserBaud);
                    }
                    m_cbBaudrate->setCurrentIndex(index);
                    m_fHardwareOccupied = true;
                    // The generic occupied text stays when another program is involved; only the
                    // own-rate case names the rate.
                    if (!otherProgram)
                        warning =
                            QString::fromLatin1(kRunsAtOwnRate).arg(can::BitRateText(m_wBaud));
                    cbBaudrateChange();
                }
            }
        }
    }

    // A driver problem takes precedence over the occupied warning, and this branch leaves the
    // combo's enabled state unchanged.
    if (!m_DriverProblem.isEmpty()) {
        m_Label1->setText(QString::fromLatin1(kDriverProblem).arg(m_DriverProblem));
        m_WarningPanel->setAccessibleDescription(m_Label1->text());
        m_WarningPanel->show();
    } else if (m_fHardwareOccupied) {
        m_Label1->setText(warning);
        m_WarningPanel->setAccessibleDescription(warning);
        m_cbBaudrate->setEnabled(false);
        m_WarningPanel->show();
    } else {
        m_cbBaudrate->setEnabled(true);
        m_WarningPanel->hide();
        // Back on free hardware the typed code may be changed again.
        if (m_cbBaudrate->currentIndex() >= 0 && m_cbBaudrate->currentIndex() == CustomIndex())
            m_eBaudrateVal->setEnabled(true);
    }

    // Delete depends on the hardware type reading at most 0x100, and only where Add is shown and a
    // row is current. When the type cannot be read, the button keeps its previous state.
    if (!m_btnAddHw->isHidden() && m_HwListBox->currentRow() >= 0)
        if (const auto type = can::HardwareParam(m_Client, m_hHw, hwparam::kType))
            m_btnDeleteHw->setEnabled(*type <= 0x100);

    RaiseSelectConnection();
}

// The edit is writable only for Custom on free hardware. It always shows the code of the chosen
// entry, so a standard rate displays its fixed code.
void TConnectFrame::cbBaudrateChange() {
    const int index = m_cbBaudrate->currentIndex();
    if (index < 0)
        return;
    const bool custom =
        m_cbBaudrate->itemText(index) == QLatin1String(kCustom) && !m_fHardwareOccupied;
    m_eBaudrateVal->setEnabled(custom);
    m_wBaud = static_cast<uint16_t>(m_cbBaudrate->itemData(index).toUInt());
    m_eBaudrateVal->SetAsString(hex4(m_wBaud));
    if (custom)
        m_eBaudrateVal->setFocus();
}

// Tells the owner whether any hardware row is current.
void TConnectFrame::RaiseSelectConnection() {
    if (m_OnConnectSel)
        m_OnConnectSel(this, m_HwListBox->currentRow() >= 0);
}

// Needs admin rights. After an accepted dialog it fetches the driver name for the message and the
// row text, then registers the hardware. The new handle comes back through hHw.
void TConnectFrame::btnAddHwClick() {
    bool isNT = false;
    if (!m_AdminCheck || !m_AdminCheck(isNT)) {
        can::showMessage(kNoAdminRights, can::MessageIcon::Error);
        return;
    }
    TAddHwDlg dialog(m_Client, this);
    if (!m_DialogRunner || m_DialogRunner(dialog) != QDialog::Accepted)
        return;

    char driverName[256] = {};
    m_Client.GetDriverName(dialog.DriverNo(), driverName);
    driverName[sizeof driverName - 1] = '\0';

    uint8_t hHw = 0;
    const uint32_t code =
        m_Client.AddLegacyHardware(dialog.DriverNo(), dialog.Port(), dialog.Interrupt(), hHw);
    if (hHw == 0)
        return; // all sixteen handles taken
    // The port is printed as four upper-case hex digits; for example, 0x2F8 appears as "02F8h".
    if (code != 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Error while initializing Hardware %s at I/O-address %.4Xh.", driverName,
                      dialog.Port());
        can::showMessage(text, can::MessageIcon::Error);
        return;
    }

    // The row text is built from the dialog's values, not read back from the driver.
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(
        can::LegacyHardwareText(driverName, dialog.Port(), dialog.Interrupt()).c_str()));
    item->setData(Qt::UserRole, hHw);
    m_HwListBox->addItem(item);
    {
        // Selecting under the guard avoids a second HwListBoxClick through the list callback.
        TFillGuard guard(m_nFilling);
        m_HwListBox->SetItemIndex(m_HwListBox->count() - 1);
    }
    HwListBoxClick();
}

void TConnectFrame::btnDeleteHwClick() {
    bool isNT = false;
    if (!m_AdminCheck || !m_AdminCheck(isNT)) {
        can::showMessage(kNoAdminRights, can::MessageIcon::Error);
        return;
    }
    const int index = m_HwListBox->currentRow();
    if (index < 0)
        return;
    const uint8_t hHw = SelectedHandle();
    // A failed delete leaves the list unchanged and shows no message.
    if (m_Client.DeleteLegacyHardware(hHw) != 0)
        return;

    {
        TFillGuard guard(m_nFilling);
        m_HwListBox->DeleteItem(index);
        // Selects the row above the deleted one; deleting row 0 passes -1.
        m_HwListBox->SetItemIndex(index - 1);
    }
    HwListBoxClick();
}
