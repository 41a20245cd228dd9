// One CAN channel opened through QtSerialBus and kept connected. The Qt
// virtual bus is hosted by whichever process connected first; when that
// process ends, the others only see their device drop to "unconnected" and
// never reconnect by themselves. So any unrequested loss throws the device
// away and opens the channel again after a short, growing pause, and a
// device that is not connected is never asked to disconnect.
//
// On the virtual bus the channel hosts the bus itself when no process does
// yet (VirtualBusServer), and its own connection sends without delay too.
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

    QString m_plugin;
    QString m_interface;
    QCanBusDevice* m_device = nullptr;
    QPointer<QTcpSocket> m_socket; // the virtual bus connection inside m_device
    std::shared_ptr<VirtualBusServer> m_busHost;
    QTimer m_watchdog;
    QTimer m_retry;
    int m_backoffMs = 10;
    bool m_wanted = false;
    bool m_connected = false;
};

} // namespace driver
