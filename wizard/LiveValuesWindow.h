#pragma once
// The live view: the values the module sends for every enabled channel of a
// configuration, exactly as decoded and in its unit, with the time since each
// last came, whether it is silent and how often it was, statistics and the
// measured cycle time beside the configured one; a plot with a selectable
// time span that the user can zoom, pan and pause; recording to a CSV file
// while values come, export of what is held, and the plot as a PNG file.
//
// It has its own CAN client, so it listens beside the wizard's connection.
// Frames are read every 20 ms; the table and the plot are redrawn four times
// a second, however many frames arrive.

#include "live/CsvFormat.h"
#include "live/WatchedChannel.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QChart;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QValueAxis;
class LiveChartView;
class TTARVOClient;

namespace can {
class TBusStateWatch;
}
namespace live {
class ChannelWatch;
class CsvRecording;
class FrameLog;
class LiveBus;
} // namespace live

struct LiveConnection {
    std::string sFamily = "orvican";
    uint8_t nHardware = 1;
    uint16_t wBaud = 0x001C;
};

class LiveValuesWindow : public QWidget {
    Q_OBJECT
  public:
    enum Column {
        colChannel,
        colSignal,
        colValue,
        colUnit,
        colAge,
        colState,
        colMin,
        colMax,
        colMean,
        colFrames,
        colCycle,
        colSilences,
        colCount
    };
    enum FrameColumn { fcId, fcMessage, fcDlc, fcData, fcCount, fcInterval, fcColumns };
    // The plot's time span.
    enum Span { span10s, span60s, span10min, spanAll };

    LiveValuesWindow(live::WatchedChannels channels, const LiveConnection& connection,
                     QWidget* parent = nullptr);
    ~LiveValuesWindow() override;

    // Connects with the connection fields; false with the reason in the
    // status line.
    bool Connect();
    void Disconnect();
    bool Connected() const;
    // The family is fixed while the wizard's own client uses the driver.
    void LockFamily(bool locked);

    // Holds the plot still; values, ages, states and recording go on.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    void SetSpan(Span span);
    // Back to following the newest values after a zoom or pan.
    void Follow();
    bool Following() const { return m_following; }
    void ResetStatistics();

    // Writes what the watch holds; false with a reason.
    bool ExportCsv(const QString& path, live::CsvForm form, QString& error) const;
    // Starts recording every value from now on into path; false with a reason.
    bool StartRecording(const QString& path, live::CsvForm form, QString& error);
    // Ends the recording and tells the user how it went.
    void StopRecording();
    bool Recording() const;
    bool SavePlot(const QString& path, QString& error) const;
    // "values" -> "values.csv"; a name with an extension stays as it is.
    static QString WithSuffix(const QString& path, const QString& suffix);

    // For tests and the benchmark.
    QTableWidget* Table() const { return m_table; }
    QTableWidget* FrameTable() const { return m_frames; }
    QCheckBox* AllIdentifiers() const { return m_allIds; }
    QTabWidget* Tabs() const { return m_tabs; }
    QChart* Chart() const { return m_chart; }
    LiveChartView* ChartView() const { return m_chartView; }
    QValueAxis* TimeAxis() const { return m_timeAxis; }
    QValueAxis* ValueAxis() const { return m_valueAxis; }
    // The curve of a channel: its first run, the one in the legend; later
    // runs (after a silence) are further series of the same colour.
    QLineSeries* Curve(size_t channel) const { return m_curves[channel].front(); }
    const std::vector<QLineSeries*>& CurveRuns(size_t channel) const { return m_curves[channel]; }
    void SetCurveVisible(size_t channel, bool visible);
    QLabel* Status() const { return m_status; }
    QLabel* BusState() const { return m_busState; }
    QPushButton* PauseButton() const { return m_pause; }
    QPushButton* RecordButton() const { return m_record; }
    QPushButton* ExportButton() const { return m_export; }
    QPushButton* FollowButton() const { return m_follow; }
    QPushButton* ResetButton() const { return m_resetStats; }
    QComboBox* SpanBox() const { return m_span; }
    const live::ChannelWatch* Watch() const { return m_watch.get(); }
    uint64_t FramesRead() const { return m_framesRead; }
    // Runs one read and one redraw now.
    void Poll();
    void Redraw();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildConnectionBar(const LiveConnection& connection);
    void BuildChart();
    void UpdateTable(int64_t nowMs);
    void UpdateChart(int64_t nowMs);
    void UpdateStatus();
    void UpdateFrames();
    void ListenToAll(bool all);
    QWidget* BuildFramesPage();
    void FitColumns();
    void HighlightSelected();
    QLineSeries* NewRun(size_t channel);
    void RecordClicked();
    void ExportClicked();
    void SavePlotClicked();
    void RecordingFailed();

    live::WatchedChannels m_channels;
    std::unique_ptr<TTARVOClient> m_client;
    std::unique_ptr<live::LiveBus> m_bus;
    std::unique_ptr<live::ChannelWatch> m_watch;
    std::unique_ptr<can::TBusStateWatch> m_busWatch;
    std::unique_ptr<live::CsvRecording> m_recording;
    std::unique_ptr<live::FrameLog> m_frameLog;
    bool m_listeningToAll = false;
    QDateTime m_wallAtStart;
    bool m_paused = false;
    int64_t m_pausedAtMs = 0;
    bool m_following = true;
    bool m_overrun = false;
    uint64_t m_framesRead = 0;
    int64_t m_spanMs = 60000;
    std::vector<bool> m_hidden;

    QComboBox* m_family = nullptr;
    QSpinBox* m_hardware = nullptr;
    QComboBox* m_bitrate = nullptr;
    QPushButton* m_connect = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_busState = nullptr;
    QTableWidget* m_table = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTableWidget* m_frames = nullptr;
    QCheckBox* m_allIds = nullptr;
    QChart* m_chart = nullptr;
    LiveChartView* m_chartView = nullptr;
    QValueAxis* m_timeAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
    std::vector<std::vector<QLineSeries*>> m_curves;
    QPushButton* m_pause = nullptr;
    QPushButton* m_follow = nullptr;
    QComboBox* m_span = nullptr;
    QPushButton* m_resetStats = nullptr;
    QPushButton* m_record = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_savePlot = nullptr;
    QTimer* m_readTimer = nullptr;
    QTimer* m_drawTimer = nullptr;
};
