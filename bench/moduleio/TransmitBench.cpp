// Wall time of transmitting the default configuration to one simulated
// module on a private virtual bus: plain, with the simulator's wire-time
// model, and with another node sending 100 frames/s meanwhile. Prints the
// median of the runs, the frames exchanged and, for the plain bus, the ratio
// to the round trips the bus needs at the least. The round trip is measured
// again right after each run, so that both see the machine in the same state
// (an idle virtual machine wakes its processors far more slowly than a busy
// one), and the ratio printed is the median of the runs' ratios.

#include "../../tests/support/SimProcess.h"

#include "can/TTARVOClient.h"
#include "common/TimeZoneOnce.h"
#include "config/SymbolsObject.h"
#include "moduleio/CanClientPort.h"
#include "moduleio/MURIXIO.h"
#include "records/TransmitRecords.h"
#include "sim/CanFrame.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// Counts the protocol frames going both ways and their wire bits.
class CountingPort : public ICanPort {
  public:
    explicit CountingPort(ICanPort& inner) : m_inner(inner) {}
    uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp& time) override {
        const uint32_t result = m_inner.Read(msg, hNet, time);
        if (result == 0 && msg.dwID == 0x7E7)
            Count(msg);
        return result;
    }
    uint32_t Write(TCANMsg& msg, TCANTimestamp& time) override {
        Count(msg);
        return m_inner.Write(msg, time);
    }
    uint8_t ClientHandle() const override { return m_inner.ClientHandle(); }
    uint8_t NetHandle() const override { return m_inner.NetHandle(); }
    TFrameWait FrameWait() const override { return m_inner.FrameWait(); }

    void Reset() { frames = bits = 0; }
    long frames = 0;
    long bits = 0;

  private:
    void Count(const TCANMsg& msg) {
        sim::CanFrame frame;
        frame.length = msg.bDLC;
        ++frames;
        bits += sim::FrameBits(frame);
    }
    ICanPort& m_inner;
};

// Another node on the bus, a plain Qt virtual-CAN program like any other
// may be, sending one 8-byte frame every 10 ms until it is ended. It runs as
// a process of its own (this program started again), as such a node would.
int RunTrafficNode(const QString& channel) {
    QString error;
    std::unique_ptr<QCanBusDevice> device(
        QCanBus::instance()->createDevice("virtualcan", channel, &error));
    if (!device || !device->connectDevice()) {
        std::fprintf(stderr, "traffic node: %s\n",
                     qPrintable(device ? device->errorString() : error));
        return 1;
    }
    QObject::connect(device.get(), &QCanBusDevice::stateChanged,
                     [](QCanBusDevice::CanBusDeviceState state) {
                         if (state == QCanBusDevice::ConnectedState) {
                             std::printf("traffic node ready\n");
                             std::fflush(stdout);
                         } else if (state == QCanBusDevice::UnconnectedState) {
                             QCoreApplication::exit(1);
                         }
                     });
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int sent = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (device->state() == QCanBusDevice::ConnectedState)
            device->writeFrame(QCanBusFrame(0x181, QByteArray(8, static_cast<char>(sent++))));
    });
    timer.start(10);
    return QCoreApplication::exec();
}

class TrafficNode {
  public:
    bool Start(const QString& channel) {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({"--traffic-node", channel});
        m_process.start();
        QElapsedTimer wait;
        wait.start();
        QByteArray output;
        while (!output.contains("ready") && m_process.state() != QProcess::NotRunning &&
               wait.elapsed() < 5000) {
            m_process.waitForReadyRead(50);
            output += m_process.readAllStandardOutput();
        }
        return output.contains("ready");
    }
    ~TrafficNode() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

  private:
    QProcess m_process;
};

// Processor time of this process (all its threads) so far, in ms.
double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median time of one request and its answer through the driver: download
// starts and aborts to the module at address 0x602, which answers each at
// once. The answer is read back either as fast as the bench can poll or by
// sleeping in the driver's wait; on a machine with few cores the polling
// takes a core from the bus, so the bound is the faster of the two.
double MeasureRoundTrip(TTARVOClient& client, int count, bool blocking) {
    const TCANWaitForMessage wait = client.WaitForMessageEntry();
    if (blocking && !wait)
        return 0;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        TCANMsg request;
        request.dwID = 0x7E7;
        const bool start = i % 2 == 0;
        static const uint8_t kDownloadStart[] = {0x86, 0x02, 0x01, 0x00, 0x0C};
        static const uint8_t kAbort[] = {0x86, 0x02, 0x02};
        request.bDLC = start ? 5 : 3;
        std::copy_n(start ? kDownloadStart : kAbort, request.bDLC, request.Data.Data8);
        TCANTimestamp stamp;
        QElapsedTimer clock;
        clock.start();
        client.Write(request, stamp);
        bool answered = false;
        while (!answered && clock.elapsed() < 100) {
            if (blocking)
                wait(client.ClientHandle(), 100);
            TCANMsg answer;
            uint8_t net = client.NetHandle();
            answered = client.Read(answer, net, stamp) == 0 && answer.dwID == 0x7E7 &&
                       (answer.Data.Data8[0] & 0x40) && answer.Data.Data8[1] == 0x02;
        }
        if (answered)
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

// Answers that came too late for their round trip stay out of the transfer.
void Drain(TTARVOClient& client) {
    TCANMsg msg;
    TCANTimestamp stamp;
    for (int i = 0; i < 1000; ++i) {
        uint8_t net = client.NetHandle();
        if (client.Read(msg, net, stamp) != 0)
            break;
    }
}

struct RoundTrip {
    double polledMs = 0;
    double blockingMs = 0;
    double boundMs = 0; // the faster of the two
};

RoundTrip MeasureRoundTrips(TTARVOClient& client, int count) {
    RoundTrip r;
    r.polledMs = MeasureRoundTrip(client, count, false);
    r.blockingMs = MeasureRoundTrip(client, count, true);
    r.boundMs = r.blockingMs > 0 ? std::min(r.polledMs, r.blockingMs) : r.polledMs;
    Drain(client);
    return r;
}

struct Result {
    double roundTripMs = 0;
    double polledMs = 0;
    double blockingMs = 0;
    double ratio = 0; // median of time / (frame pairs x round trip) of each run
    double medianMs = 0;
    double minMs = 0;
    double maxMs = 0;
    long frames = 0;
    long bits = 0;
    int failures = 0;
    double cpuShare = 0;   // processor time of this process per wall time while transmitting
    double idleCpuMs = -1; // processor ms per s while connected and idle
};

Result Measure(int runs, int wireBitrate, bool traffic) {
    Result result;
    const quint16 port = testsupport::FreeVirtualBusPort();
    qputenv("KELDA2_VIRTUALCAN_PORT", QByteArray::number(port));
    testsupport::SimProcess sim(CALVO_MODULE_SIM);
    QStringList options = {"--modules", "2", "--quiet"};
    if (wireBitrate > 0)
        options << "--wire-bitrate" << QString::number(wireBitrate);
    if (!sim.Start(testsupport::VirtualChannel(port), options)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", qPrintable(sim.Errors()));
        result.failures = runs;
        return result;
    }

    TrafficNode trafficNode;
    if (traffic && !trafficNode.Start(testsupport::VirtualChannel(port))) {
        std::fprintf(stderr, "the traffic node did not join the bus\n");
        result.failures = runs;
        return result;
    }

    TTARVOClient client("Calvo bench", 1);
    client.SetDevice("orvican");
    client.SetHwHandle(1);
    client.SetHwBaud(0x001C);
    client.Connect();
    if (!client.IsConnected()) {
        std::fprintf(stderr, "can't connect: %s\n", client.GetLastErrorText().c_str());
        result.failures = runs;
        return result;
    }
    const bool roundTrips = !traffic && wireBitrate == 0;
    std::vector<double> polled, blocking, bounds, ratios;
    TCanClientPort clientPort(client);
    CountingPort counting(clientPort);
    TSymbolsObject symbols(3, 4, 1, 8);
    TSendConfig sendConfig;
    TMURIXIO io(symbols.Hardware(), counting);
    io.SetFinishedConfig(&sendConfig);
    symbols.SetTransmission(&sendConfig, [&io](TSendConfig& config, int32_t count) {
        return io.SendConfig(&config, count);
    });

    std::vector<double> times;
    double cpuMs = 0, wallMs = 0;
    for (int run = 0; run < runs; ++run) {
        // The module answers within about 100 ms; a full window would only
        // make the bench longer.
        io.SetDetectTimeout(300);
        QEventLoop detecting;
        QTimer::singleShot(5000, &detecting, &QEventLoop::quit);
        io.SetOnDetectFinished([&detecting](QObject*, TMURIXStyle) { detecting.quit(); });
        io.Initialize(mxstOnlyDetect);
        detecting.exec();
        TDetectNode* node = io.NodeCount() > 0 ? io.GetNode(0) : nullptr;
        if (!node) {
            ++result.failures;
            continue;
        }
        symbols.SetMustSendAsExtended(true);
        // Waits in an event loop, as the wizard and calvo-cli do.
        QEventLoop sending;
        QTimer::singleShot(30000, &sending, &QEventLoop::quit);
        bool ok = false;
        io.SetOnSendFinished([&](QObject*, bool success) {
            ok = success;
            sending.quit();
        });
        counting.Reset();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = ProcessCpuMs();
        symbols.SendConfig(node);
        if (io.Sending())
            sending.exec();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        cpuMs += ProcessCpuMs() - cpuBefore;
        wallMs += ms;
        if (!ok) {
            ++result.failures;
            continue;
        }
        times.push_back(ms);
        RoundTrip roundTrip;
        if (roundTrips) {
            roundTrip = MeasureRoundTrips(client, 200);
            polled.push_back(roundTrip.polledMs);
            blocking.push_back(roundTrip.blockingMs);
            bounds.push_back(roundTrip.boundMs);
        }
        if (roundTrip.boundMs > 0 && counting.frames > 1)
            ratios.push_back(ms / (roundTrip.boundMs * static_cast<double>(counting.frames / 2)));
        if (qEnvironmentVariableIsSet("TRANSMIT_BENCH_EACH"))
            std::fprintf(stderr, " %.1f", ms);
        result.frames = counting.frames;
        result.bits = counting.bits;
    }
    if (wallMs > 0)
        result.cpuShare = cpuMs / wallMs;
    if (roundTrips) {
        // Connected, the I/O object set up and its timer running, nothing to send.
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        const double cpuBefore = ProcessCpuMs();
        idle.exec();
        result.idleCpuMs = (ProcessCpuMs() - cpuBefore) / 2;
    }
    io.Finalize();
    result.polledMs = Median(polled);
    result.blockingMs = Median(blocking);
    result.roundTripMs = Median(bounds);
    result.ratio = Median(ratios);
    if (!times.empty()) {
        result.medianMs = Median(times);
        result.minMs = *std::min_element(times.begin(), times.end());
        result.maxMs = *std::max_element(times.begin(), times.end());
    }
    return result;
}

// Every frame of the transmission waits for its answer, so the frame pairs
// times one round trip is what the transfer needs at the least.
void Print(const char* name, const Result& r, int wireBitrate) {
    std::printf("%-28s median %7.1f ms  (min %.1f, max %.1f)  %ld frames", name, r.medianMs,
                r.minMs, r.maxMs, r.frames);
    if (r.roundTripMs > 0) {
        const double boundMs = r.roundTripMs * static_cast<double>(r.frames / 2);
        std::printf("  round-trip bound %.1f ms  ratio %.2f", boundMs, r.ratio);
    }
    if (wireBitrate > 0) {
        const double wireMs = static_cast<double>(r.bits) * 1000.0 / wireBitrate;
        std::printf("  pure wire time %.1f ms  ratio %.2f", wireMs, r.medianMs / wireMs);
    }
    if (r.failures)
        std::printf("  FAILED RUNS %d", r.failures);
    std::printf("\n    processor time of the bench while transmitting: %.0f %% of the wall time",
                r.cpuShare * 100);
    if (r.idleCpuMs >= 0)
        std::printf("; while idle on the bus: %.1f ms per s", r.idleCpuMs);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    common::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--traffic-node")
        return RunTrafficNode(QString::fromLocal8Bit(argv[2]));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // An optional second argument runs one setting only: plain, wire or traffic.
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    auto wanted = [&only](const char* name) { return only.isEmpty() || only == name; };
    QTemporaryDir dir;
    qputenv("KELDA2_RUNTIME_DIR", dir.filePath("run").toUtf8());
    qputenv("KELDA2_REGISTRY_ROOT", dir.filePath("registry").toUtf8());
    QDir(dir.path()).mkpath("registry");

    std::printf("Transmission of the default configuration (long form), %d runs each\n", runs);
    Result plain, wired, busy;
    if (wanted("plain")) {
        plain = Measure(runs, 0, false);
        if (plain.roundTripMs > 0)
            std::printf("round trip through the driver, before each run: median %.3f ms "
                        "(polled %.3f ms, waited %.3f ms)\n",
                        plain.roundTripMs, plain.polledMs, plain.blockingMs);
        Print("virtual bus", plain, 0);
    }
    if (wanted("wire")) {
        wired = Measure(runs, 500000, false);
        Print("wire-time model 500 kBit/s", wired, 500000);
    }
    if (wanted("traffic")) {
        busy = Measure(runs, 0, true);
        Print("100 frames/s other traffic", busy, 0);
    }
    return plain.failures + wired.failures + busy.failures == 0 ? 0 : 1;
}
