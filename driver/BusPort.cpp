#include "BusPort.h"

#include "Worker.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <algorithm>
#include <cstring>

namespace driver {

namespace {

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
    : m_link(std::move(link)), m_channel(std::move(plugin), std::move(interfaceName)) {
    connect(&m_channel, &CanChannel::opened, this,
            [this] { armExitHandlerOnce(m_channel.plugin(), 0); });
    connect(&m_channel, &CanChannel::connectedChanged, this, [this](bool connected) {
        if (connected)
            armExitHandlerOnce(m_channel.plugin(), 1);
        setConnected(connected);
        if (connected)
            flush();
    });
    connect(&m_channel, &CanChannel::framesReceived, this, &BusPort::onFramesReceived);
}

BusPort::~BusPort() = default;

void BusPort::start() {
    m_channel.start();
}

void BusPort::stop() {
    m_channel.stop();
}

void BusPort::restart() {
    m_channel.restart();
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
        if (!m_channel.isConnected())
            return;
        frames.swap(m_link->tx);
    }
    while (!frames.empty()) {
        const RawFrame& f = frames.front();
        QCanBusFrame frame(f.id, QByteArray(reinterpret_cast<const char*>(f.data), f.dlc));
        frame.setExtendedFrameFormat(f.extended);
        if (f.rtr)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        QCanBusDevice* device = m_channel.device();
        if (!device || !device->writeFrame(frame))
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
    QCanBusDevice* device = m_channel.device();
    if (!device)
        return;
    std::vector<RawFrame> batch;
    while (device->framesAvailable()) {
        const QCanBusFrame frame = device->readFrame();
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
