// The virtual bus host: plain Qt virtual-CAN devices join it and hear each
// other, every connection of it sends without delay, and what is no frame
// of the protocol goes nowhere.
#include "CanChannel.h"
#include "VirtualBusServer.h"

#include "../support/SimProcess.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using driver::VirtualBusServer;

template <typename Done> bool Spin(Done done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

std::unique_ptr<QCanBusDevice> PlainDevice(quint16 port) {
    std::unique_ptr<QCanBusDevice> device(
        QCanBus::instance()->createDevice("virtualcan", testsupport::VirtualChannel(port)));
    if (device && device->connectDevice() &&
        Spin([&] { return device->state() == QCanBusDevice::ConnectedState; }))
        return device;
    return nullptr;
}

bool NoDelay(int fd) {
    int on = 0;
    socklen_t size = sizeof on;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

// The connections this process accepted on the port, as the kernel sees them.
std::vector<int> AcceptedSockets(quint16 port) {
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || listening)
            continue;
        fds.push_back(fd);
    }
    return fds;
}

TEST(VirtualBusServer, QtDevicesJoinAndEveryConnectionSendsWithoutDelay) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    driver::CanChannel channel("virtualcan", testsupport::VirtualChannel(port));
    channel.start();
    ASSERT_TRUE(Spin([&] { return channel.isConnected(); }));
    EXPECT_TRUE(channel.hostsBus());
    // The same thread shares the host; another process would find the port taken.
    EXPECT_NE(VirtualBusServer::host(port), nullptr);
    QTcpServer other;
    const quint16 taken = testsupport::FreeVirtualBusPort();
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, taken));
    EXPECT_EQ(VirtualBusServer::host(taken), nullptr);

    auto a = PlainDevice(port);
    auto b = PlainDevice(port);
    ASSERT_TRUE(a && b);
    const std::vector<int> accepted = AcceptedSockets(port);
    EXPECT_EQ(accepted.size(), 3u);
    for (int fd : accepted)
        EXPECT_TRUE(NoDelay(fd)) << "accepted socket " << fd;
    auto* own = channel.device()->findChild<QTcpSocket*>();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(NoDelay(static_cast<int>(own->socketDescriptor())));

    // A frame of one device reaches the others, not itself, with its flags.
    QCanBusFrame extended(0x1ABCDE, QByteArray::fromHex("0102030405060708"));
    extended.setExtendedFrameFormat(true);
    // A device counts as connected before the host has read its joining
    // line, so the first frames may pass it by: send until one arrives.
    bool arrived = false;
    for (int i = 0; i < 50 && !arrived; ++i) {
        ASSERT_TRUE(a->writeFrame(extended));
        arrived = Spin([&] { return b->framesAvailable() > 0; }, 100);
    }
    ASSERT_TRUE(arrived);
    const QCanBusFrame got = b->readFrame();
    EXPECT_EQ(got.frameId(), 0x1ABCDEu);
    EXPECT_TRUE(got.hasExtendedFrameFormat());
    EXPECT_EQ(got.payload(), extended.payload());
    ASSERT_TRUE(Spin([&] { return channel.device()->framesAvailable() > 0; }));
    EXPECT_EQ(channel.device()->readFrame().frameId(), 0x1ABCDEu);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(a->framesAvailable(), 0);
    // The host's own channel is heard by the others.
    const QCanBusFrame mine(0x7E7, QByteArray::fromHex("c602"));
    ASSERT_TRUE(channel.device()->writeFrame(mine));
    channel.flushWrites();
    ASSERT_TRUE(Spin([&] { return a->framesAvailable() > 0 && b->framesAvailable() > 0; }));
    EXPECT_EQ(a->readFrame().payload(), mine.payload());

    channel.stop();
}

TEST(VirtualBusServer, WhatIsNoFrameIsNotPassedOn) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    auto server = VirtualBusServer::host(port);
    ASSERT_NE(server, nullptr);
    auto listener = PlainDevice(port);
    ASSERT_NE(listener, nullptr);

    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(Spin([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    raw.write("connect:can0\n");
    bool joined = false; // the listener's joining line has been read
    for (int i = 0; i < 50 && !joined; ++i) {
        raw.write("can0:1##\n");
        joined = Spin([&] { return listener->framesAvailable() > 0; }, 100);
    }
    ASSERT_TRUE(joined);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    listener->readAllFrames();
    raw.write("can0:no frame\nwithout a channel\ncan1:291##01\ncan0:1#2#3#4\ncan0:291##0a0b\n");
    ASSERT_TRUE(Spin([&] { return listener->framesAvailable() > 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(listener->framesAvailable(), 1);
    const QCanBusFrame frame = listener->readFrame();
    EXPECT_EQ(frame.frameId(), 291u);
    EXPECT_EQ(frame.payload(), QByteArray::fromHex("0a0b"));

    // A peer that never ends a line is cut off instead of being buffered.
    raw.write(QByteArray(8192, 'x'));
    EXPECT_TRUE(Spin([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(Spin([&] { return server->connectionCount() == 1; }));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
