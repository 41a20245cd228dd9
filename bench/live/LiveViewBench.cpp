// Processor use of the live view while calvo-module-sim floods a private
// virtual bus with the default configuration's three messages. The time
// counted is the whole process's (the driver's thread that receives the
// frames included) over the measured seconds.
//
//   live_view_bench [--rate FPS] [--seconds S] [--screenshot FILE] [--size WxH]
//
// --rate 0 leaves the module at its configured cycle times (for a picture);
// --size sets the window's size (default: what fits the screen).

#include "../../tests/support/SimProcess.h"

#include "common/TimeZoneOnce.h"
#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "wizard/LiveValuesWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

// who: RUSAGE_SELF (the process) or RUSAGE_THREAD (the calling thread).
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A real event loop: the program sleeps between events, as it does for a user.
void RunEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

uint64_t ValuesDecoded(const live::ChannelWatch& watch) {
    uint64_t values = 0;
    for (size_t i = 0; i < watch.Channels().size(); ++i)
        values += watch.State(i).nCount;
    return values;
}

} // namespace

int main(int argc, char** argv) {
    common::ReadTimeZoneOnce();
    QApplication app(argc, argv);
    int rate = 20000;
    double seconds = 10;
    QString screenshot;
    QSize size;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = argv[i];
        if (option == "--rate")
            rate = atoi(argv[i + 1]);
        else if (option == "--seconds")
            seconds = atof(argv[i + 1]);
        else if (option == "--screenshot")
            screenshot = argv[i + 1];
        else if (option == "--size")
            size = QSize(QString(argv[i + 1]).section('x', 0, 0).toInt(),
                         QString(argv[i + 1]).section('x', 1, 1).toInt());
    }

    QTemporaryDir dir;
    QDir(dir.path()).mkpath("registry");
    const quint16 port = testsupport::FreeVirtualBusPort();
    qputenv("KELDA2_RUNTIME_DIR", dir.filePath("run").toUtf8());
    qputenv("KELDA2_REGISTRY_ROOT", dir.filePath("registry").toUtf8());
    qputenv("KELDA2_VIRTUALCAN_PORT", QByteArray::number(port));

    testsupport::SimProcess sim(CALVO_MODULE_SIM);
    if (!sim.Start(testsupport::VirtualChannel(port), {"--modules", "1", "--quiet", "--seed", "7",
                                                       "--flood", QString::number(rate)})) {
        std::fprintf(stderr, "the simulator did not start: %s\n", qPrintable(sim.Errors()));
        return 1;
    }
    QProcess cli;
    cli.start(CALVO_CLI, {"transmit", "--module", "1"});
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "the transmission failed: %s\n",
                     cli.readAllStandardError().constData());
        return 1;
    }

    TSymbolsObject symbols(3, 4, 1, 8);
    LiveValuesWindow window(live::ChannelsOf(symbols), LiveConnection{});
    if (size.isValid())
        window.resize(size);
    window.show();
    if (!window.Connect()) {
        std::fprintf(stderr, "can't connect: %s\n", qPrintable(window.Status()->text()));
        return 1;
    }
    RunEvents(1000); // the queue and the plot fill once
    const uint64_t frames0 = window.FramesRead();
    const uint64_t values0 = ValuesDecoded(*window.Watch());
    const double cpu0 = CpuSeconds();
    const double gui0 = CpuSeconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    RunEvents(static_cast<int>(seconds * 1000));
    const double wallS = wall.nsecsElapsed() / 1e9;
    const double cpuS = CpuSeconds() - cpu0;
    const double guiS = CpuSeconds(RUSAGE_THREAD) - gui0;
    const uint64_t frames = window.FramesRead() - frames0;
    const uint64_t values = ValuesDecoded(*window.Watch()) - values0;
    std::printf("flood %d frames/s requested, %.1f s measured\n", rate, wallS);
    std::printf("frames read and decoded: %.0f /s, values: %.0f /s\n", frames / wallS,
                values / wallS);
    std::printf("processor use of the live view: %.1f %% of one core, of which the GUI thread "
                "(reading the driver's queue, decoding, table and plot) %.1f %%\n",
                100.0 * cpuS / wallS, 100.0 * guiS / wallS);
    std::printf("status: %s\n", qPrintable(window.Status()->text()));
    std::fflush(stdout);
    if (!screenshot.isEmpty() && !window.grab().save(screenshot)) {
        std::fprintf(stderr, "can't save %s\n", qPrintable(screenshot));
        return 1;
    }
    return 0;
}
