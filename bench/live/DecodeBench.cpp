// Frames per second through the decoder: a watch of the default
// configuration's twelve channels fed the three messages in turn, each
// carrying four signed 16-bit values; and single signals of each byte order.

#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"

#include <benchmark/benchmark.h>

namespace {

void BM_WatchDefaultConfiguration(benchmark::State& state) {
    TSymbolsObject symbols(3, 4, 1, 8);
    live::ChannelWatch watch(live::ChannelsOf(symbols), 0, static_cast<size_t>(state.range(0)));
    const uint8_t data[8] = {0x10, 0x01, 0xF0, 0xFF, 0x34, 0x12, 0x00, 0x80};
    int64_t time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            watch.Feed(0x100 + static_cast<uint32_t>(time % 3), false, false, 8, data, time));
        ++time;
        if (time % 1000 == 0)
            watch.Trim(time / 10);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "frames, with history" : "frames, no history");
}
BENCHMARK(BM_WatchDefaultConfiguration)->Arg(0)->Arg(2000000);

void BM_DecodeSignal(benchmark::State& state) {
    live::SignalLayout layout;
    layout.fMotorola = state.range(0) != 0;
    layout.nBitPos = layout.fMotorola ? 23 : 16;
    layout.nLength = 16;
    layout.dScale = 0.1;
    layout.dOffset = -40;
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        double value = 0;
        benchmark::DoNotOptimize(live::DecodeSignal(data, 8, layout, value));
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(layout.fMotorola ? "Motorola" : "Intel");
}
BENCHMARK(BM_DecodeSignal)->Arg(0)->Arg(1);

} // namespace
