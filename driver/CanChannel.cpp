#include "CanChannel.h"

#include "LoopbackOwner.h"
#include "VirtualBusServer.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

namespace driver {

namespace {
constexpr int kConnectTimeoutMs = 400;
constexpr int kFirstBackoffMs = 10;
constexpr int kMaxBackoffMs = 160;
// The host is asked every kCheckMs while it has not answered yet, every
// kPingMs after. One that does not answer within kAnswerMs (a loaded machine
// answers in milliseconds) or stays silent for kSilentMs is left.
constexpr int kCheckMs = 100;
constexpr int kPingMs = 1000;
constexpr qint64 kAnswerMs = 1500;
constexpr qint64 kSilentMs = 3500;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Says a text once per process.
void sayOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    if (said.insert(text).second)
        std::fprintf(stderr, "virtual bus: %s\n", text.c_str());
}
} // namespace

HostProbe::HostProbe(quint16 port, QObject* parent)
    : QObject(parent), m_listener(new QTcpSocket(this)), m_sender(new QTcpSocket(this)) {
    static std::atomic<unsigned> probes{0};
    m_channel = "kelda2-alive-" + QByteArray::number(QCoreApplication::applicationPid()) + "-" +
                QByteArray::number(++probes);
    connect(m_listener, &QAbstractSocket::connected, this, [this] {
        VirtualBusServer::setLowDelay(m_listener);
        m_listener->write("connect:" + m_channel + "\n");
        ping(); // when the sender was connected first
    });
    connect(m_sender, &QAbstractSocket::connected, this, [this] {
        VirtualBusServer::setLowDelay(m_sender);
        // Joined too, so that a full host does not take it for an idle connection.
        m_sender->write("connect:" + m_channel + "-tx\n");
        // The first probe at once: a channel counts as connected only once
        // one came back, and a program waits for that before it sends.
        ping();
    });
    connect(m_listener, &QIODevice::readyRead, this, [this] {
        m_listener->readAll();
        m_answered = true;
        m_heardAt = nowMs();
        emit heard();
    });
    m_listener->connectToHost(QHostAddress::LocalHost, port);
    m_sender->connectToHost(QHostAddress::LocalHost, port);
}

HostProbe::~HostProbe() {
    m_listener->abort();
    m_sender->abort();
}

void HostProbe::ping() {
    if (m_sender->state() != QAbstractSocket::ConnectedState)
        return;
    m_sender->write(m_channel + ":1##\n");
    m_sender->flush();
}

qint64 HostProbe::sinceHeardMs() const {
    return m_answered ? nowMs() - m_heardAt : -1;
}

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
    if (m_plugin == QLatin1String("virtualcan"))
        m_basePort = VirtualBusServer::loopbackPort(m_interface);
    m_hostCheck.setInterval(kCheckMs);
    connect(&m_hostCheck, &QTimer::timeout, this, &CanChannel::checkHost);
}

quint16 CanChannel::busPort() const {
    return m_basePort ? static_cast<quint16>(m_basePort + m_step) : 0;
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

void CanChannel::checkHost() {
    const qint64 now = nowMs();
    if (m_probe) {
        if (!m_probe->answered()) {
            if (now - m_probeSince > kAnswerMs) {
                moveTo(m_step + 1, "does not answer");
                return;
            }
            m_probe->ping();
        } else {
            if (!m_connected) {
                m_backoffMs = kFirstBackoffMs;
                setConnected(true);
            }
            if (m_probe->sinceHeardMs() > kSilentMs) {
                moveTo(m_step + 1, "stopped answering");
                return;
            }
            if (now - m_probeSince >= kPingMs) {
                m_probeSince = now;
                m_probe->ping();
            }
        }
    }
    if (m_step > 0 && m_connected) {
        // Moved on: back as soon as the host of the named port answers again.
        if (m_homeProbe && m_homeProbe->answered()) {
            moveTo(0, "");
            return;
        }
        if (!m_homeProbe || now - m_homeSince > kAnswerMs) {
            m_homeProbe = std::make_unique<HostProbe>(m_basePort);
            m_homeSince = now;
        }
        m_homeProbe->ping();
    }
}

void CanChannel::moveTo(int step, const QString& why) {
    const quint16 from = busPort();
    if (step >= kPortChain || m_basePort + step > 65535)
        step = 0;
    if (!why.isEmpty()) {
        const long uid = loopbackSocketUid(from, 0);
        sayOnce("the host on port " + std::to_string(from) +
                (uid >= 0 ? " (uid " + std::to_string(uid) + ")" : std::string()) + " " +
                why.toStdString() + "; the bus moves on to port " +
                std::to_string(m_basePort + step));
    }
    m_step = step;
    m_probe.reset();
    m_homeProbe.reset();
    m_hostCheck.stop();
    m_watchdog.stop();
    dropDevice(false);
    m_busHost.reset();
    const bool wasConnected = m_connected;
    setConnected(false);
    const QString text = why.isEmpty() ? QStringLiteral("the bus moved back to its own port")
                                       : QStringLiteral("the bus host ") + why;
    if (wasConnected)
        emit lost(text);
    else
        emit attemptFailed(text);
    if (m_wanted)
        openDevice();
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
        m_busHost = VirtualBusServer::host(
            m_basePort ? busPort() : VirtualBusServer::loopbackPort(m_interface));
    const QString name = m_step == 0 ? m_interface
                                     : QStringLiteral("tcp://127.0.0.1:%1/%2")
                                           .arg(busPort())
                                           .arg(QUrl(m_interface).fileName());
    QString error;
    m_device = QCanBus::instance()->createDevice(m_plugin, name, &error);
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
                    onDeviceConnected();
                    if (m_basePort && !m_busHost) {
                        // Connected only once the host is seen to pass frames on.
                        m_probe = std::make_unique<HostProbe>(busPort());
                        m_probeSince = nowMs();
                        // Connected as soon as the first probe is back, not
                        // at the next check (queued: the check may drop it).
                        connect(m_probe.get(), &HostProbe::heard, this, &CanChannel::checkHost,
                                Qt::QueuedConnection);
                    } else {
                        m_backoffMs = kFirstBackoffMs;
                        setConnected(true);
                    }
                    if (m_probe || m_step > 0)
                        m_hostCheck.start();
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
    if (m_basePort && !m_busHost) {
        const long uid = loopbackSocketUid(busPort(), 0);
        if (uid >= 0 && static_cast<uid_t>(uid) != ::geteuid())
            sayOnce("the bus on port " + std::to_string(busPort()) +
                    " is hosted by a program of another user (uid " + std::to_string(uid) + ")");
    }
}

void CanChannel::flushWrites() {
    if (m_socket && m_connected)
        m_socket->flush();
}

void CanChannel::dropDevice(bool deleteNow) {
    m_socket = nullptr;
    m_probe.reset();
    m_homeProbe.reset();
    m_hostCheck.stop();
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
