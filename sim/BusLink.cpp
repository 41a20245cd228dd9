/*
 * Adapts a driver::CanChannel to the simulator's CanFrame. The constructor forwards the channel's
 * connection and failure signals and logs a lost connection to stderr. Write turns a CanFrame into
 * a QCanBusFrame and flushes it. OnFramesReceived drains the device and hands each data or remote
 * frame to the receive callback.
 */
#include "sim/BusLink.h"

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <algorithm>
#include <cstdio>

namespace sim {

BusLink::BusLink(const QString& plugin, const QString& interfaceName, Receive receive,
                 QObject* parent)
    : QObject(parent), m_receive(std::move(receive)), m_channel(plugin, interfaceName) {
    // Only the "virtualcan" plugin gets the virtual label; every other plugin is described as
    // SocketCAN.
    m_description =
        (plugin == "virtualcan" ? "virtual CAN channel " : "SocketCAN interface ") + interfaceName;
    connect(&m_channel, &driver::CanChannel::connectedChanged, this, &BusLink::connectedChanged);
    connect(&m_channel, &driver::CanChannel::lost, this, [this](const QString& why) {
        std::fprintf(stderr, "calvo-module-sim: lost the %s (%s), reconnecting\n",
                     qPrintable(m_description), qPrintable(why));
    });
    connect(&m_channel, &driver::CanChannel::framesReceived, this, &BusLink::OnFramesReceived);
    connect(&m_channel, &driver::CanChannel::attemptFailed, this, &BusLink::attemptFailed);
}

void BusLink::Write(const CanFrame& frame) {
    QCanBusDevice* device = m_channel.device();
    if (!device || !m_channel.isConnected())
        return;
    QCanBusFrame out(frame.id, QByteArray(reinterpret_cast<const char*>(frame.data.data()),
                                          frame.remote ? 0 : frame.length));
    out.setExtendedFrameFormat(frame.extended);
    if (frame.remote)
        out.setFrameType(QCanBusFrame::RemoteRequestFrame);
    device->writeFrame(out);
    // Flushed after every frame, so each write goes out at once.
    m_channel.flushWrites();
}

void BusLink::OnFramesReceived() {
    QCanBusDevice* device = m_channel.device();
    while (device && device->framesAvailable()) {
        const QCanBusFrame in = device->readFrame();
        if (in.frameType() != QCanBusFrame::DataFrame &&
            in.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        CanFrame frame;
        frame.id = in.frameId();
        frame.extended = in.hasExtendedFrameFormat();
        frame.remote = in.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = in.payload();
        // Longer payloads are cut to 8 bytes: a 12-byte payload gives length 8, and only its first
        // 8 bytes are copied.
        frame.length = static_cast<uint8_t>(std::min<int>(payload.size(), 8));
        std::copy(payload.begin(), payload.begin() + frame.length, frame.data.begin());
        m_receive(frame);
    }
}

} // namespace sim
