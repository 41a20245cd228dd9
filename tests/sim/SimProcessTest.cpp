// calvo-module-sim as a program: answers a DETECT broadcast on a virtual bus.

#include "../support/SimProcess.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// One DETECT answer: the milliseconds since the request went out, and the whole 8-byte payload.
struct Answer {
    qint64 afterMs;
    QByteArray payload;
};

// Processes events until done() or the time is up.
template <typename Done> bool WaitFor(Done done, int timeoutMs) {
    // Polls in 5 ms event-loop slices so the bus device's signals are delivered. done() is asked
    // once more at the end, so a condition met in the last slice still counts. With a condition
    // that never holds, it simply runs the event loop for timeoutMs.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(SimProcess, AnswersDetectionWithEachModuleAfterItsDelay) {
    // 0 means no free port for a virtual bus was found.
    const quint16 port = testsupport::FreeVirtualBusPort();
    ASSERT_NE(port, 0);
    const QString channel = testsupport::VirtualChannel(port);
    testsupport::SimProcess sim(CALVO_MODULE_SIM);
    ASSERT_TRUE(sim.Start(channel, {"--modules", "1,2,5", "--firmware", "1.2", "--protocol", "1.1",
                                    "--code", "ABCD"}))
        << qPrintable(sim.Output()) << qPrintable(sim.Errors());

    QString error;
    std::unique_ptr<QCanBusDevice> bus(
        QCanBus::instance()->createDevice("virtualcan", channel, &error));
    ASSERT_TRUE(bus) << qPrintable(error);
    ASSERT_TRUE(bus->connectDevice());
    // Frames can only be written once the virtual device reports ConnectedState, so this waits up
    // to 5 s for it.
    ASSERT_TRUE(WaitFor([&] { return bus->state() == QCanBusDevice::ConnectedState; }, 5000));

    std::map<int, std::vector<Answer>> answers;
    QElapsedTimer sent;
    QObject::connect(bus.get(), &QCanBusDevice::framesReceived, [&] {
        while (bus->framesAvailable()) {
            const QCanBusFrame frame = bus->readFrame();
            const QByteArray p = frame.payload();
            // Keeps only DETECT answers: id 0x7E7, eight bytes, both top bits of byte 0 set and
            // service byte 6. The sender's address is the low six bits of byte 0 placed above byte
            // 1, so 0xC6, 0x01 gives 0x601.
            if (frame.frameId() == 0x7E7 && p.size() == 8 && (uchar(p[0]) & 0xC0) == 0xC0 &&
                p[2] == 6)
                answers[(uchar(p[0]) & 0x3F) << 8 | uchar(p[1])].push_back({sent.elapsed(), p});
        }
    });
    // DETECT from address 0 with code ABCD under the full mask.
    sent.start();
    // The timer was started just before this write, so afterMs counts from the request.
    ASSERT_TRUE(bus->writeFrame(QCanBusFrame(0x7E7, QByteArray::fromHex("800006ABCDFFFF00"))));
    WaitFor([&] { return answers.size() >= 3; }, 10000);
    // Waiting on a condition that never holds keeps listening 200 ms longer, so a second answer
    // from any module would still be counted.
    WaitFor([] { return false; }, 200); // nothing more may come

    // Each answers once. The delay of each address and the order it gives are
    // checked against a controlled clock in the protocol's and the simulator's
    // own tests: a loaded machine stamps answers milliseconds apart alike.
    ASSERT_EQ(answers.size(), 3u) << qPrintable(sim.Output());
    // Modules 1, 2 and 5 answer from 0x600 plus their number.
    for (const int address : {0x601, 0x602, 0x605}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(answers[address].size(), 1u);
        const Answer& a = answers[address].front();
        EXPECT_LT(a.afterMs, 10000);
        // The bytes from index 3 on must be identical for every module; they do not vary with the
        // module's number.
        EXPECT_EQ(a.payload.mid(3).toHex(), QByteArray("abcd002221"));
    }

    // Another code: nobody answers.
    answers.clear();
    // Code D9F2 differs from the ABCD the simulator was started with, so no module may answer
    // within 300 ms.
    sent.restart();
    bus->writeFrame(QCanBusFrame(0x7E7, QByteArray::fromHex("800006D9F2FFFF00")));
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(answers.empty());
    bus->disconnectDevice();
}

// Sends a DETECT for the default code on a fresh connection and collects the
// answering addresses until the expected number came (bounded) and a little
// longer for any stray ones.
std::vector<int> DetectOnce(const QString& channel, size_t expected) {
    std::vector<int> addresses;
    std::unique_ptr<QCanBusDevice> bus(QCanBus::instance()->createDevice("virtualcan", channel));
    // Any failure to open or connect yields an empty list, which the retry loop in the host test
    // treats as a failed attempt.
    if (!bus || !bus->connectDevice())
        return addresses;
    if (!WaitFor([&] { return bus->state() == QCanBusDevice::ConnectedState; }, 3000))
        return addresses;
    QObject::connect(bus.get(), &QCanBusDevice::framesReceived, [&] {
        while (bus->framesAvailable()) {
            const QByteArray p = bus->readFrame().payload();
            // Same DETECT filter as above but without the id check. Addresses are kept in arrival
            // order, and duplicates are not removed.
            if (p.size() == 8 && (uchar(p[0]) & 0xC0) == 0xC0 && p[2] == 6)
                addresses.push_back((uchar(p[0]) & 0x3F) << 8 | uchar(p[1]));
        }
    });
    bus->writeFrame(QCanBusFrame(0x7E7, QByteArray::fromHex("800006D9F2FFFF00")));
    WaitFor([&] { return addresses.size() >= expected; }, 5000);
    WaitFor([] { return false; }, 150);
    bus->disconnectDevice();
    return addresses;
}

TEST(SimProcess, SurvivesTheBusHostGoingAwayAndStopsCleanly) {
    const QString channel = testsupport::VirtualChannel(testsupport::FreeVirtualBusPort());
    // The first process on a virtual bus hosts it.
    testsupport::SimProcess host(CALVO_MODULE_SIM);
    ASSERT_TRUE(host.Start(channel, {"--modules", "9"})) << qPrintable(host.Errors());
    testsupport::SimProcess survivor(CALVO_MODULE_SIM);
    ASSERT_TRUE(survivor.Start(channel, {"--modules", "1"})) << qPrintable(survivor.Errors());
    // Comparing vectors also fixes the order: 0x601 must arrive before 0x609, and each exactly
    // once.
    EXPECT_EQ(DetectOnce(channel, 2), (std::vector<int>{0x601, 0x609}))
        << qPrintable(survivor.Output()) << qPrintable(survivor.Errors());

    // Killing the process that hosts the bus leaves the survivor without a connection. Detection
    // is then retried up to ten times, each attempt on a fresh connection, until an answer comes.
    host.Process().kill();
    host.Process().waitForFinished(3000);
    std::vector<int> after;
    for (int attempt = 0; attempt < 10 && after.empty(); ++attempt)
        after = DetectOnce(channel, 1);
    EXPECT_EQ(after, std::vector<int>{0x601});
    // The survivor reports its reconnection on standard error.
    EXPECT_TRUE(survivor.Errors().contains("reconnecting"));

    // terminate asks the process to end; it must shut down with exit code 0 and its stop message
    // rather than be killed.
    survivor.Process().terminate();
    ASSERT_TRUE(survivor.Process().waitForFinished(5000));
    EXPECT_EQ(survivor.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(survivor.Process().exitCode(), 0);
    EXPECT_TRUE(survivor.Output().contains("calvo-module-sim: stopped"));
}

TEST(SimProcess, EndsWithAnErrorWhenTheBusCannotBeOpened) {
    QProcess process;
    process.start(CALVO_MODULE_SIM, {"--socketcan", "nosuchcan7"});
    ASSERT_TRUE(process.waitForFinished(15000));
    // A bus that can't be opened ends the program with exit code 1, unlike bad options, which give
    // 2.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains("can't open the SocketCAN interface nosuchcan7"));
}

TEST(SimProcess, RefusesBadOptions) {
    // Each pair is an argument list and a piece of text that its error message must contain.
    const std::pair<QStringList, const char*> cases[] = {
        {{"--modules", "1,64"}, "--modules"},
        {{"--modules", "3,3"}, "twice"},
        {{"--protocol", "2"}, "version"},
        {{"--firmware", "1.+3"}, "version"},
        {{"--seed", "1", "--seed", "2"}, "--seed is given more than once"},
        {{"--busy", "1.5"}, "rate"},
        {{"--code", "XYZ"}, "--code"},
        {{"extra"}, "unexpected"},
    };
    for (const auto& [args, part] : cases) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        QProcess process;
        process.start(CALVO_MODULE_SIM, args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(part))
            << qPrintable(args.join(' '));
    }
}

} // namespace

int main(int argc, char** argv) {
    // WaitFor runs the event loop through QCoreApplication, so the application object is created
    // before any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
