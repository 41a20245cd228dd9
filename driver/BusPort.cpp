/*
 * Runs one CAN channel and keeps a PortLink, shared with other threads under its mutex, up to date
 * with it. Frames queued in the link's tx are written when the channel connects and on each flush;
 * writes the device refuses go back to the front of the queue and are tried again after 10 ms.
 * Received data and remote frames go to the link's deliver callback in batches, while error frames
 * set the bus state and count bus-off, restart, passive and warning events. For socketcan a 200 ms
 * timer reads the interface's sysfs flags, drops queued frames while it is down and reopens the
 * channel when it comes back. Each change notifies the link's condition variable after the lock is
 * released.
 */
#include "BusPort.h"

#include "Worker.h"
#include "kelda2.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QFile>
#include <QVariant>
#include <algorithm>
#include <cstring>

namespace driver {

namespace {

// Opening and connecting a channel the first time create global objects of
// the plugin and of QtNetwork; the exit handler must run before they go.
void armExitHandlerOnce(const QString& plugin, int stage) {
    // The key is plugin plus stage (0 on open, 1 on connect), so each plugin arms the handler at
    // most once per stage.
    static QStringList armed; // worker thread only
    const QString key = plugin + QString::number(stage);
    if (armed.contains(key))
        return;
    armed.append(key);
    Worker::instance().armExitHandler();
}
constexpr int kLinkWatchMs = 200;

// Controller status bits of an error frame's second data byte.
constexpr uint8_t kCtrlWarning = 0x04 | 0x08; // rx/tx warning
constexpr uint8_t kCtrlPassive = 0x10 | 0x20; // rx/tx passive
constexpr uint8_t kCtrlActive = 0x40;

enum class Presence { Up, Down, Gone };

// Bit 0 of the hexadecimal sysfs flags is the interface's up flag: "1003" reads as 0x1003, whose
// bit 0 is set, so Up. A missing file means the interface is gone, and text that does not parse
// counts as Down.
Presence presenceOf(const QString& name) {
    QFile flags(QStringLiteral("/sys/class/net/%1/flags").arg(name));
    if (!flags.open(QIODevice::ReadOnly))
        return Presence::Gone;
    bool ok = false;
    const uint value = flags.readAll().trimmed().toUInt(&ok, 16);
    return ok && (value & 1u) ? Presence::Up : Presence::Down;
}

} // namespace

BusPort::BusPort(QString plugin, QString interfaceName, std::shared_ptr<PortLink> link)
    : m_link(std::move(link)), m_channel(std::move(plugin), std::move(interfaceName)) {
    connect(&m_channel, &CanChannel::opened, this, [this] {
        armExitHandlerOnce(m_channel.plugin(), 0);
        // Error frames carry the controller's state changes.
        if (m_channel.plugin() == QLatin1String("socketcan") && m_channel.device())
            m_channel.device()->setConfigurationParameter(
                QCanBusDevice::ErrorFilterKey,
                QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
    });
    // Only socketcan interfaces have the sysfs entry that the timer reads.
    if (m_channel.plugin() == QLatin1String("socketcan")) {
        m_linkWatch.setInterval(kLinkWatchMs);
        connect(&m_linkWatch, &QTimer::timeout, this, &BusPort::watchInterface);
    }
    connect(&m_channel, &CanChannel::connectedChanged, this, [this](bool connected) {
        if (connected)
            armExitHandlerOnce(m_channel.plugin(), 1);
        setConnected(connected);
        // Frames queued while the channel was disconnected are sent as soon as it connects.
        if (connected)
            flush();
    });
    connect(&m_channel, &CanChannel::framesReceived, this, &BusPort::onFramesReceived);
}

BusPort::~BusPort() = default;

void BusPort::start() {
    m_channel.start();
    if (m_channel.plugin() == QLatin1String("socketcan")) {
        // One check right away, so the link's down and gone flags are set before the first timer
        // tick.
        watchInterface();
        m_linkWatch.start();
    }
}

void BusPort::stop() {
    // The timer stops first, so that no later tick can restart a channel that is being stopped.
    m_linkWatch.stop();
    m_channel.stop();
}

void BusPort::watchInterface() {
    const Presence presence = presenceOf(m_channel.interfaceName());
    const bool down = presence != Presence::Up;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        changed = down != m_link->down || (presence == Presence::Gone) != m_link->gone;
        m_link->down = down;
        m_link->gone = presence == Presence::Gone;
        // While the interface is down, queued frames are dropped and the bus state returns to 0.
        if (down) {
            // What was written for the bus before it went is not sent later.
            m_link->tx.clear();
            m_link->busState = 0;
        }
    }
    if (!changed)
        return;
    m_link->changed.notify_all();
    // A socket bound to an interface that was removed stays dead: open anew.
    if (!down)
        m_channel.restart();
}

void BusPort::setBusState(uint32_t state) {
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->busState = state;
    }
    m_link->changed.notify_all();
}

// The counter is chosen by a member pointer, for example &PortLink::busOffs.
void BusPort::countBusEvent(uint32_t PortLink::*counter) {
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        ++(m_link.get()->*counter);
    }
    m_link->changed.notify_all();
}

void BusPort::restart() {
    m_channel.restart();
}

void BusPort::setConnected(bool connected) {
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        // Connects are counted only on a change from disconnected to connected.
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
        // Cleared before the write attempt, so a failure in this pass can schedule its own retry.
        m_link->flushPending = false;
        if (m_link->down)
            m_link->tx.clear();
        // If the channel is not connected, the queue stays in the link for the flush that runs on
        // connect.
        if (!m_channel.isConnected())
            return;
        // The swap empties the link's queue, so the device writes happen without holding the
        // mutex.
        frames.swap(m_link->tx);
    }
    while (!frames.empty()) {
        const RawFrame& f = frames.front();
        QCanBusFrame frame(f.id, QByteArray(reinterpret_cast<const char*>(f.data), f.dlc));
        frame.setExtendedFrameFormat(f.extended);
        if (f.rtr)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        QCanBusDevice* device = m_channel.device();
        // Writing stops at the first frame that is refused, so frames keep their order.
        if (!device || !device->writeFrame(frame))
            break;
        frames.pop_front();
    }
    m_channel.flushWrites();
    if (!frames.empty()) {
        // Put back what did not go out, ahead of anything written since.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->tx.insert(m_link->tx.begin(), frames.begin(), frames.end());
        if (!m_link->flushPending) {
            m_link->flushPending = true;
            // Only one retry is pending at a time; flushPending blocks a second timer.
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
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            const QCanBusFrame::FrameErrors errors = frame.error();
            const QByteArray payload = frame.payload();
            // A payload shorter than two bytes gives 0, which matches none of the status checks
            // below.
            const uint8_t ctrl = payload.size() > 1 ? static_cast<uint8_t>(payload[1]) : 0;
            // Every event is counted as it comes: a bus-off and the restart
            // right after it may arrive in one batch.
            if (errors & QCanBusFrame::BusOffError) {
                countBusEvent(&PortLink::busOffs);
                setBusState(KELDA2_ERR_BUSOFF);
            }
            // A restart is checked before the controller status bits and excludes them. Of those
            // bits, passive is checked before warning, so ctrl 0x18 counts as passive.
            if (errors & QCanBusFrame::ControllerRestartError) {
                countBusEvent(&PortLink::restarts);
                setBusState(0);
            } else if ((errors & QCanBusFrame::ControllerError) && (ctrl & kCtrlPassive)) {
                countBusEvent(&PortLink::passives);
                setBusState(KELDA2_ERR_BUSHEAVY);
            } else if ((errors & QCanBusFrame::ControllerError) && (ctrl & kCtrlWarning)) {
                countBusEvent(&PortLink::warnings);
                setBusState(KELDA2_ERR_BUSLIGHT);
            } else if ((errors & QCanBusFrame::ControllerError) && (ctrl & kCtrlActive)) {
                setBusState(0);
            }
            continue;
        }
        if (frame.frameType() != QCanBusFrame::DataFrame &&
            frame.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        RawFrame f;
        f.id = frame.frameId();
        f.extended = frame.hasExtendedFrameFormat();
        f.rtr = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = frame.payload();
        // Only the first 8 payload bytes are kept, matching the 8-byte data of RawFrame.
        f.dlc = static_cast<uint8_t>(std::min<int>(payload.size(), 8));
        std::memcpy(f.data, payload.constData(), f.dlc);
        batch.push_back(f);
    }
    // The callback runs once per call with the whole batch, and only when there is at least one
    // frame and a callback is set.
    if (!batch.empty() && m_link->deliver)
        m_link->deliver(batch);
}

} // namespace driver
