// One CAN channel opened through QtSerialBus, kept connected: a channel that
// drops to "unconnected" without being asked to is thrown away and opened
// again after a short, growing pause, and frames written meanwhile wait.
#pragma once

#include "PortLink.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QCanBusDevice;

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
    void openDevice();
    void dropDevice();
    void lost();
    void onStateChanged(int state);
    void onError(int error);
    void onFramesReceived();
    void setConnected(bool connected);

    QString m_plugin;
    QString m_interface;
    std::shared_ptr<PortLink> m_link;
    QCanBusDevice* m_device = nullptr;
    QTimer m_watchdog;
    QTimer m_retry;
    int m_backoffMs = 10;
    bool m_wanted = false;
};

} // namespace driver
