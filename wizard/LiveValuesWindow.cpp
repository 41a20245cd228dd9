/*
 * Connects a CAN client of its own to a bus, decodes the configured channels live and shows them
 * in a table, a plot and a frame list. The read timer runs Poll every 20 ms, which feeds frames
 * into the channel watch and the frame log and flushes any recording; the draw timer runs Redraw
 * every 250 ms, which brings the table, plot, frame list and status up to date. Connect builds the
 * client, bus, watch, frame log and bus state watch and keeps them only when every step succeeded;
 * Disconnect stops the timers and releases the bus objects but keeps the watch and its values.
 * Recording takes each sample from the watch's value callback, while export writes the values the
 * watch still holds.
 */
#include "wizard/LiveValuesWindow.h"

#include "can/BusStateWatch.h"
#include "can/DriverFamilies.h"
#include "can/TTARVOClient.h"
#include "config/BitrateCodes.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "live/CsvExport.h"
#include "live/CsvRecording.h"
#include "live/FrameLog.h"
#include "live/LiveBus.h"
#include "live/PlotSegments.h"
#include "live/ValueText.h"
#include "live/WatchReport.h"
#include "wizard/LiveChartView.h"
#include "wizard/MessageBox.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Reading far more often than drawing keeps the bus queue short while the costlier table and plot
// updates run only four times a second.
constexpr int kReadMs = 20;
constexpr int kDrawMs = 250;
// Enough for a 1 MBit/s bus between two reads, with room to spare.
constexpr int kFramesPerRead = 20000;
// Points per curve: more than a plot's width in pixels shows nothing more.
constexpr int kPointsPerCurve = 1500;

// Twelve colours told apart on white: no yellow, no two greens alike.
const QColor kPalette[] = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0x17, 0xbe, 0xcf),
    QColor(0x00, 0x00, 0x00), QColor(0xa0, 0x78, 0x00), QColor(0x00, 0x00, 0x8b)};
// Derived from the array, so CurvePen's modulo wraps at the palette's real length.
constexpr int kPaletteSize = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);

// Widths of the columns in digits; the table shares out any room beyond.
const int kColumnDigits[LiveValuesWindow::colCount] = {5, 14, 11, 5, 6, 7, 9, 9, 9, 7, 13, 8};

// Set as header labels by index, so the order must match the column enum from colChannel to
// colSilences.
const char* const kColumnTitles[LiveValuesWindow::colCount] = {
    "Channel", "Signal", "Value", "Unit",   "Age",        "State",
    "Min",     "Max",    "Mean",  "Frames", "Cycle time", "Silences"};

// Remote frames carry no data and an invalid layout cannot be decoded; such channels show "no
// data", get no legend entry and are never plotted.
bool Decodable(const live::WatchedChannel& channel) {
    return !channel.fRemote && channel.layout.Valid();
}

// A negative age means nothing was received yet and shows "-"; otherwise seconds with one decimal
// in the given locale, e.g. 1234 ms gives "1.2 s".
QString AgeText(int64_t ageMs, const QLocale& locale) {
    return ageMs < 0 ? QStringLiteral("-") : locale.toString(ageMs / 1000.0, 'f', 1) + " s";
}

// A round step (1, 2 or 5 times a power of ten) that puts about six ticks on the span.
double TickStep(double span) {
    // The span is floored at 1 ms so log10 never sees zero. Span 60 s: raw 10, power 10, step 10.
    // Span 45 s: raw 7.5, power 1, no factor fits, step 10.
    const double raw = std::max(span, 1e-3) / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    return 10 * power;
}

// Wide pens mark the channels whose rows are selected. Channel 12 gets channel 0's colour, dashed.
QPen CurvePen(size_t channel, bool wide) {
    QPen pen(kPalette[channel % kPaletteSize]);
    pen.setWidthF(wide ? 3.5 : 1.8);
    // Beyond twelve channels the colours come again, dashed.
    if (static_cast<int>(channel) >= kPaletteSize)
        pen.setStyle(Qt::DashLine);
    return pen;
}

} // namespace

// m_hidden holds one flag per channel, all shown at first; BuildConnectionBar must run before
// addLabelled, which uses the fields it creates.
LiveValuesWindow::LiveValuesWindow(live::WatchedChannels channels, const LiveConnection& connection,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), m_channels(std::move(channels)),
      m_hidden(m_channels.size(), false) {
    setObjectName(QStringLiteral("LiveValuesWindow"));
    setWindowTitle(QStringLiteral("Live values - Calvo"));
    auto* layout = new QVBoxLayout(this);
    BuildConnectionBar(connection);
    auto* bar = new QHBoxLayout;
    // Each field's accessible name is its label without ampersand and colon, e.g. "&Bit rate:"
    // gives "Bit rate".
    const auto addLabelled = [this, bar](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        field->setAccessibleName(QString(text).remove('&').remove(':'));
        bar->addWidget(label);
        bar->addWidget(field);
    };
    addLabelled(QStringLiteral("&CAN:"), m_family);
    addLabelled(QStringLiteral("&Hardware:"), m_hardware);
    addLabelled(QStringLiteral("&Bit rate:"), m_bitrate);
    bar->addWidget(m_connect);
    bar->addWidget(m_status, 1);
    layout->addLayout(bar);
    m_busState = new QLabel(this);
    m_busState->setObjectName(QStringLiteral("lbBusState"));
    m_busState->hide();
    layout->addWidget(m_busState);

    // One row per channel, in the order of m_channels, which the watch, the curves and m_hidden
    // share by index.
    m_table = new QTableWidget(static_cast<int>(m_channels.size()), colCount, this);
    m_table->setObjectName(QStringLiteral("LiveTable"));
    m_table->setAccessibleName(QStringLiteral("Live values of the channels"));
    QStringList titles;
    for (const char* title : kColumnTitles)
        titles << QString::fromLatin1(title);
    m_table->setHorizontalHeaderLabels(titles);
    m_table->horizontalHeaderItem(colCycle)->setToolTip(
        QStringLiteral("Measured on average / as configured; marked when more than 10 % off"));
    m_table->horizontalHeaderItem(colSilences)
        ->setToolTip(QStringLiteral("Times the channel stayed away longer than three cycle times"));
    m_table->horizontalHeaderItem(colFrames)->setToolTip(
        QStringLiteral("Frames received since connecting or Reset statistics"));
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setMinimumSectionSize(m_table->fontMetrics().height());
    // The viewport's resize events reach eventFilter, which fits the columns again to the new
    // width.
    m_table->viewport()->installEventFilter(this);
    // Header plus three rows, so the splitter can never squeeze the table below three channels.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height() +
                              m_table->verticalHeader()->defaultSectionSize() * 3 + 4);
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const live::WatchedChannel& c = m_channels[i];
        const int row = static_cast<int>(i);
        for (int col = 0; col < colCount; ++col) {
            auto* item = new QTableWidgetItem;
            // Value and every column after it are right-aligned except Unit and State; this relies
            // on the column enum's order.
            if (col >= colValue && col != colUnit && col != colState)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, col, item);
        }
        m_table->item(row, colChannel)->setText(c.sNo);
        // The channel number takes its curve's colour so a row can be found in the plot.
        m_table->item(row, colChannel)->setForeground(kPalette[i % kPaletteSize]);
        m_table->item(row, colSignal)->setText(c.sName);
        m_table->item(row, colUnit)->setText(c.sUnit);
        m_table->item(row, colAge)->setText(AgeText(-1, locale()));
        m_table->item(row, colState)->setText(QStringLiteral("waiting"));
        // Undecodable rows are marked once here; UpdateTable skips their state cell.
        if (!Decodable(c)) {
            m_table->item(row, colState)->setText(QStringLiteral("no data"));
            m_table->item(row, colState)
                ->setToolTip(
                    c.fRemote
                        ? QStringLiteral("The message is sent as a remote frame without data.")
                        : QStringLiteral("The signal does not fit into the 8 data bytes."));
        }
    }
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            &LiveValuesWindow::HighlightSelected);

    BuildChart();
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chartView);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // Every row in view, the plot takes the rest.
    const int rows = m_table->horizontalHeader()->sizeHint().height() +
                     m_table->verticalHeader()->defaultSectionSize() *
                         std::max<int>(static_cast<int>(m_channels.size()), 1) +
                     2 * m_table->frameWidth() + 2;
    // The plot's 10000 is more than it can get, so the splitter gives the table its rows and the
    // plot all the rest.
    splitter->setSizes({rows, 10000});
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("LiveTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(splitter, QStringLiteral("&Values"));
    m_tabs->addTab(BuildFramesPage(), QStringLiteral("&Frames"));
    // Switching tabs refreshes the frame list at once; UpdateFrames does nothing while the Frames
    // tab is not current.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { UpdateFrames(); });
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("&Pause plot"), this);
    m_pause->setObjectName(QStringLiteral("btnPause"));
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Hold the plot still; values and recording go on"));
    connect(m_pause, &QPushButton::toggled, this, &LiveValuesWindow::SetPaused);
    m_follow = new QPushButton(QStringLiteral("&Follow"), this);
    m_follow->setObjectName(QStringLiteral("btnFollow"));
    m_follow->setToolTip(QStringLiteral("Show the newest values again after a zoom or pan"));
    // Follow stays disabled until a zoom or pan stops the plot following.
    m_follow->setEnabled(false);
    connect(m_follow, &QPushButton::clicked, this, &LiveValuesWindow::Follow);
    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("cbSpan"));
    m_span->addItems({QStringLiteral("10 s"), QStringLiteral("60 s"), QStringLiteral("10 min"),
                      QStringLiteral("All")});
    // Set before the signal is connected, so no SetSpan runs here; the item order must match the
    // Span enum and the spans table in SetSpan.
    m_span->setCurrentIndex(span60s);
    connect(m_span, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetSpan(static_cast<Span>(index)); });
    auto* spanLabel = new QLabel(QStringLiteral("&Time span:"), this);
    spanLabel->setBuddy(m_span);
    m_span->setAccessibleName(QStringLiteral("Time span"));
    m_resetStats = new QPushButton(QStringLiteral("Reset &statistics"), this);
    m_resetStats->setObjectName(QStringLiteral("btnResetStatistics"));
    connect(m_resetStats, &QPushButton::clicked, this, &LiveValuesWindow::ResetStatistics);
    m_record = new QPushButton(QStringLiteral("&Record..."), this);
    m_record->setObjectName(QStringLiteral("btnRecord"));
    m_record->setToolTip(QStringLiteral("Write every value from now on into a CSV file"));
    // Record needs a connection and Export a matched frame; Connect and UpdateTable enable them.
    m_record->setEnabled(false);
    connect(m_record, &QPushButton::clicked, this, &LiveValuesWindow::RecordClicked);
    m_export = new QPushButton(QStringLiteral("&Export CSV..."), this);
    m_export->setObjectName(QStringLiteral("btnExportCsv"));
    m_export->setToolTip(QStringLiteral("Write the values received so far into a CSV file"));
    m_export->setEnabled(false);
    connect(m_export, &QPushButton::clicked, this, &LiveValuesWindow::ExportClicked);
    m_savePlot = new QPushButton(QStringLiteral("Save p&lot..."), this);
    m_savePlot->setObjectName(QStringLiteral("btnSavePlot"));
    connect(m_savePlot, &QPushButton::clicked, this, &LiveValuesWindow::SavePlotClicked);
    auto* close = new QPushButton(QStringLiteral("Cl&ose"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The list names its type because a braced list of QPushButton, QLabel and QComboBox pointers
    // could not be deduced; the next list holds only push buttons and can be.
    for (QWidget* w : std::initializer_list<QWidget*>{m_pause, m_follow, spanLabel, m_span})
        buttons->addWidget(w);
    buttons->addSpacing(12);
    for (QWidget* w : {m_resetStats, m_record, m_export, m_savePlot})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Both timers start only in Connect and stop in Disconnect.
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kReadMs);
    connect(m_readTimer, &QTimer::timeout, this, &LiveValuesWindow::Poll);
    m_drawTimer = new QTimer(this);
    m_drawTimer->setInterval(kDrawMs);
    connect(m_drawTimer, &QTimer::timeout, this, &LiveValuesWindow::Redraw);

    // A size that fits the screen it opens on, whatever its resolution.
    const QScreen* screen = parent ? parent->screen() : this->screen();
    // Without a screen a 1024 x 768 area is assumed; the window stays within 1280 x 860 and leaves
    // room for the frame and task bar.
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(std::min(1280, room.width() - 24), std::min(860, room.height() - 48));
    FitColumns();
}

LiveValuesWindow::~LiveValuesWindow() {
    m_recording.reset(); // closes the file; the window is going, no one to tell
    // The recording was dropped above, so Disconnect finds none and shows no message box while the
    // window goes.
    Disconnect();
}

void LiveValuesWindow::BuildConnectionBar(const LiveConnection& connection) {
    m_family = new QComboBox(this);
    m_family->setObjectName(QStringLiteral("cbFamily"));
    for (const can::TDriverFamily& family : can::kDriverFamilies)
        m_family->addItem(QString::fromLatin1(family.Caption), QString::fromLatin1(family.Device));
    // MatchFixedString compares case-insensitively, so the stored device name finds its family
    // whatever its case; an unknown name keeps the first entry.
    const int family = m_family->findData(QString::fromStdString(connection.sFamily), Qt::UserRole,
                                          Qt::MatchFixedString);
    if (family >= 0)
        m_family->setCurrentIndex(family);
    m_hardware = new QSpinBox(this);
    m_hardware->setObjectName(QStringLiteral("sbHardware"));
    // setValue clamps a stored hardware number outside 1..16 into the range.
    m_hardware->setRange(1, 16);
    m_hardware->setValue(connection.nHardware);
    m_bitrate = new QComboBox(this);
    m_bitrate->setObjectName(QStringLiteral("cbBitrate"));
    // Twelve codes from 230 down to 219, each turned into a bus timing by CodeToBitrate; the
    // timing is the item's data and its text comes from Baud2Text.
    for (int code = 230; code >= 219; --code) {
        const uint16_t timing = config::CodeToBitrate(static_cast<uint8_t>(code));
        m_bitrate->addItem(QString::fromStdString(TTARVOComm::Baud2Text(timing)), timing);
    }
    // A timing none of the codes gives is added as a hex entry, e.g. 0x1234, so the stored value
    // stays selected.
    const int index = m_bitrate->findData(connection.wBaud);
    if (index >= 0) {
        m_bitrate->setCurrentIndex(index);
    } else {
        m_bitrate->addItem(QString::asprintf("0x%04X", connection.wBaud), connection.wBaud);
        m_bitrate->setCurrentIndex(m_bitrate->count() - 1);
    }
    m_connect = new QPushButton(QStringLiteral("Co&nnect"), this);
    m_connect->setObjectName(QStringLiteral("btnConnect"));
    // The one button connects or disconnects depending on whether a bus is held.
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (Connected())
            Disconnect();
        else
            Connect();
    });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbLiveStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QWidget* LiveValuesWindow::BuildFramesPage() {
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 4, 0, 0);
    m_allIds =
        new QCheckBox(QStringLiteral("&All identifiers, not only the configuration's"), page);
    m_allIds->setObjectName(QStringLiteral("cbAllIdentifiers"));
    connect(m_allIds, &QCheckBox::toggled, this, &LiveValuesWindow::ListenToAll);
    box->addWidget(m_allIds);
    m_frames = new QTableWidget(0, fcColumns, page);
    m_frames->setObjectName(QStringLiteral("FrameTable"));
    m_frames->setAccessibleName(QStringLiteral("Frames on the bus"));
    m_frames->setHorizontalHeaderLabels(
        {QStringLiteral("Identifier"), QStringLiteral("Message"), QStringLiteral("DLC"),
         QStringLiteral("Data"), QStringLiteral("Count"), QStringLiteral("Since previous")});
    m_frames->verticalHeader()->hide();
    m_frames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frames->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_frames->setWordWrap(false);
    m_frames->verticalHeader()->setDefaultSectionSize(m_frames->fontMetrics().height() + 6);
    m_frames->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A fixed-pitch font keeps the hex data bytes of all rows in line.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_frames->setFont(fixed);
    box->addWidget(m_frames, 1);
    return page;
}

void LiveValuesWindow::ListenToAll(bool all) {
    // Only switching on is sent to the bus, once per connection; Connect clears the flag and asks
    // again with the box's state. Unchecking only narrows the list that UpdateFrames shows.
    if (!all || !m_bus || m_listeningToAll)
        return;
    QString error;
    if (m_bus->ListenToAll(error))
        m_listeningToAll = true;
    else
        m_status->setText(error);
}

void LiveValuesWindow::UpdateFrames() {
    if (!m_frameLog || m_tabs->currentIndex() != 1)
        return;
    // Keyed by identifier and 29-bit flag, so the same number as 11-bit and 29-bit identifier are
    // two messages; a later channel of the same message overwrites the name.
    std::map<std::pair<uint32_t, bool>, QString> configured;
    for (const live::WatchedChannel& c : m_channels)
        configured[{c.nCanID, c.fExtended}] = c.sMessage;
    std::vector<const live::LoggedFrame*> shown;
    for (const live::LoggedFrame& frame : m_frameLog->Frames())
        if (m_allIds->isChecked() || configured.count({frame.nId, frame.fExtended}))
            shown.push_back(&frame);
    // Sorted by the 29-bit flag first, so all 11-bit identifiers come before the 29-bit ones, each
    // in rising order.
    std::sort(
        shown.begin(), shown.end(), [](const live::LoggedFrame* a, const live::LoggedFrame* b) {
            return std::make_pair(a->fExtended, a->nId) < std::make_pair(b->fExtended, b->nId);
        });
    // Rows kept from the last refresh keep their items; new rows get theirs in the loop below,
    // aligned once.
    m_frames->setRowCount(static_cast<int>(shown.size()));
    const QLocale here = locale();
    for (size_t i = 0; i < shown.size(); ++i) {
        const live::LoggedFrame& f = *shown[i];
        QString bytes;
        if (f.fRemote)
            bytes = QStringLiteral("remote request");
        // At most 8 bytes are shown whatever the DLC, separated by spaces, e.g. DLC 3 gives "01 A2
        // FF".
        for (int b = 0; !f.fRemote && b < std::min(f.nDlc, 8); ++b)
            bytes += QString::asprintf(b ? " %02X" : "%02X", f.data[b]);
        const auto it = configured.find({f.nId, f.fExtended});
        // 29-bit identifiers show eight hex digits, 11-bit ones three, e.g. 0x1A gives "01A"; an
        // interval below zero, as for a first frame, shows "-".
        const QString texts[fcColumns] = {
            f.fExtended ? QString::asprintf("%08X", f.nId) : QString::asprintf("%03X", f.nId),
            it != configured.end() ? it->second : QString(),
            QString::number(f.nDlc),
            bytes,
            QString::number(f.nCount),
            f.nIntervalMs < 0 ? QStringLiteral("-") : here.toString(f.nIntervalMs) + " ms"};
        for (int col = 0; col < fcColumns; ++col) {
            QTableWidgetItem* item = m_frames->item(static_cast<int>(i), col);
            if (!item) {
                item = new QTableWidgetItem;
                if (col == fcDlc || col == fcCount || col == fcInterval)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_frames->setItem(static_cast<int>(i), col, item);
            }
            item->setText(texts[col]);
        }
    }
}

void LiveValuesWindow::BuildChart() {
    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QValueAxis(m_chart);
    m_timeAxis->setTitleText(QStringLiteral("Time since connecting (s)"));
    m_timeAxis->setLabelFormat(QStringLiteral("%g"));
    // Ticks on round seconds that move with the time, not the axis' ends.
    m_timeAxis->setTickType(QValueAxis::TicksDynamic);
    // Dynamic ticks anchored at 0 fall on multiples of the interval; UpdateChart sets the interval
    // from the shown span.
    m_timeAxis->setTickAnchor(0);
    m_timeAxis->setTickInterval(10);
    m_timeAxis->setRange(0, 60);
    m_valueAxis = new QValueAxis(m_chart);
    m_valueAxis->setTickType(QValueAxis::TicksDynamic);
    m_valueAxis->setTickAnchor(0);
    m_valueAxis->setTickInterval(10);
    m_valueAxis->setLabelFormat(QStringLiteral("%.6g"));
    m_valueAxis->setMinorTickCount(1);
    // The unit in the title when every channel has the same one.
    QString unit;
    // No channels means no common unit; the title carries the unit only when every channel has the
    // first channel's unit and it is not empty.
    bool sameUnit = !m_channels.empty();
    for (const live::WatchedChannel& c : m_channels) {
        if (unit.isEmpty())
            unit = c.sUnit;
        sameUnit = sameUnit && c.sUnit == m_channels.front().sUnit;
    }
    m_valueAxis->setTitleText(sameUnit && !unit.isEmpty() ? QString("Value (%1)").arg(unit)
                                                          : QStringLiteral("Value"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // Each channel starts with one run; NewRun adds more when the plot needs separate pieces.
    m_curves.resize(m_channels.size());
    for (size_t i = 0; i < m_channels.size(); ++i) {
        QLineSeries* first = NewRun(i);
        if (!Decodable(m_channels[i]))
            m_chart->legend()->markers(first).front()->setVisible(false);
        // A legend click toggles: the channel's hidden flag is passed as the new visibility, so a
        // hidden curve is shown and a shown one hidden.
        for (QLegendMarker* marker : m_chart->legend()->markers(first))
            connect(marker, &QLegendMarker::clicked, this,
                    [this, i] { SetCurveVisible(i, m_hidden[i]); });
    }
    m_chartView = new LiveChartView(m_chart, m_timeAxis, this);
    m_chartView->setObjectName(QStringLiteral("LiveChart"));
    m_chartView->setAccessibleName(QStringLiteral("Plot of the live values"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);
    // A user zoom or pan ends following and enables Follow; the curves are redrawn for the moved
    // axis up to the pause moment or now.
    m_chartView->SetOnUserMoved([this] {
        m_following = false;
        m_follow->setEnabled(true);
        if (m_watch)
            UpdateChart(m_paused ? m_pausedAtMs : m_bus->NowMs());
    });
}

// Only a channel's first run has a legend entry; later runs copy its pen, hide their markers and
// take the channel's hidden state, so all runs look and toggle as one curve.
QLineSeries* LiveValuesWindow::NewRun(size_t channel) {
    auto* series = new QLineSeries(m_chart);
    series->setName(m_channels[channel].Title());
    series->setPen(CurvePen(channel, false));
    m_chart->addSeries(series);
    series->attachAxis(m_timeAxis);
    series->attachAxis(m_valueAxis);
    const bool first = m_curves[channel].empty();
    m_curves[channel].push_back(series);
    if (!first) {
        series->setPen(m_curves[channel].front()->pen());
        for (QLegendMarker* marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
        series->setVisible(!m_hidden[channel]);
    }
    // Hovering shows the channel, the moment and the value of the drawn point nearest in time to
    // the mouse; leaving the curve or having no watch hides the tip.
    connect(series, &QLineSeries::hovered, this,
            [this, channel, series](const QPointF& point, bool state) {
                if (!state || !m_watch) {
                    QToolTip::hideText();
                    return;
                }
                // The nearest value the curve was drawn through.
                QPointF nearest = point;
                double best = INFINITY;
                for (const QPointF& p : series->points())
                    if (std::fabs(p.x() - point.x()) < best) {
                        best = std::fabs(p.x() - point.x());
                        nearest = p;
                    }
                const live::WatchedChannel& c = m_channels[channel];
                // Plot x is seconds since the watch's start, turned back into a bus time in ms for
                // MomentText.
                const int64_t ms = m_watch->StartMs() + std::llround(nearest.x() * 1000);
                QToolTip::showText(QCursor::pos(),
                                   QString("%1\n%2\n%3 %4")
                                       .arg(c.Title(),
                                            live::MomentText(*m_watch, ms, m_wallAtStart),
                                            live::ValueText(nearest.y(), locale()), c.sUnit),
                                   m_chartView);
            });
    return series;
}

void LiveValuesWindow::SetCurveVisible(size_t channel, bool visible) {
    m_hidden[channel] = !visible;
    for (QLineSeries* run : m_curves[channel])
        run->setVisible(visible);
    // Hiding a series hides its legend entry too: keep it, dimmed, to click again.
    for (size_t r = 0; r < m_curves[channel].size(); ++r)
        for (QLegendMarker* marker : m_chart->legend()->markers(m_curves[channel][r])) {
            // Only the first run's marker stays; a hidden channel's marker is dimmed to a quarter
            // and its label to 0.4 instead of vanishing.
            marker->setVisible(r == 0);
            QColor color = kPalette[channel % kPaletteSize];
            color.setAlphaF(visible ? 1.0f : 0.25f);
            QBrush brush = marker->brush();
            brush.setColor(color);
            marker->setBrush(brush);
            QColor label = palette().text().color();
            label.setAlphaF(visible ? 1.0f : 0.4f);
            marker->setLabelBrush(label);
        }
    // Redrawn so the value axis is fitted to the curves still shown; a paused plot keeps its
    // picture.
    if (m_watch && !m_paused)
        UpdateChart(m_bus->NowMs());
}

void LiveValuesWindow::HighlightSelected() {
    std::vector<bool> selected(m_channels.size(), false);
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        selected[static_cast<size_t>(index.row())] = true;
    // Every run of a channel gets the pen, so all pieces of a selected curve are drawn wide.
    for (size_t i = 0; i < m_curves.size(); ++i)
        for (QLineSeries* run : m_curves[i]) {
            run->setPen(CurvePen(i, selected[i]));
        }
}

void LiveValuesWindow::LockFamily(bool locked) {
    m_family->setEnabled(!locked);
}

bool LiveValuesWindow::Connected() const {
    return m_bus != nullptr;
}

// Each failure leaves its reason in the status line and returns with nothing kept: the new client
// and bus are locals until every step succeeded.
bool LiveValuesWindow::Connect() {
    Disconnect();
    auto client = std::make_unique<TTARVOClient>("Calvo live values", 1);
    if (!client->DriverInstalled()) {
        m_status->setText(QStringLiteral("The CAN driver library libkelda2.so is missing."));
        return false;
    }
    const std::string family = m_family->currentData().toString().toStdString();
    client->SetDevice(family);
    // The device is read back after SetDevice; a different name, in any case, means the family was
    // not taken.
    if (QString::fromStdString(client->Device())
            .compare(QString::fromStdString(family), Qt::CaseInsensitive) != 0) {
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
    // The watch starts at the bus's current time, so the time axis counts from connecting.
    m_watch = std::make_unique<live::ChannelWatch>(m_channels, m_bus->NowMs());
    m_frameLog = std::make_unique<live::FrameLog>();
    m_listeningToAll = false;
    // Listening to every identifier is asked again for this bus when the box is checked.
    ListenToAll(m_allIds->isChecked());
    // The wall-clock moment of the start, used with the watch's start to show moments in tooltips
    // and files.
    m_wallAtStart = QDateTime::currentDateTime();
    // Every decoded sample goes to the recording while one is open.
    m_watch->SetOnValue([this](const live::Sample& sample) {
        if (m_recording)
            m_recording->Add(sample);
    });
    // Lost frames and the frame count are counted per connection.
    m_overrun = false;
    m_framesRead = 0;
    m_busState->hide();
    // The bus state line is hidden for state 0, white on red for a fatal state and black on amber
    // otherwise.
    m_busWatch = std::make_unique<can::TBusStateWatch>(
        *m_client, [this](const QString& line, uint32_t state) {
            m_busState->setText(line);
            m_busState->setStyleSheet(can::TBusStateWatch::Fatal(state)
                                          ? QStringLiteral("color: white; background: #c00000;")
                                          : QStringLiteral("color: black; background: #ffb000;"));
            m_busState->setVisible(state != 0);
        });
    m_busWatch->Start();
    m_connect->setText(QStringLiteral("Disco&nnect"));
    m_hardware->setEnabled(false);
    m_bitrate->setEnabled(false);
    m_record->setEnabled(true);
    m_readTimer->start();
    m_drawTimer->start();
    // Follow then Redraw shows the table and an axis for the new start at once, before the first
    // draw tick.
    Follow();
    Redraw();
    return true;
}

void LiveValuesWindow::Disconnect() {
    if (!m_bus)
        return;
    // A running recording is stopped first, which tells the user where the file is.
    if (m_recording)
        StopRecording();
    m_readTimer->stop();
    m_drawTimer->stop();
    // Released in the reverse order of creation: the bus state watch and the bus were made on the
    // client and go before it. The watch and frame log stay, so the last values remain shown.
    m_busWatch.reset();
    m_bus.reset();
    m_client.reset(); // disconnects
    m_status->setText(QStringLiteral("Not connected."));
    m_busState->hide();
    m_connect->setText(QStringLiteral("Co&nnect"));
    m_hardware->setEnabled(true);
    m_bitrate->setEnabled(true);
    m_record->setEnabled(false);
}

void LiveValuesWindow::SetPaused(bool paused) {
    m_paused = paused;
    // Keeps the button in step when SetPaused is called directly; the toggled signal it emits
    // calls SetPaused once more with the same value.
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    m_pause->setText(paused ? QStringLiteral("&Resume plot") : QStringLiteral("&Pause plot"));
    if (paused) {
        // The pause moment bounds what a zoom or pan may show; 0 when not connected.
        m_pausedAtMs = m_bus ? m_bus->NowMs() : 0;
        m_chart->setTitleBrush(QColor(0xc0, 0, 0));
        m_chart->setTitle(QString("Plot paused at %1: values, ages and recording go on")
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        m_chartView->setStyleSheet(QStringLiteral("border: 3px solid #c00000;"));
    } else {
        m_chart->setTitle(QString());
        m_chartView->setStyleSheet(QString());
        Redraw();
    }
}

void LiveValuesWindow::SetSpan(Span span) {
    // Indexed by the Span enum; 0 means All, the whole time since connecting.
    static const int64_t spans[] = {10000, 60000, 600000, 0};
    m_spanMs = spans[span];
    // Changing the index emits currentIndexChanged and calls SetSpan again, which then finds the
    // index equal and stops.
    if (m_span->currentIndex() != span)
        m_span->setCurrentIndex(span);
    Follow();
}

void LiveValuesWindow::Follow() {
    m_following = true;
    m_follow->setEnabled(false);
    if (m_watch && !m_paused)
        UpdateChart(m_bus->NowMs());
}

void LiveValuesWindow::ResetStatistics() {
    if (m_watch)
        m_watch->ResetStatistics();
    Redraw();
}

// Reads at most kFramesPerRead frames per tick. A lost-frames report stays in the status until the
// next connection, and a failed flush ends the recording with a message.
void LiveValuesWindow::Poll() {
    if (!m_bus)
        return;
    const live::PollResult result = m_bus->Poll(*m_watch, kFramesPerRead, m_frameLog.get());
    m_framesRead += static_cast<uint64_t>(result.nFrames);
    m_overrun = m_overrun || result.fOverrun;
    if (m_recording && !m_recording->Flush())
        RecordingFailed();
}

void LiveValuesWindow::Redraw() {
    if (!m_watch)
        return;
    // The watch is trimmed first, so table and plot read it afterwards in the same state.
    const int64_t now = m_bus->NowMs();
    m_watch->Trim(now);
    UpdateTable(now);
    if (!m_paused)
        UpdateChart(now);
    UpdateFrames();
    UpdateStatus();
}

void LiveValuesWindow::UpdateTable(int64_t nowMs) {
    const QLocale here = locale();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const int row = static_cast<int>(i);
        const live::WatchedChannel& c = m_channels[i];
        const live::ChannelState& state = m_watch->State(i);
        const live::ChannelStatistics& stats = state.stats;
        const auto set = [this, row](int col, const QString& text) {
            m_table->item(row, col)->setText(text);
        };
        // The value cell keeps its last text until a value was seen; the mean gets two decimals
        // more than the scale needs, at most 8.
        if (state.fSeen)
            set(colValue, live::ValueText(state.dValue, here));
        set(colAge, AgeText(m_watch->AgeMs(i, nowMs), here));
        set(colMin, stats.nValues ? live::ValueText(stats.dMin, here) : QString());
        set(colMax, stats.nValues ? live::ValueText(stats.dMax, here) : QString());
        set(colMean, stats.nValues
                         ? here.toString(stats.Mean(), 'f',
                                         std::min(live::DecimalsFor(c.layout.dScale) + 2, 8))
                         : QString());
        set(colFrames, QString::number(stats.nValues));
        const double cycle = stats.CycleMs();
        QTableWidgetItem* cycleItem = m_table->item(row, colCycle);
        // Without a configured period the cell shows "-"; otherwise measured and configured times,
        // e.g. "101.3 / 100 ms", with "-" for the measured part while there is no measure.
        cycleItem->setText(c.nPeriodMs <= 0 ? QStringLiteral("-")
                                            : QString("%1 / %2 ms")
                                                  .arg(cycle < 0 ? QStringLiteral("-")
                                                                 : here.toString(cycle, 'f', 1))
                                                  .arg(c.nPeriodMs));
        const bool off = m_watch->CycleOff(i);
        cycleItem->setBackground(off ? QColor(0xff, 0xb0, 0x00) : QColor(Qt::transparent));
        cycleItem->setToolTip(
            off ? QString("The message comes every %1 ms on average, more than 10 % off the "
                          "configured %2 ms.")
                      .arg(here.toString(cycle, 'f', 1))
                      .arg(c.nPeriodMs)
                : QString());

        QTableWidgetItem* silences = m_table->item(row, colSilences);
        const uint64_t count = m_watch->SilenceCount(i);
        silences->setText(QString::number(count));
        live::Silence last{};
        live::Silence now{};
        // A silence still lasting is shown in preference to the last one that ended.
        const bool lasting = m_watch->CurrentSilence(i, nowMs, now);
        if (lasting || m_watch->LastSilence(i, last)) {
            silences->setForeground(QColor(0xc0, 0, 0));
            silences->setToolTip(live::SilenceText(*m_watch, lasting ? now : last, m_wallAtStart));
        }
        if (!Decodable(c))
            continue; // marked once when the row was made
        const bool silent = m_watch->Silent(i, nowMs);
        QTableWidgetItem* marker = m_table->item(row, colState);
        // Silent wins over ok, which needs a value seen; a channel with neither is waiting.
        marker->setText(silent        ? QStringLiteral("silent")
                        : state.fSeen ? QStringLiteral("ok")
                                      : QStringLiteral("waiting"));
        marker->setForeground(silent ? QColor(Qt::white) : palette().text().color());
        marker->setBackground(silent ? QColor(200, 30, 30) : QColor(Qt::transparent));
        marker->setToolTip(silent && state.fSeen ? live::SilenceText(*m_watch, now, m_wallAtStart)
                                                 : QString());
    }
    // Export is possible once any frame matched a channel.
    m_export->setEnabled(m_watch->FramesMatched() > 0);
}

void LiveValuesWindow::UpdateChart(int64_t nowMs) {
    const int64_t start = m_watch->StartMs();
    if (m_following) {
        // The axis moves on by whole ticks, not with every redraw: each move
        // lays out its labels again, which cost more than all the curves.
        const double now = (nowMs - start) / 1000.0;
        // Following, 60 s span at 73.4 s: step 10, high ceil(7.34) x 10 = 80, low 20. Before 60 s,
        // high stays 60 and low 0. With All at 12.3 s: span 12.3, step 5, range 0..15.
        const double span = m_spanMs > 0 ? m_spanMs / 1000.0 : std::max(now, 1.0);
        const double step = TickStep(span);
        const double high = std::max(std::ceil(now / step) * step, m_spanMs > 0 ? span : step);
        const double low = m_spanMs > 0 ? high - span : 0.0;
        if (m_timeAxis->min() != low || m_timeAxis->max() != high)
            m_timeAxis->setRange(low, high);
        if (!m_paused && !m_chart->title().isEmpty())
            m_chart->setTitle(QString());
    } else if (!m_paused) {
        const QString zoomed = QStringLiteral("Zoomed: Follow shows the newest values again");
        if (m_chart->title() != zoomed) {
            m_chart->setTitleBrush(palette().text().color());
            m_chart->setTitle(zoomed);
        }
    }
    // The time tick step follows the shown span, zoomed or not.
    const double step = TickStep(m_timeAxis->max() - m_timeAxis->min());
    if (m_timeAxis->tickInterval() != step)
        m_timeAxis->setTickInterval(step);
    const int64_t fromMs = start + static_cast<int64_t>(std::floor(m_timeAxis->min() * 1000));
    // Paused, a zoom or pan shows nothing that came after the pause.
    const int64_t toMs =
        std::min(start + static_cast<int64_t>(std::ceil(m_timeAxis->max() * 1000)), nowMs);
    // A view reaching further back than kTraceSpanMs before now is drawn from the coarse trace
    // instead of the full one.
    const bool coarse = fromMs < nowMs - live::ChannelWatch::kTraceSpanMs;
    double low = INFINITY;
    double high = -INFINITY;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (m_hidden[i] || !Decodable(m_channels[i]))
            continue;
        const std::vector<QList<QPointF>> runs =
            live::PlotSegments(coarse ? m_watch->CoarseTrace(i) : m_watch->Trace(i), start, fromMs,
                               toMs, kPointsPerCurve);
        // PlotSegments may split a channel into several runs; series are added as needed and never
        // removed, and unused ones are only emptied.
        while (m_curves[i].size() < runs.size())
            NewRun(i);
        for (size_t r = 0; r < m_curves[i].size(); ++r) {
            if (r < runs.size())
                m_curves[i][r]->replace(runs[r]);
            else if (m_curves[i][r]->count() > 0)
                m_curves[i][r]->clear();
        }
        // Only points inside the time axis count for the value range.
        for (const QList<QPointF>& run : runs)
            for (const QPointF& p : run)
                if (p.x() >= m_timeAxis->min() && p.x() <= m_timeAxis->max()) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
    }
    // Without a shown point the value axis keeps its range.
    if (low <= high) {
        // A round range with a round step, set only when it changes: every
        // change lays out the labels again, and setting a range and then
        // rounding it each redraw cost three times all the curves.
        const double margin =
            high > low ? (high - low) * 0.05 : std::max(std::fabs(high) * 0.01, 0.5);
        const double step = TickStep((high - low + 2 * margin) / 2);
        const double bottom = std::floor((low - margin) / step) * step;
        const double top = std::ceil((high + margin) / step) * step;
        if (m_valueAxis->tickInterval() != step)
            m_valueAxis->setTickInterval(step);
        if (m_valueAxis->min() != bottom || m_valueAxis->max() != top)
            m_valueAxis->setRange(bottom, top);
    }
}

void LiveValuesWindow::UpdateStatus() {
    // Needs a client; Redraw and StartRecording call it only with a watch.
    QString text = QString("Listening on %1: %2 frames.")
                       .arg(QString::fromStdString(m_client->ConnectionString()))
                       .arg(m_framesRead);
    if (m_overrun)
        text += QStringLiteral(" Frames were lost: the receive queue overflowed.");
    if (m_recording)
        text += QString(" Recording into %1: %2 values.")
                    .arg(QFileInfo(m_recording->Path()).fileName())
                    .arg(m_recording->Values());
    m_status->setText(text);
}

// Each column's base width is its digits in '0' widths plus 12 px. A wider viewport scales all by
// the same share, e.g. base 900 in 1200 px gives 4/3, and the last column takes the rounding rest;
// a narrower one keeps the base widths and scrolls.
void LiveValuesWindow::FitColumns() {
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int base = 0;
    for (int digits : kColumnDigits)
        base += digits * digit + 12;
    const int room = m_table->viewport()->width();
    const double share = room > base ? static_cast<double>(room) / base : 1.0;
    int used = 0;
    for (int col = 0; col < colCount; ++col) {
        const int width = col == colCount - 1 && share > 1.0
                              ? room - used
                              : static_cast<int>((kColumnDigits[col] * digit + 12) * share);
        m_table->setColumnWidth(col, width);
        used += width;
    }
}

bool LiveValuesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    return QWidget::eventFilter(watched, event);
}

void LiveValuesWindow::closeEvent(QCloseEvent* event) {
    // A recording ends with the window, and the user is told where it is.
    if (m_recording)
        StopRecording();
    QWidget::closeEvent(event);
}

void LiveValuesWindow::keyPressEvent(QKeyEvent* event) {
    // Escape without modifiers closes the window, and with it any recording.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A path without suffix gets one, e.g. "log" becomes "log.csv"; "log.txt" stays as it is.
QString LiveValuesWindow::WithSuffix(const QString& path, const QString& suffix) {
    return QFileInfo(path).suffix().isEmpty() ? path + '.' + suffix : path;
}

bool LiveValuesWindow::ExportCsv(const QString& path, live::CsvForm form, QString& error) const {
    // Refused before any frame matched a channel, so no file with only a header is written.
    if (!m_watch || m_watch->FramesMatched() == 0) {
        error = QStringLiteral("Nothing was received yet.");
        return false;
    }
    return live::WriteCsv(path, *m_watch, form, m_wallAtStart, error);
}

bool LiveValuesWindow::StartRecording(const QString& path, live::CsvForm form, QString& error) {
    if (!m_watch) {
        error = QStringLiteral("Not connected.");
        return false;
    }
    // The recording gets the watch's start and the wall-clock start so its times match the plot
    // and export; it is kept only when Open succeeded.
    auto recording =
        std::make_unique<live::CsvRecording>(m_channels, form, m_watch->StartMs(), m_wallAtStart);
    if (!recording->Open(path, error))
        return false;
    m_recording = std::move(recording);
    m_record->setText(QStringLiteral("Stop &recording"));
    m_record->setToolTip(QString("Recording into %1").arg(path));
    UpdateStatus();
    return true;
}

bool LiveValuesWindow::Recording() const {
    return m_recording != nullptr;
}

void LiveValuesWindow::StopRecording() {
    if (!m_recording)
        return;
    // A failing Stop is reported by RecordingFailed, which also drops the recording.
    if (!m_recording->Stop()) {
        RecordingFailed();
        return;
    }
    // Count and path are read before the recording is released.
    const QString text =
        QString("Recorded %1 values into %2.").arg(m_recording->Values()).arg(m_recording->Path());
    m_recording.reset();
    m_record->setText(QStringLiteral("&Record..."));
    m_record->setToolTip(QStringLiteral("Write every value from now on into a CSV file"));
    wizard::ShowMessage(this, text, wizard::TMessageIcon::Information);
}

// Needs a recording: its path and error go into the message before it is released.
void LiveValuesWindow::RecordingFailed() {
    const QString text =
        QString("The recording into %1 stopped: %2. The file holds what was recorded before.")
            .arg(m_recording->Path(), m_recording->Error());
    m_recording.reset();
    m_record->setText(QStringLiteral("&Record..."));
    wizard::ShowMessage(this, text, wizard::TMessageIcon::Error);
}

namespace {

const QString kLongFilter = QStringLiteral("CSV, one line per value (*.csv)");
const QString kWideFilter = QStringLiteral("CSV, one column per channel (*.csv)");

// Asks for a CSV file and its form; empty when the user cancelled.
QString AskCsvPath(QWidget* parent, const QString& caption, live::CsvForm& form) {
    QString filter = kLongFilter;
    const QString path = QFileDialog::getSaveFileName(parent, caption, QString(),
                                                      kLongFilter + ";;" + kWideFilter, &filter);
    // The filter the user chose picks the form; any other filter text means one line per value.
    form = filter == kWideFilter ? live::CsvForm::Wide : live::CsvForm::Long;
    return path.isEmpty() ? path : LiveValuesWindow::WithSuffix(path, QStringLiteral("csv"));
}

} // namespace

void LiveValuesWindow::RecordClicked() {
    // The same button stops a running recording.
    if (m_recording) {
        StopRecording();
        return;
    }
    live::CsvForm form = live::CsvForm::Long;
    const QString path = AskCsvPath(this, QStringLiteral("Record values"), form);
    if (path.isEmpty())
        return;
    QString error;
    if (!StartRecording(path, form, error))
        wizard::ShowMessage(this, QString("Can't record into %1: %2").arg(path, error),
                            wizard::TMessageIcon::Error);
}

void LiveValuesWindow::ExportClicked() {
    live::CsvForm form = live::CsvForm::Long;
    const QString path = AskCsvPath(this, QStringLiteral("Export CSV"), form);
    if (path.isEmpty())
        return;
    QString error;
    if (!ExportCsv(path, form, error)) {
        wizard::ShowMessage(this, QString("Can't write %1: %2").arg(path, error),
                            wizard::TMessageIcon::Error);
        return;
    }
    // Counts the values the watch still held; when older ones were dropped the message says so and
    // points to Record.
    QString text = QString("Exported %1 values into %2.").arg(m_watch->History().size()).arg(path);
    if (m_watch->DroppedFromHistory() > 0)
        text += QString(" The %1 oldest values were no longer held; Record... keeps every value.")
                    .arg(m_watch->DroppedFromHistory());
    wizard::ShowMessage(this, text, wizard::TMessageIcon::Information);
}

bool LiveValuesWindow::SavePlot(const QString& path, QString& error) const {
    // Grabs the view as shown on screen, title and legend included, and saves it as PNG.
    if (!m_chartView->grab().save(path, "PNG")) {
        error = QStringLiteral("the picture could not be written");
        return false;
    }
    return true;
}

void LiveValuesWindow::SavePlotClicked() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save plot"), QString(), QStringLiteral("PNG pictures (*.png)"));
    if (chosen.isEmpty())
        return;
    const QString path = WithSuffix(chosen, QStringLiteral("png"));
    QString error;
    if (SavePlot(path, error))
        wizard::ShowMessage(this, QString("Saved the plot into %1.").arg(path),
                            wizard::TMessageIcon::Information);
    else
        wizard::ShowMessage(this, QString("Can't write %1: %2").arg(path, error),
                            wizard::TMessageIcon::Error);
}
