/*
 * Builds the modal Qt dialog for registering one piece of legacy CAN hardware and checks what the
 * user enters. Each time the program shows the dialog, FormShow asks the comm object for the names
 * of driver numbers 1 to 16 and lists those that have one, storing the number on each item.
 * Selecting a row shows its description. OK validates type, hex I/O address and interrupt in that
 * order, stores them in the result fields and accepts. Callers should read Port, Interrupt and
 * DriverNo only after an Accepted close, because a failed attempt may already have overwritten
 * some of them.
 */
#include "TAddHwDlg.h"

#include "ConnectedImages.h"
#include "MessageSink.h"
#include "TTARVOComm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Used both as the window title and as the accessible name.
const char* const kCaption = "Add CAN hardware";
const char* const kSelectHardware = "Please select hardware !";
const char* const kSelectAddress = "Please select I/O-address !";
const char* const kInvalidAddress = "Invalid I/O-address.";
const char* const kSelectInterrupt = "Please select Interrupt !";

// Offered addresses are four hex digits without a prefix. This matches the four-character limit on
// the edit and the format readHex accepts.
const char* const kPorts[] = {"0100", "0120", "0140", "0200", "0220", "0278", "02E8", "02F8",
                              "0300", "0320", "0340", "0378", "03BC", "03E8", "03F8"};
// Decimal texts. OkButtonClick turns the chosen one into a number with toUInt, so "10" becomes 10.
const char* const kInterrupts[] = {"3", "4", "5", "7", "9", "10", "11", "12", "15"};

// kSpp and kEpp are second lines that Description appends to the dongle texts to name the port
// mode.
const char* const kSpp = "The dongle is configured to operate in Multiplex Mode, to comply with "
                         "Standard Parallel Ports (SPP).";
const char* const kEpp = "The dongle is configured to operate in EPP Mode, to comply with "
                         "Enhanced Parallel Ports (EPP) or Extended Capability Ports (ECP).";
const char* const kDongle2A = "Adds a TARVO parallel port dongle compatible with the CAN 2.0A "
                              "protocol (11-bit CAN-IDs).";
const char* const kDongle2B = "Adds a TARVO parallel port dongle equipped with a SJA1000 CAN "
                              "controller, which is compatible with the CAN 2.0B protocol "
                              "(29-bit CAN-IDs).";
const char* const kDonglePro = "Adds a TARVO-Dongle PRO.";

// The driver number is kept on each list item under this role because sortItems reorders rows by
// name, so a row index says nothing about the number.
constexpr int kDriverNoRole = Qt::UserRole;

// Accepts 1 to 8 hex digits of either case and fills Value; for example, "02F8" gives 0x2F8 = 760.
// The character loop rejects anything else, such as a sign, spaces or a "0x" prefix. Eight digits
// at most always fit in uint32_t.
bool readHex(const QString& Text, uint32_t& Value) {
    if (Text.isEmpty() || Text.size() > 8)
        return false;
    for (const QChar c : Text)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    bool ok = false;
    Value = Text.toUInt(&ok, 16);
    return ok;
}

} // namespace

// Builds widgets, layouts and connections only. The type list stays empty until FormShow runs on
// the first show.
TAddHwDlg::TAddHwDlg(TTARVOComm& Comm, QWidget* Owner) : QDialog(Owner), m_Comm(Comm) {
    setObjectName(QStringLiteral("TAddHwDlg"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setAccessibleName(QString::fromLatin1(kCaption));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_Label4 = new QLabel(QStringLiteral("&Type of CAN hardware:"), this);
    m_Label4->setObjectName(QStringLiteral("Label4"));
    m_TypeListView = new QListWidget(this);
    m_TypeListView->setObjectName(QStringLiteral("TypeListView"));
    m_TypeListView->setAccessibleName(QStringLiteral("Type of CAN hardware"));
    m_TypeListView->setViewMode(QListView::ListMode);
    m_TypeListView->setIconSize(QSize(16, 16));
    m_TypeListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_TypeListView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_TypeListView->setMinimumHeight(150);
    m_Label4->setBuddy(m_TypeListView);

    m_GroupBox1 = new QGroupBox(QStringLiteral("Description"), this);
    m_GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // The placeholder text is replaced by TypeListViewSelectItem once a row is selected. A height
    // of four lines leaves room for the two-line descriptions.
    m_lbDescription = new QLabel(QStringLiteral("lbDescription"), m_GroupBox1);
    m_lbDescription->setObjectName(QStringLiteral("lbDescription"));
    m_lbDescription->setWordWrap(true);
    m_lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lbDescription->setMinimumHeight(m_lbDescription->fontMetrics().lineSpacing() * 4);
    m_lbDescription->setAccessibleName(QStringLiteral("Description"));
    auto* descriptionLayout = new QVBoxLayout(m_GroupBox1);
    descriptionLayout->addWidget(m_lbDescription);

    m_Label3 = new QLabel(QStringLiteral("I/O &address:"), this);
    m_Label3->setObjectName(QStringLiteral("Label3"));
    m_PortComboBox = new QComboBox(this);
    m_PortComboBox->setObjectName(QStringLiteral("PortComboBox"));
    m_PortComboBox->setAccessibleName(QStringLiteral("I/O address"));
    // Editable so that an unlisted address can be typed. NoInsert keeps typed text out of the
    // list. Index -1 with empty edit text forces an explicit choice, so OK reports kSelectAddress
    // until one is made.
    m_PortComboBox->setEditable(true);
    m_PortComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_PortComboBox->setMaxVisibleItems(10);
    for (const char* port : kPorts)
        m_PortComboBox->addItem(QString::fromLatin1(port));
    m_PortComboBox->lineEdit()->setMaxLength(4);
    m_PortComboBox->setCurrentIndex(-1);
    m_PortComboBox->setEditText(QString());
    m_Label3->setBuddy(m_PortComboBox);

    m_Label2 = new QLabel(QStringLiteral("&Interrupt:"), this);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_IntComboBox = new QComboBox(this);
    m_IntComboBox->setObjectName(QStringLiteral("IntComboBox"));
    m_IntComboBox->setAccessibleName(QStringLiteral("Interrupt"));
    m_IntComboBox->setMaxVisibleItems(10);
    for (const char* irq : kInterrupts)
        m_IntComboBox->addItem(QString::fromLatin1(irq));
    // No interrupt is preselected. This box is not editable, so index -1 is the only "nothing
    // chosen" state OkButtonClick has to test.
    m_IntComboBox->setCurrentIndex(-1);
    m_Label2->setBuddy(m_IntComboBox);

    m_OkButton = new QPushButton(QStringLiteral("OK"), this);
    m_OkButton->setObjectName(QStringLiteral("OkButton"));
    m_OkButton->setDefault(true);
    m_CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* fields = new QGridLayout();
    fields->addWidget(m_Label3, 0, 0);
    fields->addWidget(m_PortComboBox, 0, 1);
    fields->addItem(new QSpacerItem(16, 1), 0, 2);
    fields->addWidget(m_Label2, 0, 3);
    fields->addWidget(m_IntComboBox, 0, 4);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(4, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_OkButton);
    buttons->addWidget(m_CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Label4);
    layout->addWidget(m_TypeListView, 1);
    layout->addWidget(m_GroupBox1);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    setTabOrder(m_TypeListView, m_PortComboBox);
    setTabOrder(m_PortComboBox, m_IntComboBox);
    setTabOrder(m_IntComboBox, m_OkButton);
    setTabOrder(m_OkButton, m_CancelButton);
    resize(400, 380);

    // Selection changes refresh the description. Cancel rejects directly, while OK goes through
    // OkButtonClick and accepts only when every field passes.
    connect(m_TypeListView, &QListWidget::itemSelectionChanged, this,
            [this] { TypeListViewSelectItem(); });
    connect(m_OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(m_CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Maps driver numbers to text, using the same numbers as ImageIndex. Numbers 2, 3 and 5 to 8 join
// a hardware line with its port-mode line; for example, 5 gives kDongle2B, a newline, then kSpp.
// Any other number gives an empty string.
QString TAddHwDlg::Description(uint16_t DriverNo) {
    // Two-part descriptions are shown on two lines.
    const auto lines = [](const char* first, const char* second) {
        return QString::fromLatin1(first) + QLatin1Char('\n') + QString::fromLatin1(second);
    };
    switch (DriverNo) {
    case 1:
        return QStringLiteral(
            "Adds a TARVO-ISA card compatible with the CAN 2.0A protocol (11-bit CAN-IDs).");
    case 2:
        return lines(kDongle2A, kSpp);
    case 3:
        return lines(kDongle2A, kEpp);
    case 4:
        return QStringLiteral("Adds a third-party ISA CAN card.");
    case 5:
        return lines(kDongle2B, kSpp);
    case 6:
        return lines(kDongle2B, kEpp);
    case 7:
        return lines(kDonglePro, kSpp);
    case 8:
        return lines(kDonglePro, kEpp);
    case 9:
        return QStringLiteral("Adds a TARVO-ISA card equipped with a SJA1000 CAN controller, "
                              "which is compatible with the CAN 2.0B protocol (29-bit CAN-IDs).");
    default:
        return QString();
    }
}

// Picks the picture by the kind of hardware the descriptions name: 2 for the card numbers 1, 4 and
// 9, and 1 for the dongle numbers 2, 3 and 5 to 8. It returns 0 for every other number, including
// listed drivers that have no description.
int TAddHwDlg::ImageIndex(uint16_t DriverNo) {
    switch (DriverNo) {
    case 1:
    case 4:
    case 9:
        return 2;
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
        return 1;
    default:
        return 0;
    }
}

// Only non-spontaneous show events, those caused by show() or exec(), refill the list. A
// spontaneous one sent by the window system keeps the user's current selection.
void TAddHwDlg::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous())
        FormShow();
    QDialog::showEvent(Event);
}

void TAddHwDlg::FormShow() {
    // Clearing first lets the same dialog be shown again without duplicate rows.
    m_TypeListView->clear();
    for (uint16_t driverNo = 1; driverNo <= 16; ++driverNo) {
        // A zeroed 256-byte buffer is passed. A nonzero return skips that number, and the last
        // byte is forced to zero so an unterminated name cannot run past the buffer.
        char name[256] = {};
        if (m_Comm.GetDriverName(driverNo, name) != 0)
            continue;
        name[sizeof name - 1] = '\0';
        // A driver number with an empty name is treated as absent.
        if (name[0] == '\0')
            continue;
        auto* item = new QListWidgetItem(can::ConnectedImage(ImageIndex(driverNo)),
                                         QString::fromLocal8Bit(name));
        item->setData(kDriverNoRole, driverNo);
        m_TypeListView->addItem(item);
    }
    // Sorting is by the displayed name, so row 0 is the alphabetically first type, not driver 1.
    m_TypeListView->sortItems(Qt::AscendingOrder);
    if (m_TypeListView->count() > 0)
        m_TypeListView->setCurrentRow(0);
    // Called directly so the description matches the row now current. With no rows it returns
    // early, and the label keeps its earlier text.
    TypeListViewSelectItem();
}

void TAddHwDlg::TypeListViewSelectItem() {
    const QListWidgetItem* item = m_TypeListView->currentItem();
    // The current item can exist without being selected; in that case the description is left as
    // it is.
    if (!item || !item->isSelected())
        return;
    m_lbDescription->setText(
        Description(static_cast<uint16_t>(item->data(kDriverNoRole).toUInt())));
}

// Each failed check shows its message, moves focus to the offending field and returns with the
// dialog still open.
void TAddHwDlg::OkButtonClick() {
    const QList<QListWidgetItem*> selected = m_TypeListView->selectedItems();
    if (selected.isEmpty()) {
        can::showMessage(kSelectHardware, can::MessageIcon::Information);
        m_TypeListView->setFocus();
        return;
    }
    // Only the first selected item counts; single-selection mode allows no more.
    m_wDriverNo = static_cast<uint16_t>(selected.first()->data(kDriverNoRole).toUInt());

    const QString address = m_PortComboBox->currentText();
    if (address.isEmpty()) {
        can::showMessage(kSelectAddress, can::MessageIcon::Information);
        m_PortComboBox->setFocus();
        return;
    }
    uint32_t port = 0;
    // Typed text such as "2F8" passes as 760. Text like "xyz", or more than eight digits, is
    // refused with an error message.
    if (!readHex(address, port)) {
        can::showMessage(kInvalidAddress, can::MessageIcon::Error);
        m_PortComboBox->setFocus();
        return;
    }
    m_dwPort = port;

    if (m_IntComboBox->currentIndex() < 0) {
        can::showMessage(kSelectInterrupt, can::MessageIcon::Error);
        m_IntComboBox->setFocus();
        return;
    }
    // The text is always one of kInterrupts, so toUInt yields its plain decimal value.
    m_wInterrupt = static_cast<uint16_t>(m_IntComboBox->currentText().toUInt());
    accept();
}
