#pragma once
// The simulator's own connection to a CAN bus through QtSerialBus (the Qt
// virtual bus or a SocketCAN interface), kept connected when the bus's host
// process goes away.

#include "driver/CanChannel.h"
#include "sim/CanFrame.h"

#include <QObject>
#include <QString>
#include <functional>

namespace sim {

class BusLink : public QObject {
    Q_OBJECT
  public:
    using Receive = std::function<void(const CanFrame&)>;

    BusLink(const QString& plugin, const QString& interfaceName, Receive receive,
            QObject* parent = nullptr);

    void Start() { m_channel.start(); }
    // A frame written while the bus is down is lost, as on a real bus.
    void Write(const CanFrame& frame);
    bool Connected() const { return m_channel.isConnected(); }
    const QString& Description() const { return m_description; }

  signals:
    void connectedChanged(bool connected);
    void attemptFailed(const QString& why);

  private:
    void OnFramesReceived();

    QString m_description;
    Receive m_receive;
    driver::CanChannel m_channel;
};

} // namespace sim
