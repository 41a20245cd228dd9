// The host of a Qt virtual CAN bus on 127.0.0.1: it speaks the same line
// protocol as QtSerialBus's own host ("connect:can0", "can0:<frame>",
// "disconnect:can0"), so every Qt virtual-CAN program can join it, but it
// switches Nagle's algorithm off on every connection. With it on, a frame
// written while another one is not yet acknowledged waits for the peer's
// delayed acknowledgement, up to 40 ms, and a request/answer protocol sharing
// the bus with cyclic traffic stalls for seconds.
//
// A channel asks for the host before it connects: the first process to do
// so listens on the port, the plugin's own host then finds the port taken,
// and every later program just joins.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <vector>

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

    ~VirtualBusServer() override;
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return static_cast<int>(m_peers.size()); }

    // Switches Nagle's algorithm off on a connected socket.
    static void setLowDelay(QTcpSocket* socket);

  private:
    struct Peer {
        QTcpSocket* socket;
        std::vector<QByteArray> channels;
    };

    VirtualBusServer() = default;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    Peer* peerOf(QTcpSocket* socket);

    QTcpServer m_server;
    std::vector<Peer> m_peers;
};

} // namespace driver
