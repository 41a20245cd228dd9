#pragma once
// The live view: the values the module sends for every enabled channel of a
// configuration, in its unit, with the time since each last came, a marker
// for channels that fell silent, a 60-second plot, pause and CSV export.
//
// It has its own CAN client, so it listens beside the wizard's connection.
// Frames are read every 20 ms; the table and the plot are redrawn four times
// a second, however many frames arrive.

#include "live/WatchedChannel.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QValueAxis;
class TTARVOClient;

namespace live {
class ChannelWatch;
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
    enum Column { colChannel, colSignal, colValue, colUnit, colAge, colState, colCount };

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

    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    bool ExportCsv(const QString& path, QString& error) const;

    // For tests and the benchmark.
    QTableWidget* Table() const { return m_table; }
    QChart* Chart() const { return m_chart; }
    QLabel* Status() const { return m_status; }
    QPushButton* PauseButton() const { return m_pause; }
    const live::ChannelWatch* Watch() const { return m_watch.get(); }
    uint64_t FramesRead() const { return m_framesRead; }
    // Runs one read and one redraw now.
    void Poll();
    void Redraw();

  private:
    void BuildConnectionBar(const LiveConnection& connection);
    void ExportClicked();

    live::WatchedChannels m_channels;
    std::unique_ptr<TTARVOClient> m_client;
    std::unique_ptr<live::LiveBus> m_bus;
    std::unique_ptr<live::ChannelWatch> m_watch;
    bool m_paused = false;
    bool m_overrun = false;
    uint64_t m_framesRead = 0;

    QComboBox* m_family = nullptr;
    QSpinBox* m_hardware = nullptr;
    QComboBox* m_bitrate = nullptr;
    QPushButton* m_connect = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_table = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_chartView = nullptr;
    QValueAxis* m_timeAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
    std::vector<QLineSeries*> m_series;
    QPushButton* m_pause = nullptr;
    QPushButton* m_export = nullptr;
    QTimer* m_readTimer = nullptr;
    QTimer* m_drawTimer = nullptr;
};
