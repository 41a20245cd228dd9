// Shows the CAN connection frame in a window laid out like the wizard's page,
// or the add-hardware dialog.
//   canframe-demo [--sample] [--occupied] [--tab N] [--dialog] [--screenshot FILE]
// --sample uses a private key store with the ISA and dongle drivers and some
// registered hardware; --occupied lets a second client run hardware 1 at a
// non-standard bit rate first. With --screenshot the window is drawn into FILE
// (PNG) and the program ends.

#include "AdminRights.h"
#include "BusTimingText.h"
#include "KeyStore.h"
#include "MessageSink.h"
#include "TAddHwDlg.h"
#include "TConnectFrame.h"
#include "TTARVOClient.h"

#include "components/TorviEdit.h"
#include "components/TorviListBox.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// Stores one value as a file named name under root/System/CurrentControlSet/Services/family,
// creating the folders. An empty name only creates the folder. A file that can't be opened is
// skipped without notice.
void writeSampleValue(const QString& root, const QString& family, const QString& name,
                      const QByteArray& data) {
    const QString dir = root + "/System/CurrentControlSet/Services/" + family;
    QDir().mkpath(dir);
    if (name.isEmpty())
        return;
    QFile file(dir + "/" + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// A key store with the legacy drivers installed and three registrations.
void prepareSample(const QTemporaryDir& dir) {
    const QString registry = dir.path() + "/registry";
    // One ISA registration and two dongle registrations, each written as a comma-separated text
    // value.
    writeSampleValue(registry, "tarvo_isa", "Hardware1", "1,0x300,5");
    writeSampleValue(registry, "tarvo_dng", "Hardware1", "3,0x378,7");
    writeSampleValue(registry, "tarvo_dng", "Hardware2", "8,0x278,5");
    // The driver creates the runtime folder itself, private to the user.
    qputenv("KELDA2_REGISTRY_ROOT", registry.toLocal8Bit());
    qputenv("KELDA2_RUNTIME_DIR", (dir.path() + "/run").toLocal8Bit());
    // The port is only defaulted, so a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("KELDA2_VIRTUALCAN_PORT"))
        qputenv("KELDA2_VIRTUALCAN_PORT", "35491");
}

// Builds the status line. It shows "No CAN hardware selected." for handle 0; otherwise the
// selected list text, the bit-rate text and the timing as four uppercase hex digits, so 0x031C
// ends in "(031C)". If the list named "HwListBox" or its current item is missing, the name part is
// empty.
QString connectionText(TConnectFrame& frame, TTARVOClient& client) {
    if (frame.HwHandle() == 0)
        return QStringLiteral("No CAN hardware selected.");
    const QListWidgetItem* item = nullptr;
    if (auto* list = frame.findChild<QListWidget*>(QStringLiteral("HwListBox")))
        item = list->currentItem();
    const uint16_t baud = frame.HwBaud();
    Q_UNUSED(client);
    return QStringLiteral("%1 at %2 (%3)")
        .arg(item ? item->text() : QString(), can::BitRateText(baud),
             QStringLiteral("%1").arg(baud, 4, 16, QLatin1Char('0')).toUpper());
}

// White header band with a bold title enlarged 1.35 times in red and an indented subtitle, placed
// above the page body.
QWidget* titleBand(QWidget* parent) {
    auto* band = new QFrame(parent);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    band->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("CAN Connection"), band);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.35);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: #b01c1c"));
    layout->addWidget(title);
    auto* subtitle = new QLabel(
        QStringLiteral("Select the CAN hardware of your PC and the bit rate of its bus"), band);
    subtitle->setContentsMargins(6, 0, 0, 0);
    layout->addWidget(subtitle);
    return band;
}

// Sunken horizontal rule used above and below the page body.
QFrame* line(QWidget* parent) {
    auto* l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("canframe-demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the CAN connection frame or the add-hardware dialog."));
    parser.addHelpOption();
    const QCommandLineOption sampleOption(
        "sample", "Use a private key store with the legacy drivers and sample hardware.");
    const QCommandLineOption occupiedOption(
        "occupied", "Let a second client run hardware 1 at bus timing 0123 first.");
    const QCommandLineOption tabOption("tab", "Select driver tab N (0-based).", "N", "0");
    const QCommandLineOption dialogOption("dialog", "Show the add-hardware dialog.");
    const QCommandLineOption shotOption("screenshot", "Save a picture to FILE and quit.", "FILE");
    parser.addOptions({sampleOption, occupiedOption, tabOption, dialogOption, shotOption});
    parser.process(app);

    // Lives until main returns, so the sample key store exists for the whole run and is removed at
    // exit.
    QTemporaryDir sampleDir;
    if (parser.isSet(sampleOption))
        prepareSample(sampleDir);

    // Turns every can::showMessage call, including the library-missing error from TTARVOComm, into
    // a modal box. Error maps to Critical, Warning to Warning, and any other icon to Information.
    can::setMessageHandler(
        [](const std::string& caption, const std::string& text, can::MessageIcon icon) {
            const auto boxIcon = icon == can::MessageIcon::Error     ? QMessageBox::Critical
                                 : icon == can::MessageIcon::Warning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
            QMessageBox box(boxIcon, QString::fromStdString(caption), QString::fromStdString(text),
                            QMessageBox::Ok, QApplication::activeWindow());
            box.exec();
        });

    TTARVOClient client("MURIX-RAVIKTC demo", 1);
    // The library message has already been shown by then; exit code 1 marks the failure.
    if (!client.DriverInstalled())
        return 1;

    std::unique_ptr<TTARVOClient> holder;
    // Connects a second client with id 2 to hardware 1 at timing 0x0123 before the frame reads its
    // data. holder keeps that connection open until main returns.
    if (parser.isSet(occupiedOption)) {
        holder = std::make_unique<TTARVOClient>("canframe-demo holder", 2);
        holder->SetDevice("orvican");
        holder->SetHwHandle(1);
        holder->SetHwBaud(0x0123);
        holder->Connect();
    }

    const QString shot = parser.value(shotOption);
    // Dialog mode: without a screenshot the exit code is 0 when the user accepts and 1 otherwise.
    if (parser.isSet(dialogOption)) {
        if (parser.isSet(sampleOption))
            client.SetDevice("tarvo_dng"); // as opened from the dongle tab
        TAddHwDlg dialog(client);
        if (shot.isEmpty())
            return dialog.exec() == QDialog::Accepted ? 0 : 1;
        dialog.show(); // fills the type list
        // Selects the third type only when at least three exist; the combo lookups give index -1,
        // meaning no selection, if the text is absent.
        if (dialog.TypeListView()->count() > 2)
            dialog.TypeListView()->setCurrentRow(2);
        dialog.PortComboBox()->setCurrentIndex(dialog.PortComboBox()->findText("0378"));
        dialog.IntComboBox()->setCurrentIndex(dialog.IntComboBox()->findText("7"));
        dialog.TypeListView()->setFocus();
        // Lets pending layout and paint events run so the grab shows the chosen values.
        QApplication::processEvents();
        return dialog.grab().save(shot) ? 0 : 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Calvo - CAN Connection"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBand(&window));
    layout->addWidget(line(&window));

    auto* body = new QWidget(&window);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 14, 16, 8);
    auto* frame = new TConnectFrame(client, body);
    bodyLayout->addWidget(frame, 1);
    auto* status = new QLabel(body);
    status->setObjectName(QStringLiteral("ConnectionStatus"));
    status->setContentsMargins(2, 6, 0, 0);
    bodyLayout->addWidget(status);
    layout->addWidget(body, 1);
    layout->addWidget(line(&window));

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(10, 8, 10, 8);
    auto* about = new QLabel(QStringLiteral("Calvo CAN connection"), &window);
    about->setEnabled(false);
    buttons->addWidget(about);
    buttons->addStretch(1);
    auto* back = new QPushButton(QStringLiteral("< &Back"), &window);
    auto* next = new QPushButton(QStringLiteral("&Next >"), &window);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &window);
    buttons->addWidget(back);
    buttons->addWidget(next);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &window, &QWidget::close);
    QObject::connect(back, &QPushButton::clicked, &window, &QWidget::close);

    // Recomputes the status line. It is wired to connection selection, bit-rate choice and edits,
    // and Next, so the text follows every change.
    auto refresh = [frame, status, &client] {
        status->setText(QStringLiteral("Connection: ") + connectionText(*frame, client));
    };
    frame->SetOnSelectConnection([next, refresh](TConnectFrame*, bool IsOneSelected) {
        // Next is enabled only while a connection is selected.
        next->setEnabled(IsOneSelected);
        refresh();
    });
    QObject::connect(frame->cbBaudrate(), qOverload<int>(&QComboBox::activated), status, refresh);
    QObject::connect(frame->eBaudrateVal(), &QLineEdit::textChanged, status, refresh);
    // In this demo Next only refreshes the status; it does not leave the page.
    QObject::connect(next, &QPushButton::clicked, status, refresh);

    // What the main form copies from the client each time the page is shown.
    frame->SetHwHandle(client.HwHandle());
    frame->SetHwHandleLast(client.HwHandleLast());
    frame->SetHwBaud(client.HwBaud());
    frame->SetHwUserBaud(client.HwUserBaud());
    frame->SetExtended(client.Extended());
    frame->SetIDFrom(client.IDFrom());
    frame->SetIDTo(client.IDTo());
    frame->SetNetName(client.NetName());
    // The frame values are copied before these run. If either check fails, the demo exits with 1
    // before showing a window.
    if (!frame->CheckDevices() || !frame->Init())
        return 1;
    // Non-numeric input parses as 0; values outside 1 to count-1 keep the frame's default tab.
    const int tab = parser.value(tabOption).toInt();
    if (tab > 0 && tab < frame->DeviceTabControl()->count())
        frame->DeviceTabControl()->setCurrentIndex(tab);

    window.resize(640, 500);
    window.show();
    frame->HwListBox()->setFocus();
    // The window is shown and events are processed before grabbing, so the picture matches the
    // laid-out page; the exit code reports whether the PNG was saved.
    if (!shot.isEmpty()) {
        QApplication::processEvents();
        return window.grab().save(shot) ? 0 : 1;
    }
    return app.exec();
}
