// Cost of the protocol engine itself: a whole 256-byte record between two contexts wired
// back to back (no bus, no clock), and an idle engine step.

#include "protocol/MURIXB32.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr uint32_t kCanId = 0x7E7;

// The frame just sent, waiting to be fed to the other context.
struct TWire {
    uint8_t aData[8];
    uint8_t bLen;
    bool fFull;
};
thread_local TWire tWire;

uint32_t Transmit(const MURIX_FRAME* pFrame) {
    std::memcpy(tWire.aData, pFrame->pData, 8);
    tWire.bLen = pFrame->bLen;
    tWire.fFull = true;
    return 0;
}

// Hands the frame on the wire to ctl and lets it answer; 1 when there was one.
int Deliver(MURIX_CONTROL& ctl) {
    if (!tWire.fFull)
        return 0;
    tWire.fFull = false;
    MURIX_RcvMessage(&ctl, 1, kCanId, tWire.bLen, tWire.aData);
    MURIX_Server(&ctl);
    return 1;
}

void BM_Record256(benchmark::State& state) {
    MURIX_CONTROL writer{}, module{};
    MURIX_Init(&writer, 0, kCanId, &Transmit, 0x20, 0, 0x40, 0);
    MURIX_Init(&module, 0x0601, kCanId, &Transmit, 0x20, 0, 0x40, 0x1234);
    uint8_t record[256];
    for (int i = 0; i < 256; ++i)
        record[i] = static_cast<uint8_t>(i);
    uint8_t back[256];
    uint16_t len = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        MURIX_Write(&writer, 1, 0x0601, record, sizeof record);
        for (int step = 0; writer.bState != 0 && step < 1000; ++step) {
            MURIX_Server(&writer);
            frames += Deliver(module);
            frames += Deliver(writer);
        }
        benchmark::DoNotOptimize(MURIX_Read(&module, back, &len));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 256);
    state.counters["frames/record"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Record256);

void BM_IdleServer(benchmark::State& state) {
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, 0, kCanId, &Transmit, 0, 0, 0, 0);
    for (auto _ : state) {
        MURIX_StepTimer(&ctl, 20);
        benchmark::DoNotOptimize(MURIX_Server(&ctl));
    }
}
BENCHMARK(BM_IdleServer);

} // namespace
