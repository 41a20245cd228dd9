// Loading and saving a large real DBC file: throughput in MB/s (counter
// bytes_per_second) and the peak of heap memory allocated on top of what was
// in use before the operation (counter peak_extra_MB).

#include "dbc/DBCFile.h"

#include <QFile>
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
} // namespace
#endif

namespace {

const QString kSample = QStringLiteral(CALVO_DBC_SAMPLES_DIR "/ford_lincoln_base_pt.dbc");

int64_t FileSize(const QString& path) {
    return QFile(path).size();
}

// Memory is counted in separate runs so that counting does not slow the timed ones.
void BM_LoadDbc(benchmark::State& state) {
    const bool counting = state.range(0) != 0;
    SetCounting(counting);
    const int64_t bytes = FileSize(kSample);
    double extra = 0;
    for (auto _ : state) {
        const int64_t base = StartPeak();
        {
            dbc::TDBCFile file;
            file.LoadFromFile(kSample, QString());
            if (!file.OpenResult())
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(file.SymbolObjects().GlSyms.data());
        }
        extra = std::max(extra, ExtraMB(base));
    }
    SetCounting(false);
    state.SetBytesProcessed(state.iterations() * bytes);
    if (counting)
        state.counters["peak_extra_MB"] = extra;
}
BENCHMARK(BM_LoadDbc)->ArgName("count_memory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveDbc(benchmark::State& state) {
    QTemporaryDir dir;
    dbc::TDBCFile file;
    file.LoadFromFile(kSample, QString());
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

BENCHMARK_MAIN();
