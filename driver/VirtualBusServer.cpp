#include "VirtualBusServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <map>
#include <mutex>

namespace driver {

namespace {

// The virtualcan plugin's port when a channel name gives none.
constexpr quint16 kDefaultPort = 35468;
// A line longer than this is no frame of the protocol; the peer is cut off
// rather than buffered without end.
constexpr qint64 kMaxLine = 4096;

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

VirtualBusServer::~VirtualBusServer() {
    if (m_server.isListening()) {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(m_server.serverPort());
        if (it != registry().end() && it->second.server.expired())
            registry().erase(it);
    }
    m_server.close();
    for (Peer& peer : m_peers) {
        QObject::disconnect(peer.socket, nullptr, this, nullptr);
        peer.socket->abort();
        delete peer.socket;
    }
}

void VirtualBusServer::setLowDelay(QTcpSocket* socket) {
    if (socket)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void VirtualBusServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr); // owned through m_peers
        setLowDelay(socket);
        m_peers.push_back(Peer{socket, {}});
        connect(socket, &QIODevice::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QAbstractSocket::disconnected, this,
                [this, socket] { onDisconnected(socket); });
    }
}

VirtualBusServer::Peer* VirtualBusServer::peerOf(QTcpSocket* socket) {
    auto it = std::find_if(m_peers.begin(), m_peers.end(),
                           [socket](const Peer& p) { return p.socket == socket; });
    return it == m_peers.end() ? nullptr : &*it;
}

void VirtualBusServer::onReadyRead(QTcpSocket* socket) {
    std::vector<QTcpSocket*> written;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine).trimmed();
        Peer* from = peerOf(socket);
        if (!from)
            return;
        if (line.startsWith("connect:")) {
            const QByteArray channel = line.mid(8);
            if (std::find(from->channels.begin(), from->channels.end(), channel) ==
                from->channels.end())
                from->channels.push_back(channel);
        } else if (line.startsWith("disconnect:")) {
            const QByteArray channel = line.mid(11);
            from->channels.erase(std::remove(from->channels.begin(), from->channels.end(), channel),
                                 from->channels.end());
            socket->disconnectFromHost();
            break;
        } else if (const int colon = line.indexOf(':'); colon > 0) {
            // "<channel>:<id>#<flags>#<data>" goes to every other peer on that
            // channel; anything else would only trip up the peers' readers.
            const QByteArray channel = line.left(colon);
            const QByteArray frame = line.mid(colon + 1) + '\n';
            if (frame.count('#') != 2)
                continue;
            for (Peer& to : m_peers) {
                if (to.socket == socket ||
                    std::find(to.channels.begin(), to.channels.end(), channel) == to.channels.end())
                    continue;
                to.socket->write(frame);
                if (std::find(written.begin(), written.end(), to.socket) == written.end())
                    written.push_back(to.socket);
            }
        }
    }
    // Send now rather than on the next turn of the event loop.
    for (QTcpSocket* to : written)
        if (peerOf(to))
            to->flush();
    if (peerOf(socket) && !socket->canReadLine() && socket->bytesAvailable() >= kMaxLine) {
        socket->abort(); // no line end in sight: not a peer of this bus
        onDisconnected(socket);
    }
}

void VirtualBusServer::onDisconnected(QTcpSocket* socket) {
    auto it = std::find_if(m_peers.begin(), m_peers.end(),
                           [socket](const Peer& p) { return p.socket == socket; });
    if (it == m_peers.end())
        return;
    m_peers.erase(it);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

} // namespace driver
