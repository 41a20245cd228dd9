#include "VirtualBusServer.h"

#include "LoopbackOwner.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <map>
#include <mutex>

namespace driver {

namespace {

// The virtualcan plugin's port when a channel name gives none.
constexpr quint16 kDefaultPort = 35468;
// What is read from one peer at a time, and what its socket is given to send
// ahead of its queue.
constexpr qint64 kReadChunk = 64 * 1024;
constexpr qint64 kSocketBuffer = 64 * 1024;
// A connection that joined no channel for this long may make room for a new one.
constexpr qint64 kIdleMs = 1000;
// How long a leaving peer that does not read is waited for.
constexpr int kLingerMs = 2000;

struct Hosted {
    std::weak_ptr<VirtualBusServer> server;
    QThread* thread = nullptr;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<quint16, Hosted>& registry() {
    static std::map<quint16, Hosted> hosted;
    return hosted;
}

} // namespace

quint16 VirtualBusServer::loopbackPort(const QString& interfaceName) {
    const QUrl url(interfaceName);
    const QString host = url.host();
    if (!host.isEmpty() && !QHostAddress(host).isLoopback())
        return 0;
    return static_cast<quint16>(url.port(kDefaultPort));
}

std::shared_ptr<VirtualBusServer> VirtualBusServer::host(quint16 port) {
    if (port == 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(port);
        if (it != registry().end())
            if (auto existing = it->second.server.lock())
                return it->second.thread == QThread::currentThread() ? existing : nullptr;
    }
    // Listening decides between the processes; no lock is needed for that.
    std::shared_ptr<VirtualBusServer> server(new VirtualBusServer);
    if (!server->m_server.listen(QHostAddress::LocalHost, port))
        return nullptr; // another process hosts the bus
    connect(&server->m_server, &QTcpServer::newConnection, server.get(),
            &VirtualBusServer::onNewConnection);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[port] = Hosted{server, QThread::currentThread()};
    return server;
}

VirtualBusServer::VirtualBusServer()
    : m_core(VirtualBusCore::Limits{}, [this](const std::string& text) {
          std::fprintf(stderr, "virtual bus on port %u: %s\n", unsigned(m_server.serverPort()),
                       text.c_str());
      }) {}

VirtualBusServer::~VirtualBusServer() {
    if (m_server.isListening()) {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(m_server.serverPort());
        if (it != registry().end() && it->second.server.expired())
            registry().erase(it);
    }
    m_server.close();
    for (auto& [socket, connection] : m_connections) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

void VirtualBusServer::setLowDelay(QTcpSocket* socket) {
    if (socket)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

qint64 VirtualBusServer::queuedBytes() const {
    qint64 bytes = m_core.totalQueued();
    for (const auto& [socket, connection] : m_connections)
        bytes += socket->bytesToWrite() + socket->bytesAvailable();
    return bytes;
}

bool VirtualBusServer::admit(const QByteArray& owner) {
    const int total = static_cast<int>(m_connections.size());
    const int mine = m_perOwner.value(owner);
    if (mine >= kMaxPerUser)
        return false;
    if (total < kMaxConnections - kReservedSlots)
        return true;
    // The last slots are kept for users with few connections.
    if (mine >= kFewConnections)
        return false;
    if (total < kMaxConnections)
        return true;
    // Full: the oldest connection that never joined a channel makes room.
    QTcpSocket* idle = nullptr;
    qint64 oldest = QDateTime::currentMSecsSinceEpoch() - kIdleMs;
    for (const auto& [socket, connection] : m_connections)
        if (!m_core.joined(connection.peer) && connection.since < oldest) {
            oldest = connection.since;
            idle = socket;
        }
    if (!idle)
        return false;
    close(idle, false);
    return true;
}

void VirtualBusServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr); // owned through m_connections
        const long uid = loopbackSocketUid(socket->peerPort(), m_server.serverPort());
        const QByteArray owner = uid >= 0 ? "uid " + QByteArray::number(static_cast<qlonglong>(uid))
                                          : socket->peerAddress().toString().toLatin1();
        if (!admit(owner)) {
            if (!m_toldRefused.value(owner)) {
                m_toldRefused.insert(owner, true);
                std::fprintf(stderr,
                             "virtual bus on port %u: connections of %s refused (%d open)\n",
                             unsigned(m_server.serverPort()), owner.constData(),
                             static_cast<int>(m_connections.size()));
            }
            socket->abort();
            delete socket;
            continue;
        }
        m_toldRefused.remove(owner);
        setLowDelay(socket);
        // Read in bounded steps: a flooding peer waits in its own socket.
        socket->setReadBufferSize(kReadChunk);
        Connection connection;
        connection.peer =
            m_core.addPeer(owner.toStdString() + " at port " + std::to_string(socket->peerPort()));
        connection.owner = owner;
        connection.since = QDateTime::currentMSecsSinceEpoch();
        m_connections.emplace(socket, connection);
        m_sockets.insert(connection.peer, socket);
        ++m_perOwner[owner];
        connect(socket, &QIODevice::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QIODevice::bytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
    }
}

void VirtualBusServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const QByteArray data = socket->read(kReadChunk);
    if (!m_core.receive(it->second.peer, data.constData(), data.size())) {
        // A peer that leaves says "disconnect:" and waits for the host to
        // hang up; one that broke the protocol is cut off (and told so once).
        m_sockets.remove(it->second.peer);
        it->second.peer = 0;
        close(socket, true);
    }
    for (const VirtualBusCore::PeerId peer : m_core.takeWoken())
        if (QTcpSocket* to = m_sockets.value(peer)) {
            pump(to);
            // Send now rather than on the next turn of the event loop.
            to->flush();
        }
}

void VirtualBusServer::pump(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || !it->second.peer)
        return;
    // The socket takes a little at a time; the rest waits in the peer's
    // bounded queue, where the oldest frames make room for new ones.
    while (socket->bytesToWrite() < kSocketBuffer) {
        QByteArray chunk;
        m_core.take(it->second.peer, chunk, kSocketBuffer / 4);
        if (chunk.isEmpty())
            break;
        socket->write(chunk);
    }
}

void VirtualBusServer::close(QTcpSocket* socket, bool gently) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    leaveBus(it->second);
    if (gently) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            // A peer that does not read what is left is not waited for long.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(kLingerMs, this, [this, guard] {
                if (!guard)
                    return;
                guard->abort();
                forget(guard);
            });
            return;
        }
    } else {
        socket->abort();
    }
    forget(socket);
}

void VirtualBusServer::leaveBus(Connection& connection) {
    if (!connection.peer)
        return;
    m_core.removePeer(connection.peer);
    m_sockets.remove(connection.peer);
    connection.peer = 0;
}

void VirtualBusServer::forget(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    leaveBus(it->second);
    if (--m_perOwner[it->second.owner] <= 0)
        m_perOwner.remove(it->second.owner);
    m_connections.erase(it);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

} // namespace driver
