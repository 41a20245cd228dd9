#include "sim/BusLink.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
constexpr int kConnectTimeoutMs = 400;
constexpr int kMaxBackoffMs = 160;
} // namespace

BusLink::BusLink(QString plugin, QString interfaceName, Receive receive, QObject* parent)
    : QObject(parent), m_plugin(std::move(plugin)), m_interface(std::move(interfaceName)),
      m_receive(std::move(receive)) {
    m_description = (m_plugin == "virtualcan" ? "virtual CAN channel " : "SocketCAN interface ") +
                    m_interface;
    m_watchdog.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (!Connected())
            Lost("connecting took too long");
    });
    connect(&m_retry, &QTimer::timeout, this, [this] { Open(); });
}

BusLink::~BusLink() {
    // No event loop runs any more to delete it later.
    if (m_device) {
        QCanBusDevice* device = m_device;
        Drop();
        delete device;
    }
}

void BusLink::Start() { Open(); }

bool BusLink::Connected() const {
    return m_device && m_device->state() == QCanBusDevice::ConnectedState;
}

void BusLink::Open() {
    if (m_device)
        return;
    QString error;
    m_device = QCanBus::instance()->createDevice(m_plugin, m_interface, &error);
    if (!m_device) {
        Lost(error);
        return;
    }
    m_device->setParent(this);
    connect(m_device, &QCanBusDevice::framesReceived, this, &BusLink::OnFramesReceived);
    connect(m_device, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState state) {
        if (state == QCanBusDevice::ConnectedState) {
            m_watchdog.stop();
            m_backoffMs = 10;
            if (!m_wasConnected)
                emit connectedChanged(true);
            m_wasConnected = true;
        } else if (state == QCanBusDevice::UnconnectedState) {
            Lost("the bus went away");
        }
    });
    connect(m_device, &QCanBusDevice::errorOccurred, this, [this](QCanBusDevice::CanBusError e) {
        if (e == QCanBusDevice::ConnectionError && !Connected())
            Lost(m_device ? m_device->errorString() : QString());
    });
    m_watchdog.start(kConnectTimeoutMs);
    if (!m_device->connectDevice())
        Lost(m_device ? m_device->errorString() : QString());
}

void BusLink::Drop() {
    if (!m_device)
        return;
    QCanBusDevice* device = m_device;
    m_device = nullptr;
    QObject::disconnect(device, nullptr, this, nullptr);
    // Asking a device that is not connected to disconnect confuses the plugin.
    if (device->state() == QCanBusDevice::ConnectedState)
        device->disconnectDevice();
    device->setParent(nullptr);
    device->deleteLater();
}

void BusLink::Lost(const QString& why) {
    if (m_retry.isActive())
        return;
    m_watchdog.stop();
    Drop();
    if (m_wasConnected) {
        std::fprintf(stderr, "calvo-module-sim: lost the %s (%s), reconnecting\n",
                     qPrintable(m_description), qPrintable(why));
        m_wasConnected = false;
        emit connectedChanged(false);
    }
    m_retry.start(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kMaxBackoffMs);
}

void BusLink::Write(const CanFrame& frame) {
    if (!Connected())
        return; // a module on a bus that is down is not heard either
    QCanBusFrame out(frame.id, QByteArray(reinterpret_cast<const char*>(frame.data.data()),
                                          frame.remote ? 0 : frame.length));
    out.setExtendedFrameFormat(frame.extended);
    if (frame.remote)
        out.setFrameType(QCanBusFrame::RemoteRequestFrame);
    m_device->writeFrame(out);
}

void BusLink::OnFramesReceived() {
    while (m_device && m_device->framesAvailable()) {
        const QCanBusFrame in = m_device->readFrame();
        if (in.frameType() != QCanBusFrame::DataFrame &&
            in.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        CanFrame frame;
        frame.id = in.frameId();
        frame.extended = in.hasExtendedFrameFormat();
        frame.remote = in.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = in.payload();
        frame.length = static_cast<uint8_t>(std::min<int>(payload.size(), 8));
        std::copy(payload.begin(), payload.begin() + frame.length, frame.data.begin());
        m_receive(frame);
    }
}

} // namespace sim
