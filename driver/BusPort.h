// A CAN channel of the driver: the frames its clients write wait in the
// shared link while the channel is down and go out once it is up again;
// received frames go to the link in batches.
#pragma once

#include "CanChannel.h"
#include "PortLink.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace driver {

class BusPort : public QObject {
    Q_OBJECT
  public:
    BusPort(QString plugin, QString interfaceName, std::shared_ptr<PortLink> link);
    ~BusPort() override;

    void start();
    void stop();
    void restart();
    void flush();

  private:
    void onFramesReceived();
    void setConnected(bool connected);
    void watchInterface();
    void setBusState(uint32_t state);
    void countBusEvent(uint32_t PortLink::*counter);

    std::shared_ptr<PortLink> m_link;
    CanChannel m_channel;
    QTimer m_linkWatch; // SocketCAN: notices an interface that goes down or away
};

} // namespace driver
