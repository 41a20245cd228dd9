// The host of a Qt virtual CAN bus on 127.0.0.1: it speaks the same line
// protocol as QtSerialBus's own host ("connect:can0", "can0:<frame>",
// "disconnect:can0"), so every Qt virtual-CAN program can join it, but it
// switches Nagle's algorithm off on every connection. With it on, a frame
// written while another one is not yet acknowledged waits for the peer's
// delayed acknowledgement, up to 40 ms, and a request/answer protocol sharing
// the bus with cyclic traffic stalls for seconds.
//
// What a peer may make the host use is bounded (VirtualBusCore); so are the
// connections: at most kMaxPerUser of one user (of one address when the user
// is unknown), kMaxConnections in all, and the last kReservedSlots only for
// users with few connections, so that one user's flood of connections leaves
// room for everyone else's programs.
//
// A channel asks for the host before it connects: the first process to do
// so listens on the port, the plugin's own host then finds the port taken,
// and every later program just joins.
#pragma once

#include "VirtualBusCore.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <unordered_map>

class QTcpSocket;

namespace driver {

class VirtualBusServer : public QObject {
    Q_OBJECT
  public:
    // The port of a virtual channel name as the virtualcan plugin reads it
    // ("can0", "tcp://127.0.0.1:35000/can0"); 0 when its host is not this
    // machine's loopback.
    static quint16 loopbackPort(const QString& interfaceName);

    // The host of the bus on this port, made when no process hosts it yet;
    // null when another process (or another thread of this one) does.
    // The host lives as long as someone holds it.
    static std::shared_ptr<VirtualBusServer> host(quint16 port);

    // Beyond a few programs per user on a test bench, and well below the
    // 1024 descriptors a process gets by default.
    static constexpr int kMaxConnections = 256;
    static constexpr int kMaxPerUser = 64;
    static constexpr int kReservedSlots = 32;
    static constexpr int kFewConnections = 4;

    ~VirtualBusServer() override;
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // What waits to be sent, in the host's memory (queues and socket buffers).
    qint64 queuedBytes() const;

    // Switches Nagle's algorithm off on a connected socket.
    static void setLowDelay(QTcpSocket* socket);

  private:
    struct Connection {
        VirtualBusCore::PeerId peer = 0;
        QByteArray owner;
        qint64 since = 0;
    };

    VirtualBusServer();
    void onNewConnection();
    bool admit(const QByteArray& owner);
    void onReadyRead(QTcpSocket* socket);
    void pump(QTcpSocket* socket);
    void close(QTcpSocket* socket, bool gently);
    void forget(QTcpSocket* socket);
    // Takes the connection's peer off the bus; the socket stays.
    void leaveBus(Connection& connection);

    QTcpServer m_server;
    VirtualBusCore m_core;
    std::unordered_map<QTcpSocket*, Connection> m_connections;
    QHash<VirtualBusCore::PeerId, QTcpSocket*> m_sockets;
    QHash<QByteArray, int> m_perOwner;
    QHash<QByteArray, bool> m_toldRefused;
};

} // namespace driver
