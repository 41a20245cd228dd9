#include "CanChannel.h"

#include "VirtualBusServer.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QTcpSocket>
#include <QVariant>
#include <algorithm>

namespace driver {

namespace {
constexpr int kConnectTimeoutMs = 400;
constexpr int kFirstBackoffMs = 10;
constexpr int kMaxBackoffMs = 160;
} // namespace

CanChannel::CanChannel(QString plugin, QString interfaceName, QObject* parent)
    : QObject(parent), m_plugin(std::move(plugin)), m_interface(std::move(interfaceName)) {
    m_watchdog.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_device && m_device->state() != QCanBusDevice::ConnectedState)
            onLost(QStringLiteral("connecting took too long"));
    });
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_wanted && !m_device)
            openDevice();
    });
}

CanChannel::~CanChannel() {
    m_wanted = false;
    // No event loop may run any more to delete it later.
    dropDevice(true);
    m_busHost.reset();
}

void CanChannel::start() {
    m_wanted = true;
    if (!m_device)
        openDevice();
}

void CanChannel::stop() {
    m_wanted = false;
    m_retry.stop();
    m_watchdog.stop();
    dropDevice(false);
    setConnected(false);
    m_busHost.reset();
}

void CanChannel::restart() {
    dropDevice(false);
    setConnected(false);
    m_backoffMs = kFirstBackoffMs;
    if (m_wanted)
        openDevice();
}

void CanChannel::openDevice() {
    // Host the bus before the plugin's own host can take the port; when
    // another process hosts it, this only joins. The host of a bus that went
    // away is taken over by whoever opens again first.
    if (m_plugin == QLatin1String("virtualcan") && !m_busHost)
        m_busHost = VirtualBusServer::host(VirtualBusServer::loopbackPort(m_interface));
    QString error;
    m_device = QCanBus::instance()->createDevice(m_plugin, m_interface, &error);
    if (!m_device) {
        onLost(error);
        return;
    }
    m_device->setParent(this);
    // The driver sets a SocketCAN interface's bit rate itself through netlink;
    // the plugin's own attempt needs libsocketcan and only warns without it.
    if (m_plugin == QLatin1String("socketcan"))
        m_device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant());
    connect(m_device, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) {
                if (state == QCanBusDevice::ConnectedState) {
                    m_watchdog.stop();
                    m_backoffMs = kFirstBackoffMs;
                    onDeviceConnected();
                    setConnected(true);
                } else if (state == QCanBusDevice::UnconnectedState && m_wanted) {
                    onLost(QStringLiteral("the bus went away"));
                }
            });
    connect(m_device, &QCanBusDevice::errorOccurred, this, [this](QCanBusDevice::CanBusError e) {
        if (e == QCanBusDevice::ConnectionError && m_device &&
            m_device->state() != QCanBusDevice::ConnectedState)
            onLost(m_device->errorString());
    });
    connect(m_device, &QCanBusDevice::framesReceived, this, &CanChannel::framesReceived);
    m_watchdog.start(kConnectTimeoutMs);
    if (!m_device->connectDevice()) {
        onLost(m_device ? m_device->errorString() : QString());
        return;
    }
    emit opened();
}

void CanChannel::onDeviceConnected() {
    if (m_plugin != QLatin1String("virtualcan"))
        return;
    // The plugin keeps its connection to the bus's host as a child socket.
    m_socket = m_device->findChild<QTcpSocket*>();
    VirtualBusServer::setLowDelay(m_socket);
}

void CanChannel::flushWrites() {
    if (m_socket && m_connected)
        m_socket->flush();
}

void CanChannel::dropDevice(bool deleteNow) {
    m_socket = nullptr;
    if (!m_device)
        return;
    QCanBusDevice* device = m_device;
    m_device = nullptr;
    QObject::disconnect(device, nullptr, this, nullptr);
    if (device->state() == QCanBusDevice::ConnectedState)
        device->disconnectDevice();
    device->setParent(nullptr);
    if (deleteNow)
        delete device;
    else
        device->deleteLater();
}

void CanChannel::onLost(const QString& why) {
    if (!m_device && m_retry.isActive())
        return; // already waiting to retry
    m_watchdog.stop();
    dropDevice(false);
    const bool wasConnected = m_connected;
    setConnected(false);
    if (!m_wanted)
        return;
    if (wasConnected)
        emit lost(why);
    else
        emit attemptFailed(why);
    m_retry.start(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kMaxBackoffMs);
}

void CanChannel::setConnected(bool connected) {
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

} // namespace driver
