#include "wizard/LiveValuesWindow.h"

#include "can/TTARVOClient.h"
#include "config/BitrateCodes.h"
#include "live/ChannelWatch.h"
#include "live/CsvExport.h"
#include "live/LiveBus.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kReadMs = 20;
constexpr int kDrawMs = 250;
// Enough for a 1 MBit/s bus between two reads, with room to spare.
constexpr int kFramesPerRead = 20000;

const TTARVODevice kFamilies[] = {tarvo_orvican, tarvo_usb, tarvo_pci,
                                  tarvo_pccard,  tarvo_isa, tarvo_dng};

bool Decodable(const live::WatchedChannel& channel) {
    return !channel.fRemote && channel.layout.Valid();
}

QString AgeText(int64_t ageMs) {
    return ageMs < 0 ? QStringLiteral("-") : QString::number(ageMs / 1000.0, 'f', 1) + " s";
}

} // namespace

LiveValuesWindow::LiveValuesWindow(live::WatchedChannels channels, const LiveConnection& connection,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), m_channels(std::move(channels)) {
    setObjectName(QStringLiteral("LiveValuesWindow"));
    setWindowTitle(QStringLiteral("Live values - Calvo"));
    resize(1000, 760);
    auto* layout = new QVBoxLayout(this);
    BuildConnectionBar(connection);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("CAN:"), this));
    bar->addWidget(m_family);
    bar->addWidget(new QLabel(QStringLiteral("Hardware:"), this));
    bar->addWidget(m_hardware);
    bar->addWidget(new QLabel(QStringLiteral("Bit rate:"), this));
    bar->addWidget(m_bitrate);
    bar->addWidget(m_connect);
    bar->addWidget(m_status, 1);
    layout->addLayout(bar);

    m_table = new QTableWidget(static_cast<int>(m_channels.size()), colCount, this);
    m_table->setObjectName(QStringLiteral("LiveTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Signal"),
                                        QStringLiteral("Value"), QStringLiteral("Unit"),
                                        QStringLiteral("Age"), QStringLiteral("State")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(colSignal, QHeaderView::Stretch);

    m_chart = new QChart;
    m_chart->setTitle(QStringLiteral("Last 60 s"));
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_timeAxis = new QValueAxis(m_chart);
    m_timeAxis->setRange(-60, 0);
    m_timeAxis->setTitleText(QStringLiteral("s"));
    m_timeAxis->setLabelFormat(QStringLiteral("%d"));
    m_valueAxis = new QValueAxis(m_chart);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const live::WatchedChannel& c = m_channels[i];
        const int row = static_cast<int>(i);
        const QString texts[colCount] = {c.sNo,   c.sName,     QString(),
                                         c.sUnit, AgeText(-1), QStringLiteral("waiting")};
        for (int col = 0; col < colCount; ++col)
            m_table->setItem(row, col, new QTableWidgetItem(texts[col]));
        m_table->item(row, colValue)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!Decodable(c)) {
            m_table->item(row, colState)->setText(QStringLiteral("no data"));
            m_table->item(row, colState)
                ->setToolTip(
                    c.fRemote
                        ? QStringLiteral("The message is sent as a remote frame without data.")
                        : QStringLiteral("The signal does not fit into the 8 data bytes."));
        }
        m_table->item(row, colAge)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* series = new QLineSeries(m_chart);
        series->setName(c.sNo);
        // Twelve curves need twelve colours; the chart theme has five.
        series->setColor(
            QColor::fromHsv(static_cast<int>(i * 360 / m_channels.size()), 220, i % 2 ? 160 : 220));
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_valueAxis);
        m_series.push_back(series);
    }
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[colCount] = {8, 0, 12, 8, 9, 9};
    for (int col = 0; col < colCount; ++col)
        if (widths[col])
            m_table->setColumnWidth(col, widths[col] * digit + 12);
    // Every channel's row in view without scrolling.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height() +
                              m_table->verticalHeader()->defaultSectionSize() *
                                  std::min<int>(static_cast<int>(m_channels.size()), 12) +
                              4);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("LiveChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chartView);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("&Pause"), this);
    m_pause->setObjectName(QStringLiteral("btnPause"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &LiveValuesWindow::SetPaused);
    m_export = new QPushButton(QStringLiteral("&Export CSV..."), this);
    m_export->setObjectName(QStringLiteral("btnExportCsv"));
    connect(m_export, &QPushButton::clicked, this, &LiveValuesWindow::ExportClicked);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kReadMs);
    connect(m_readTimer, &QTimer::timeout, this, &LiveValuesWindow::Poll);
    m_drawTimer = new QTimer(this);
    m_drawTimer->setInterval(kDrawMs);
    connect(m_drawTimer, &QTimer::timeout, this, &LiveValuesWindow::Redraw);
}

LiveValuesWindow::~LiveValuesWindow() {
    Disconnect();
}

void LiveValuesWindow::BuildConnectionBar(const LiveConnection& connection) {
    m_family = new QComboBox(this);
    m_family->setObjectName(QStringLiteral("cbFamily"));
    for (TTARVODevice device : kFamilies)
        m_family->addItem(QString::fromLatin1(TTARVOComm::DeviceName(device)));
    m_family->setCurrentText(QString::fromStdString(connection.sFamily));
    m_hardware = new QSpinBox(this);
    m_hardware->setObjectName(QStringLiteral("sbHardware"));
    m_hardware->setRange(1, 16);
    m_hardware->setValue(connection.nHardware);
    m_bitrate = new QComboBox(this);
    m_bitrate->setObjectName(QStringLiteral("cbBitrate"));
    for (int code = 230; code >= 219; --code) {
        const uint16_t timing = config::CodeToBitrate(static_cast<uint8_t>(code));
        m_bitrate->addItem(QString::fromStdString(TTARVOComm::Baud2Text(timing)), timing);
    }
    const int index = m_bitrate->findData(connection.wBaud);
    if (index >= 0) {
        m_bitrate->setCurrentIndex(index);
    } else {
        m_bitrate->addItem(QString::asprintf("0x%04X", connection.wBaud), connection.wBaud);
        m_bitrate->setCurrentIndex(m_bitrate->count() - 1);
    }
    m_connect = new QPushButton(QStringLiteral("C&onnect"), this);
    m_connect->setObjectName(QStringLiteral("btnConnect"));
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (Connected())
            Disconnect();
        else
            Connect();
    });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbLiveStatus"));
}

void LiveValuesWindow::LockFamily(bool locked) {
    m_family->setEnabled(!locked);
}

bool LiveValuesWindow::Connected() const {
    return m_bus != nullptr;
}

bool LiveValuesWindow::Connect() {
    Disconnect();
    auto client = std::make_unique<TTARVOClient>("Calvo live values", 1);
    if (!client->DriverInstalled()) {
        m_status->setText(QStringLiteral("The CAN driver library libkelda2.so is missing."));
        return false;
    }
    const std::string family = m_family->currentText().toStdString();
    client->SetDevice(family);
    if (client->Device() != family) {
        m_status->setText(
            QString("The driver family %1 is not installed.").arg(m_family->currentText()));
        return false;
    }
    client->SetHwHandle(static_cast<uint8_t>(m_hardware->value()));
    client->SetHwBaud(static_cast<uint16_t>(m_bitrate->currentData().toUInt()));
    client->SetConnectionType(ctHardware);
    client->Connect();
    if (!client->IsConnected()) {
        m_status->setText(QString("Can't connect to hardware %1: %2")
                              .arg(m_hardware->value())
                              .arg(QString::fromStdString(client->GetLastErrorText())));
        return false;
    }
    auto bus = std::make_unique<live::LiveBus>(*client);
    QString error;
    if (!bus->Listen(m_channels, error)) {
        m_status->setText(error);
        return false;
    }
    m_client = std::move(client);
    m_bus = std::move(bus);
    m_watch = std::make_unique<live::ChannelWatch>(m_channels, m_bus->NowMs());
    m_overrun = false;
    m_framesRead = 0;
    m_status->setText(
        QString("Listening on %1.").arg(QString::fromStdString(m_client->ConnectionString())));
    m_connect->setText(QStringLiteral("Disc&onnect"));
    m_hardware->setEnabled(false);
    m_bitrate->setEnabled(false);
    m_readTimer->start();
    m_drawTimer->start();
    Redraw();
    return true;
}

void LiveValuesWindow::Disconnect() {
    if (!m_bus)
        return;
    m_readTimer->stop();
    m_drawTimer->stop();
    m_bus.reset();
    m_client.reset(); // disconnects
    m_status->setText(QStringLiteral("Not connected."));
    m_connect->setText(QStringLiteral("C&onnect"));
    m_hardware->setEnabled(true);
    m_bitrate->setEnabled(true);
}

void LiveValuesWindow::SetPaused(bool paused) {
    m_paused = paused;
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    m_pause->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    if (!paused)
        Redraw();
}

void LiveValuesWindow::Poll() {
    if (!m_bus)
        return;
    const live::PollResult result = m_bus->Poll(*m_watch, kFramesPerRead);
    m_framesRead += static_cast<uint64_t>(result.nFrames);
    m_overrun = m_overrun || result.fOverrun;
}

void LiveValuesWindow::Redraw() {
    if (!m_watch || m_paused)
        return;
    const int64_t now = m_bus->NowMs();
    m_watch->Trim(now);
    double low = INFINITY;
    double high = -INFINITY;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const int row = static_cast<int>(i);
        const live::ChannelState& state = m_watch->State(i);
        if (state.fSeen)
            m_table->item(row, colValue)->setText(live::FormatValue(m_channels[i], state.dValue));
        m_table->item(row, colAge)->setText(AgeText(m_watch->AgeMs(i, now)));
        if (!Decodable(m_channels[i]))
            continue; // marked once when the row was made
        const bool silent = m_watch->Silent(i, now);
        QTableWidgetItem* marker = m_table->item(row, colState);
        marker->setText(silent        ? QStringLiteral("silent")
                        : state.fSeen ? QStringLiteral("ok")
                                      : QStringLiteral("waiting"));
        marker->setForeground(silent ? QColor(Qt::white) : palette().text().color());
        marker->setBackground(silent ? QColor(200, 30, 30) : QColor(Qt::transparent));

        const std::deque<live::TracePoint>& trace = m_watch->Trace(i);
        QList<QPointF> points;
        points.reserve(static_cast<int>(trace.size()));
        for (const live::TracePoint& p : trace) {
            points.append(QPointF((p.nTimeMs - now) / 1000.0, p.dValue));
            low = std::min(low, p.dValue);
            high = std::max(high, p.dValue);
        }
        m_series[i]->replace(points);
    }
    if (low <= high) {
        const double margin = std::max((high - low) * 0.05, 1.0);
        m_valueAxis->setRange(std::floor(low - margin), std::ceil(high + margin));
        m_valueAxis->applyNiceNumbers();
    }
    QString text = QString("Listening on %1: %2 frames.")
                       .arg(QString::fromStdString(m_client->ConnectionString()))
                       .arg(m_framesRead);
    if (m_overrun)
        text += QStringLiteral(" Frames were lost: the receive queue overflowed.");
    m_status->setText(text);
}

bool LiveValuesWindow::ExportCsv(const QString& path, QString& error) const {
    if (!m_watch) {
        error = QStringLiteral("Nothing was received yet.");
        return false;
    }
    return live::WriteCsv(path, *m_watch, error);
}

void LiveValuesWindow::ExportClicked() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!ExportCsv(path, error))
        QMessageBox::warning(this, QStringLiteral("Calvo"),
                             QString("Can't write %1: %2").arg(path, error));
}
