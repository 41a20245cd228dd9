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
#include <QProcess>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// A host, a Qt device listening on can0, and a raw peer joined to can0 that
// writes whatever lines a test gives it.
class RawPeerOnHost : public ::testing::Test {
  protected:
    void SetUp() override {
        port = testsupport::FreeVirtualBusPort();
        ASSERT_NE(port, 0);
        server = VirtualBusServer::host(port);
        ASSERT_NE(server, nullptr);
        listener = PlainDevice(port);
        ASSERT_NE(listener, nullptr);
        raw.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(Spin([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
        raw.write("connect:can0\n");
    }

    quint16 port = 0;
    decltype(VirtualBusServer::host(0)) server;
    std::unique_ptr<QCanBusDevice> listener;
    QTcpSocket raw;
};

TEST_F(RawPeerOnHost, WhatIsNoFrameIsNotPassedOn) {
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

// A plain connection to the host, its receive buffer made small so that what
// the host sends it piles up on the host's side as soon as it stops reading.
int RawConnect(quint16 port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval timeout{20, 0}; // no write in a test waits for ever
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::send(fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// Sends until the listener hears it (its joining line may not be read yet).
bool Heard(QCanBusDevice& listener, const std::function<void()>& send, quint32 id) {
    bool heard = false;
    for (int i = 0; i < 50 && !heard; ++i) {
        send();
        Spin(
            [&] {
                while (!heard && listener.framesAvailable())
                    heard = listener.readFrame().frameId() == id;
                return heard;
            },
            100);
    }
    return heard;
}

// Qt's virtual-CAN device obeys a received "disconnect:can0…" line: no peer
// may make the host pass one on.
TEST_F(RawPeerOnHost, NoLineDisconnectsTheOthers) {
    for (int i = 0; i < 3; ++i)
        raw.write("can0:disconnect:can0#0#\ncan0:disconnect:can0\n");
    ASSERT_TRUE(Heard(
        *listener, [&] { raw.write("can0:291##0a0b\n"); }, 291));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(listener->state(), QCanBusDevice::ConnectedState);
}

// Peers that stop reading while another floods the bus: what the host keeps
// for them stays under a bound, and the bus stays usable for the others.
TEST(VirtualBusServer, AFloodIntoPeersThatDoNotReadIsBounded) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    auto server = VirtualBusServer::host(port);
    ASSERT_NE(server, nullptr);
    auto listener = PlainDevice(port);
    ASSERT_NE(listener, nullptr);
    std::vector<int> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(RawConnect(port, 4096));
        ASSERT_GE(idle.back(), 0);
        ASSERT_TRUE(SendAll(idle.back(), "connect:can0\n"));
    }
    const int flooder = RawConnect(port);
    ASSERT_GE(flooder, 0);
    ASSERT_TRUE(Heard(
        *listener, [&] { SendAll(flooder, "can0:5##\n"); }, 5));
    ASSERT_TRUE(Spin([&] { return server->connectionCount() == 4; }));
    // The kernel's buffers on the host's side made small too: what piles up
    // beyond them is the host's own memory.
    for (int fd : AcceptedSockets(port)) {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }

    // 8 MB of frames, far beyond what the idle peers' sockets take in.
    QByteArray block;
    while (block.size() < 64 * 1024)
        block += "can0:291##0102030405060708\n";
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        for (int i = 0; i < 128 && SendAll(flooder, block); ++i) {
        }
        flooded = true;
    });
    qint64 most = 0;
    QElapsedTimer clock;
    clock.start();
    while (!flooded && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        listener->readAllFrames();
        most = std::max(most, server->queuedBytes());
    }
    flood.join();
    // Four connections, each with at most its queue, its socket's share and
    // a read step: 4 x (256 + 80 + 64) KiB. 2 MiB is the bound stated.
    constexpr qint64 kBound = 2 * 1024 * 1024;
    std::printf("most queued during the flood: %lld bytes (bound %lld)\n",
                static_cast<long long>(most), static_cast<long long>(kBound));
    EXPECT_TRUE(flooded);
    EXPECT_LE(most, kBound);
    ASSERT_TRUE(Heard(
        *listener, [&] { SendAll(flooder, "can0:1234##ff\n"); }, 1234));
    for (int fd : idle)
        ::close(fd);
    ::close(flooder);
}

// One user's connections are limited, and another user still gets in.
TEST(VirtualBusServer, ConnectionsArePerUserLimitedLeavingRoomForOthers) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    auto server = VirtualBusServer::host(port);
    ASSERT_NE(server, nullptr);
    std::vector<std::unique_ptr<QTcpSocket>> mine;
    const int tried = VirtualBusServer::kMaxPerUser + 16;
    for (int i = 0; i < tried; ++i) {
        mine.push_back(std::make_unique<QTcpSocket>());
        mine.back()->connectToHost(QHostAddress::LocalHost, port);
        mine.back()->write("connect:can0\n");
    }
    const auto open = [&] {
        return std::count_if(mine.begin(), mine.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    EXPECT_TRUE(Spin([&] {
        return server->connectionCount() == VirtualBusServer::kMaxPerUser &&
               open() == VirtualBusServer::kMaxPerUser;
    }));
    EXPECT_EQ(server->connectionCount(), VirtualBusServer::kMaxPerUser);
    EXPECT_EQ(open(), VirtualBusServer::kMaxPerUser);

    // Another user joins the bus and hears a frame.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    QProcess other;
    other.start("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c",
                 QString("exec 3<>/dev/tcp/127.0.0.1/%1 && printf 'connect:can0\\n' >&3 && "
                         "read -r -t 10 line <&3 && printf '%s\\n' \"$line\"")
                     .arg(port)});
    ASSERT_TRUE(other.waitForStarted(5000));
    QTcpSocket* sender = nullptr;
    for (const auto& s : mine)
        if (s->state() == QAbstractSocket::ConnectedState)
            sender = s.get();
    ASSERT_NE(sender, nullptr);
    QElapsedTimer clock;
    clock.start();
    while (other.state() != QProcess::NotRunning && clock.elapsed() < 15000) {
        sender->write("can0:99##01\n");
        Spin([] { return false; }, 100);
    }
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "99##01");
    EXPECT_EQ(server->connectionCount(), VirtualBusServer::kMaxPerUser);
}

// A peer that joins channel after channel is cut off after a few.
TEST(VirtualBusServer, APeerJoiningEndlessChannelsIsCutOff) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    auto server = VirtualBusServer::host(port);
    ASSERT_NE(server, nullptr);
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(Spin([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    QByteArray joins;
    for (int i = 0; i < 1000; ++i)
        joins += "connect:can" + QByteArray::number(i) + "\n";
    raw.write(joins);
    EXPECT_TRUE(Spin([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(Spin([&] { return server->connectionCount() == 0; }));
}

// The bus hosted by another program of this test binary.
class HostProcess {
  public:
    explicit HostProcess(quint16 port, const QStringList& asUser = {}) {
        QStringList args = asUser;
        args << QCoreApplication::applicationFilePath() << "--host" << QString::number(port);
        m_process.start(args.takeFirst(), args);
        m_process.waitForStarted(5000);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && m_process.state() == QProcess::Running &&
               !m_process.canReadLine())
            m_process.waitForReadyRead(100);
        m_ready = m_process.readLine().trimmed() == "hosting";
    }
    ~HostProcess() {
        if (pid() > 0) {
            ::kill(pid(), SIGCONT);
            ::kill(pid(), SIGKILL);
        }
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }
    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }

  private:
    QProcess m_process;
    bool m_ready = false;
};

bool Passes(driver::CanChannel& from, driver::CanChannel& to, quint32 id) {
    if (!from.device() || !to.device())
        return false;
    while (to.device()->framesAvailable())
        to.device()->readFrame();
    return Heard(
        *to.device(),
        [&] {
            if (from.device())
                from.device()->writeFrame(QCanBusFrame(id, QByteArray::fromHex("01")));
            from.flushWrites();
        },
        id);
}

// A host stopped with Ctrl+Z stops no one: its channels move on to the next
// port, one of them hosts the bus there, a channel that starts meanwhile
// joins them, and all go back once the host answers again.
TEST(VirtualBusServer, ChannelsLeaveAStoppedHostAndComeBack) {
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    HostProcess host(port);
    ASSERT_TRUE(host.ready());
    driver::CanChannel a("virtualcan", testsupport::VirtualChannel(port));
    driver::CanChannel b("virtualcan", testsupport::VirtualChannel(port));
    a.start();
    b.start();
    ASSERT_TRUE(Spin([&] { return a.isConnected() && b.isConnected(); }));
    EXPECT_FALSE(a.hostsBus() || b.hostsBus());
    ASSERT_TRUE(Passes(a, b, 0x101));

    ASSERT_EQ(::kill(host.pid(), SIGSTOP), 0);
    const auto movedOn = [&](driver::CanChannel& c) {
        return c.isConnected() && c.busPort() == port + 1;
    };
    EXPECT_TRUE(Spin([&] { return movedOn(a) && movedOn(b); }, 20000));
    EXPECT_TRUE(a.hostsBus() || b.hostsBus());
    EXPECT_TRUE(Passes(a, b, 0x102));
    driver::CanChannel late("virtualcan", testsupport::VirtualChannel(port));
    late.start();
    EXPECT_TRUE(Spin([&] { return movedOn(late); }, 20000));
    EXPECT_TRUE(Passes(late, a, 0x103));

    ASSERT_EQ(::kill(host.pid(), SIGCONT), 0);
    const auto back = [&](driver::CanChannel& c) {
        return c.isConnected() && c.busPort() == port && !c.hostsBus();
    };
    EXPECT_TRUE(Spin([&] { return back(a) && back(b) && back(late); }, 20000));
    EXPECT_TRUE(Passes(b, late, 0x104));
    a.stop();
    b.stop();
    late.stop();
}

// A bus hosted by another user's program is said to be so, once.
TEST(VirtualBusServer, AHostOfAnotherUserIsNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    HostProcess host(port, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(host.ready());
    char path[] = "/tmp/virtual-bus-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    {
        driver::CanChannel a("virtualcan", testsupport::VirtualChannel(port));
        driver::CanChannel b("virtualcan", testsupport::VirtualChannel(port));
        a.start();
        b.start();
        Spin([&] { return a.isConnected() && b.isConnected(); });
        a.stop();
        b.stop();
    }
    ::dup2(saved, 2);
    ::close(saved);
    std::string text(1 << 16, '\0');
    const ssize_t got = ::pread(file, text.data(), text.size(), 0);
    ::close(file);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const std::string said = "is hosted by a program of another user (uid 65534)";
    const auto first = text.find(said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "--host PORT": another program hosting the bus, for the tests above.
    if (argc == 3 && QByteArray(argv[1]) == "--host") {
        auto server = VirtualBusServer::host(static_cast<quint16>(QByteArray(argv[2]).toUInt()));
        if (!server)
            return 1;
        std::printf("hosting\n");
        std::fflush(stdout);
        return app.exec();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
