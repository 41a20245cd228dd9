// One CAN channel opened through QtSerialBus and kept connected. The Qt
// virtual bus is hosted by whichever process connected first; when that
// process ends, the others only see their device drop to "unconnected" and
// never reconnect by themselves. So any unrequested loss throws the device
// away and opens the channel again after a short, growing pause, and a
// device that is not connected is never asked to disconnect.
//
// On the virtual bus the channel hosts the bus itself when no process does
// yet (VirtualBusServer), and its own connection sends without delay too.
//
// A host that was stopped (Ctrl+Z) still accepts connections but passes
// nothing on. So a channel on another process's host counts as connected only
// once a frame on a private channel of its own came back through that host,
// and keeps checking that every second. A host that does not answer is left:
// the bus moves on to the next port (up to kPortChain - 1 on), where the
// first to arrive hosts it; while moved on, the channel goes back as soon as
// the host of the named port answers again. When the host belongs to another
// user, that is said once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QCanBusDevice;
class QCanBusFrame;
class QTcpSocket;

namespace driver {

class VirtualBusServer;

// Whether the host of a virtual bus passes frames on: one connection joins a
// private channel, another sends on it until the frame comes back.
class HostProbe : public QObject {
    Q_OBJECT
  public:
    HostProbe(quint16 port, QObject* parent = nullptr);
    ~HostProbe() override;
    // Sends a probe frame; heard() tells when the last one came back.
    void ping();
    bool answered() const { return m_answered; }
    qint64 sinceHeardMs() const;

  signals:
    // A probe frame came back.
    void heard();

  private:
    QTcpSocket* m_listener;
    QTcpSocket* m_sender;
    QByteArray m_channel;
    bool m_answered = false;
    qint64 m_heardAt = 0;
};

class CanChannel : public QObject {
    Q_OBJECT
  public:
    CanChannel(QString plugin, QString interfaceName, QObject* parent = nullptr);
    ~CanChannel() override;

    void start();
    void stop();
    // Drops the device and opens the channel anew at once.
    void restart();

    bool isConnected() const { return m_connected; }
    // The open device, null while the channel is down.
    QCanBusDevice* device() const { return m_device; }
    const QString& plugin() const { return m_plugin; }
    const QString& interfaceName() const { return m_interface; }
    // Hands the frames written to the device to the system at once instead of
    // on the next turn of the event loop.
    void flushWrites();
    // This process hosts the virtual bus of the channel.
    bool hostsBus() const { return m_busHost != nullptr; }
    // The ports a virtual bus may move on to from the one its name gives.
    static constexpr int kPortChain = 4;
    // The port the virtual bus is on now; 0 for other plugins.
    quint16 busPort() const;

  signals:
    // A device was created and asked to connect.
    void opened();
    void connectedChanged(bool connected);
    // An established connection went away (why), before the retry.
    void lost(const QString& why);
    // An attempt to open or connect the channel failed (why), before the retry.
    void attemptFailed(const QString& why);
    void framesReceived();

  private:
    void openDevice();
    void dropDevice(bool deleteNow);
    void onLost(const QString& why);
    void setConnected(bool connected);
    void onDeviceConnected();
    void checkHost();
    void moveTo(int step, const QString& why);

    QString m_plugin;
    QString m_interface;
    QCanBusDevice* m_device = nullptr;
    QPointer<QTcpSocket> m_socket; // the virtual bus connection inside m_device
    std::shared_ptr<VirtualBusServer> m_busHost;
    QTimer m_watchdog;
    QTimer m_retry;
    // The virtual bus: the port of its name, how far it moved on, and the
    // probes of the host in use and (while moved on) of the named port's.
    quint16 m_basePort = 0;
    int m_step = 0;
    std::unique_ptr<HostProbe> m_probe;
    std::unique_ptr<HostProbe> m_homeProbe;
    QTimer m_hostCheck;
    qint64 m_probeSince = 0;
    qint64 m_homeSince = 0;
    int m_backoffMs = 10;
    bool m_wanted = false;
    bool m_connected = false;
};

} // namespace driver
