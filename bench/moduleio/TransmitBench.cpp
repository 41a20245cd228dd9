// Wall time of transmitting the default configuration to one simulated
// module on a private virtual bus, with and without the simulator's
// wire-time model. Prints the median of the runs and the frames exchanged.

#include "../../tests/support/SimProcess.h"

#include "can/TTARVOClient.h"
#include "config/SymbolsObject.h"
#include "moduleio/CanClientPort.h"
#include "moduleio/MURIXIO.h"
#include "records/TransmitRecords.h"
#include "sim/CanFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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

struct Result {
    double medianMs = 0;
    double minMs = 0;
    double maxMs = 0;
    long frames = 0;
    long bits = 0;
    int failures = 0;
};

Result Measure(int runs, int wireBitrate) {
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
    for (int run = 0; run < runs; ++run) {
        bool detected = false;
        io.SetOnDetectFinished([&detected](QObject*, TMURIXStyle) { detected = true; });
        io.Initialize(mxstOnlyDetect);
        QElapsedTimer wait;
        wait.start();
        while (!detected && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        TDetectNode* node = io.NodeCount() > 0 ? io.GetNode(0) : nullptr;
        if (!node) {
            ++result.failures;
            continue;
        }
        symbols.SetMustSendAsExtended(true);
        bool finished = false;
        bool ok = false;
        io.SetOnSendFinished([&](QObject*, bool success) {
            finished = true;
            ok = success;
        });
        counting.Reset();
        QElapsedTimer clock;
        clock.start();
        symbols.SendConfig(node);
        while (!finished && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!ok) {
            ++result.failures;
            continue;
        }
        times.push_back(ms);
        result.frames = counting.frames;
        result.bits = counting.bits;
    }
    io.Finalize();
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        result.medianMs = times[times.size() / 2];
        result.minMs = times.front();
        result.maxMs = times.back();
    }
    return result;
}

void Print(const char* name, const Result& r, int wireBitrate) {
    std::printf("%-28s median %7.1f ms  (min %.1f, max %.1f)  %ld frames", name, r.medianMs,
                r.minMs, r.maxMs, r.frames);
    if (wireBitrate > 0) {
        const double wireMs = static_cast<double>(r.bits) * 1000.0 / wireBitrate;
        std::printf("  pure wire time %.1f ms  ratio %.2f", wireMs, r.medianMs / wireMs);
    }
    if (r.failures)
        std::printf("  FAILED RUNS %d", r.failures);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    qputenv("KELDA2_RUNTIME_DIR", dir.filePath("run").toUtf8());
    qputenv("KELDA2_REGISTRY_ROOT", dir.filePath("registry").toUtf8());
    QDir(dir.path()).mkpath("registry");

    std::printf("Transmission of the default configuration (long form), %d runs each\n", runs);
    const Result plain = Measure(runs, 0);
    Print("virtual bus", plain, 0);
    const Result wired = Measure(runs, 500000);
    Print("wire-time model 500 kBit/s", wired, 500000);
    return plain.failures + wired.failures == 0 ? 0 : 1;
}
