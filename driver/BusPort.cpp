#include "BusPort.h"

#include "Worker.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <algorithm>
#include <cstring>

namespace driver {

namespace {
constexpr int kConnectTimeoutMs = 400;
constexpr int kMaxBackoffMs = 160;

// Opening and connecting a channel the first time create global objects of
// the plugin and of QtNetwork; the exit handler must run before they go.
void armExitHandlerOnce(const QString& plugin, int stage) {
    static QStringList armed; // worker thread only
    const QString key = plugin + QString::number(stage);
    if (armed.contains(key))
        return;
    armed.append(key);
    Worker::instance().armExitHandler();
}
} // namespace

BusPort::BusPort(QString plugin, QString interfaceName, std::shared_ptr<PortLink> link)
    : m_plugin(std::move(plugin)), m_interface(std::move(interfaceName)), m_link(std::move(link)) {
    m_watchdog.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_device && m_device->state() != QCanBusDevice::ConnectedState)
            lost();
    });
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_wanted && !m_device)
            openDevice();
    });
}

BusPort::~BusPort() {
    m_wanted = false;
    dropDevice();
}

void BusPort::start() {
    m_wanted = true;
    if (!m_device)
        openDevice();
}

void BusPort::stop() {
    m_wanted = false;
    m_retry.stop();
    m_watchdog.stop();
    dropDevice();
    setConnected(false);
}

void BusPort::restart() {
    dropDevice();
    setConnected(false);
    m_backoffMs = 10;
    if (m_wanted)
        openDevice();
}

void BusPort::openDevice() {
    QString error;
    m_device = QCanBus::instance()->createDevice(m_plugin, m_interface, &error);
    if (!m_device) {
        lost();
        return;
    }
    m_device->setParent(this);
    connect(m_device, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState s) { onStateChanged(static_cast<int>(s)); });
    connect(m_device, &QCanBusDevice::errorOccurred, this,
            [this](QCanBusDevice::CanBusError e) { onError(static_cast<int>(e)); });
    connect(m_device, &QCanBusDevice::framesReceived, this, &BusPort::onFramesReceived);
    m_watchdog.start(kConnectTimeoutMs);
    if (!m_device->connectDevice()) {
        lost();
        return;
    }
    armExitHandlerOnce(m_plugin, 0);
}

void BusPort::dropDevice() {
    if (!m_device)
        return;
    QCanBusDevice* device = m_device;
    m_device = nullptr;
    QObject::disconnect(device, nullptr, this, nullptr);
    // A device that is not connected must not be asked to disconnect.
    if (device->state() == QCanBusDevice::ConnectedState)
        device->disconnectDevice();
    device->setParent(nullptr);
    device->deleteLater();
}

void BusPort::lost() {
    m_watchdog.stop();
    dropDevice();
    setConnected(false);
    if (!m_wanted)
        return;
    m_retry.start(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kMaxBackoffMs);
}

void BusPort::onStateChanged(int state) {
    if (state == QCanBusDevice::ConnectedState) {
        m_watchdog.stop();
        m_backoffMs = 10;
        armExitHandlerOnce(m_plugin, 1);
        setConnected(true);
        flush();
    } else if (state == QCanBusDevice::UnconnectedState && m_wanted) {
        lost();
    }
}

void BusPort::onError(int error) {
    if (error == QCanBusDevice::ConnectionError && m_device &&
        m_device->state() != QCanBusDevice::ConnectedState)
        lost();
}

void BusPort::setConnected(bool connected) {
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (connected && !m_link->connected)
            ++m_link->connects;
        m_link->connected = connected;
    }
    m_link->changed.notify_all();
}

void BusPort::flush() {
    std::deque<RawFrame> frames;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->flushPending = false;
        if (!m_device || m_device->state() != QCanBusDevice::ConnectedState)
            return;
        frames.swap(m_link->tx);
    }
    while (!frames.empty()) {
        const RawFrame& f = frames.front();
        QCanBusFrame frame(f.id, QByteArray(reinterpret_cast<const char*>(f.data), f.dlc));
        frame.setExtendedFrameFormat(f.extended);
        if (f.rtr)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        if (!m_device || !m_device->writeFrame(frame))
            break;
        frames.pop_front();
    }
    if (!frames.empty()) {
        // Put back what did not go out, ahead of anything written since.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->tx.insert(m_link->tx.begin(), frames.begin(), frames.end());
        if (!m_link->flushPending) {
            m_link->flushPending = true;
            QTimer::singleShot(10, this, [this] { flush(); });
        }
    }
}

void BusPort::onFramesReceived() {
    if (!m_device)
        return;
    std::vector<RawFrame> batch;
    while (m_device->framesAvailable()) {
        const QCanBusFrame frame = m_device->readFrame();
        if (frame.frameType() != QCanBusFrame::DataFrame &&
            frame.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        RawFrame f;
        f.id = frame.frameId();
        f.extended = frame.hasExtendedFrameFormat();
        f.rtr = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = frame.payload();
        f.dlc = static_cast<uint8_t>(std::min<int>(payload.size(), 8));
        std::memcpy(f.data, payload.constData(), f.dlc);
        batch.push_back(f);
    }
    if (!batch.empty() && m_link->deliver)
        m_link->deliver(batch);
}

} // namespace driver
