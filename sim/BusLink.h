#pragma once
// The simulator's own connection to a CAN bus through QtSerialBus: the Qt
// virtual bus or a SocketCAN interface. The virtual bus is hosted by
// whichever process connected first and silently drops everyone else when
// that process ends, so an unrequested loss is met by reconnecting after a
// short, growing pause.

#include "sim/CanFrame.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QCanBusDevice;

namespace sim {

class BusLink : public QObject {
    Q_OBJECT
  public:
    using Receive = std::function<void(const CanFrame&)>;

    BusLink(QString plugin, QString interfaceName, Receive receive, QObject* parent = nullptr);
    ~BusLink() override;

    void Start();
    void Write(const CanFrame& frame);
    bool Connected() const;
    const QString& Description() const { return m_description; }

  signals:
    void connectedChanged(bool connected);

  private:
    void Open();
    void Drop();
    void Lost(const QString& why);
    void OnFramesReceived();

    QString m_plugin;
    QString m_interface;
    QString m_description;
    Receive m_receive;
    QCanBusDevice* m_device = nullptr;
    QTimer m_watchdog;
    QTimer m_retry;
    int m_backoffMs = 10;
    bool m_wasConnected = false;
};

} // namespace sim
