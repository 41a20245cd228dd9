// Loading every large sample DBC file and saving a large one: throughput in
// MB/s (counter bytes_per_second) and the peak of heap memory allocated on top
// of what was in use before the operation (counter peak_extra_MB).

#include "common/TimeZoneOnce.h"
#include "dbc/DBCFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>

#ifdef CALVO_BENCH_COUNT_MALLOC
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

void Track(int64_t delta) {
    const int64_t now = gInUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void* Counted(void* p) {
    if (p && gCounting.load(std::memory_order_relaxed))
        Track(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
} // namespace

extern "C" {
void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
void* memalign(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
void* aligned_alloc(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = Counted(__libc_memalign(a, n));
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    if (p && gCounting.load(std::memory_order_relaxed))
        Track(-static_cast<int64_t>(malloc_usable_size(p)));
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    const bool counting = gCounting.load(std::memory_order_relaxed);
    const int64_t old = p && counting ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, n);
    if (counting && (q || n == 0))
        Track(-old);
    return Counted(q);
}
}

namespace {
void SetCounting(bool on) {
    gCounting = on;
}
int64_t StartPeak() {
    const int64_t now = gInUse.load();
    gPeak.store(now);
    return now;
}
double ExtraMB(int64_t base) {
    return static_cast<double>(gPeak.load() - base) / (1024.0 * 1024.0);
}
double InUseMB(int64_t base) {
    return static_cast<double>(gInUse.load() - base) / (1024.0 * 1024.0);
}
} // namespace
#else
namespace {
void SetCounting(bool) {}
int64_t StartPeak() {
    return 0;
}
double ExtraMB(int64_t) {
    return 0;
}
double InUseMB(int64_t) {
    return 0;
}
} // namespace
#endif

namespace {

const QString kSaveSample = QStringLiteral(CALVO_DBC_SAMPLES_DIR "/ford_lincoln_base_pt.dbc");
// Files smaller than this are dominated by fixed costs; the speed goal is for large files.
constexpr int64_t kMinLoadSize = 50 * 1024;

int64_t FileSize(const QString& path) {
    return QFile(path).size();
}

// keptBase: when given, keptMB gets the memory the loaded document holds.
bool LoadOnce(const QString& path, const int64_t* keptBase = nullptr, double* keptMB = nullptr) {
    dbc::TDBCFile file;
    file.LoadFromFile(path, QString());
    benchmark::DoNotOptimize(file.SymbolObjects().GlSyms.data());
    if (keptBase && keptMB)
        *keptMB = InUseMB(*keptBase);
    return file.OpenResult();
}

// One line per file: MB/s of the timed loads, and the peak heap memory of one
// separate counted load (peak_extra_MB; the factor to the file size in
// extra_per_file_size), so that counting does not slow the timed loads; of
// that, what the loaded document keeps (kept_per_file_size).
void LoadSample(benchmark::State& state, const QString& path) {
    const int64_t bytes = FileSize(path);
    SetCounting(true);
    const int64_t base = StartPeak();
    double kept = 0;
    const bool ok = LoadOnce(path, &base, &kept);
    const double extra = ExtraMB(base);
    SetCounting(false);
    if (!ok) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        if (!LoadOnce(path))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
#ifdef CALVO_BENCH_COUNT_MALLOC
    state.counters["peak_extra_MB"] = extra;
    state.counters["extra_per_file_size"] = extra * 1024.0 * 1024.0 / static_cast<double>(bytes);
    state.counters["kept_per_file_size"] = kept * 1024.0 * 1024.0 / static_cast<double>(bytes);
#else
    (void)extra;
    (void)kept;
#endif
}

void RegisterLoadBenchmarks() {
    const QDir dir(QStringLiteral(CALVO_DBC_SAMPLES_DIR));
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.dbc")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        if (info.size() < kMinLoadSize)
            continue;
        const QString path = info.absoluteFilePath();
        const std::string name = "BM_LoadDbc/" + info.fileName().toStdString();
        benchmark::RegisterBenchmark(name.c_str(), [path](benchmark::State& state) {
            LoadSample(state, path);
        })->Unit(benchmark::kMillisecond);
    }
}

// A file of the given number of messages, each sent by one of its nodes and
// received by two, with four signals, and a BO_TX_BU_ statement for each at
// the end: the time per message must not grow with the number of messages.
QByteArray GeneratedFile(int64_t messages) {
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: N0 N1 N2 N3\n\n";
    for (int64_t m = 0; m < messages; ++m) {
        const QByteArray id = QByteArray::number(m);
        text += "BO_ " + id + " M" + id + ": 8 N" + QByteArray::number(m % 4) + "\n";
        for (int s = 0; s < 4; ++s)
            text += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(16 * s) +
                    "|16@1+ (0.1,0) [0|6553.5] \"degC\" N" + QByteArray::number((m + 1) % 4) +
                    ",N" + QByteArray::number((m + 2) % 4) + "\n";
        text += "\n";
    }
    for (int64_t m = 0; m < messages; ++m)
        text +=
            "BO_TX_BU_ " + QByteArray::number(m) + " : N" + QByteArray::number(m % 4) + ",N3;\n";
    return text;
}

void BM_LoadGenerated(benchmark::State& state) {
    const QByteArray text = GeneratedFile(state.range(0));
    for (auto _ : state) {
        dbc::TDBCFile file;
        file.LoadFromData(text, QString());
        if (file.SymbolObjects().GlSyms.size() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    // Seconds per message (printed with its SI prefix: u, n).
    state.counters["s_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadGenerated)
    ->ArgName("messages")
    ->Arg(16000)
    ->Arg(32000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

void BM_SaveDbc(benchmark::State& state) {
    QTemporaryDir dir;
    dbc::TDBCFile file;
    file.LoadFromFile(kSaveSample, QString());
    for (dbc::TSymbol& s : file.SymbolObjects().GlSyms)
        s.fSelected = true;
    const QString out = dir.filePath(QStringLiteral("out.dbc"));
    const bool counting = state.range(0) != 0;
    SetCounting(counting);
    double extra = 0;
    for (auto _ : state) {
        const int64_t base = StartPeak();
        file.SaveToFile(out, QString());
        extra = std::max(extra, ExtraMB(base));
    }
    SetCounting(false);
    state.SetBytesProcessed(state.iterations() * FileSize(out));
    if (counting)
        state.counters["peak_extra_MB"] = extra;
}
BENCHMARK(BM_SaveDbc)->ArgName("count_memory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // As the programs that load files do: a file's date is made local time.
    common::ReadTimeZoneOnce();
    RegisterLoadBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
