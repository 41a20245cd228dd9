#pragma once
// What has been received for each watched channel: its last value and when
// it came, statistics since the start or the last reset, the times it fell
// silent, traces for plotting and a bounded history of every value for
// export. Times are milliseconds on one clock chosen by the caller; nothing
// here reads a clock.

#include "live/WatchedChannel.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace live {

// Since the start or the last ResetStatistics.
struct ChannelStatistics {
    uint64_t nValues = 0;
    double dMin = 0.0;
    double dMax = 0.0;
    double dSum = 0.0;
    // Intervals between consecutive values, silences left out.
    int64_t nIntervalSumMs = 0;
    uint64_t nIntervals = 0;

    double Mean() const { return nValues ? dSum / static_cast<double>(nValues) : 0.0; }
    // Mean time between values, -1 before two came.
    double CycleMs() const {
        return nIntervals ? static_cast<double>(nIntervalSumMs) / static_cast<double>(nIntervals)
                          : -1.0;
    }
};

struct ChannelState {
    bool fSeen = false;
    double dValue = 0.0;
    int64_t nLastMs = 0;
    uint64_t nCount = 0; // values since the start
    ChannelStatistics stats;
};

struct TracePoint {
    int64_t nTimeMs;
    double dValue;
    bool fAfterGap; // the channel was silent before this point: no line leads to it
};

struct Sample {
    int64_t nTimeMs;
    uint32_t nChannel; // index into Channels()
    double dValue;
};

// A time a channel stayed away longer than kSilentPeriods of its cycle
// times. nFromMs is its last value before (or the start of watching).
struct Silence {
    uint32_t nChannel;
    int64_t nFromMs;
    int64_t nToMs; // the value that ended it, or now for one that lasts
    bool fEnded;   // false: still silent
    bool fAtStart; // no value had come before it
    int64_t LengthMs() const { return nToMs - nFromMs; }
};

class ChannelWatch {
  public:
    // The fine trace: one point per 100 ms over the last ten minutes.
    static constexpr int64_t kTraceSpanMs = 600000;
    static constexpr int64_t kTraceStepMs = 100;
    // The coarse trace: one point per second since the start.
    static constexpr int64_t kCoarseStepMs = 1000;
    // A message is missing once it stayed away this many of its periods.
    static constexpr int kSilentPeriods = 3;
    // Ended silences kept for reports; later ones are only counted.
    static constexpr size_t kSilencesKept = 10000;

    // startMs: when watching began; channels not seen by then count as
    // silent once three of their periods have passed.
    ChannelWatch(WatchedChannels channels, int64_t startMs, size_t historyLimit = 2000000);

    // A frame from the bus; returns the number of values it carried.
    int Feed(uint32_t id, bool extended, bool remote, int dlc, const uint8_t* data, int64_t timeMs);

    const WatchedChannels& Channels() const { return m_channels; }
    const ChannelState& State(size_t channel) const { return m_states[channel]; }
    int64_t StartMs() const { return m_startMs; }
    // Milliseconds since the last value, -1 when none came yet.
    int64_t AgeMs(size_t channel, int64_t nowMs) const;
    bool Silent(size_t channel, int64_t nowMs) const;
    std::vector<size_t> SilentChannels(int64_t nowMs) const;
    // Channels no value came for yet.
    std::vector<size_t> NeverReceived() const;

    // Ended silences, oldest first (at most kSilencesKept), then those that
    // last at nowMs.
    std::vector<Silence> Silences(int64_t nowMs) const;
    uint64_t SilenceCount(size_t channel) const { return m_silenceCounts[channel]; }
    uint64_t SilencesTotal() const { return m_silencesTotal; }
    // The silence a channel is in at nowMs, if any, once it had a value
    // (before, it is one of NeverReceived).
    bool CurrentSilence(size_t channel, int64_t nowMs, Silence& silence) const;
    // The newest silence of the channel that ended, if any.
    bool LastSilence(size_t channel, Silence& silence) const;

    // The configured cycle time is off by more than this share of itself.
    static constexpr double kCycleTolerance = 0.10;
    bool CycleOff(size_t channel) const;
    void ResetStatistics();

    // Fine: at most one point per 100 ms (the newest value in it), over the
    // last ten minutes once Trim has run. Coarse: one per second, all of it.
    const std::deque<TracePoint>& Trace(size_t channel) const { return m_traces[channel]; }
    const std::deque<TracePoint>& CoarseTrace(size_t channel) const { return m_coarse[channel]; }
    void Trim(int64_t nowMs);

    // Every value received, oldest first, at most historyLimit of them; the
    // oldest go first when it is full.
    const std::deque<Sample>& History() const { return m_history; }
    // Called with every value as it is decoded.
    void SetOnValue(std::function<void(const Sample&)> onValue) { m_onValue = std::move(onValue); }
    uint64_t DroppedFromHistory() const { return m_dropped; }
    uint64_t FramesMatched() const { return m_frames; }

  private:
    static uint32_t Key(uint32_t id, bool extended) { return id | (extended ? 0x80000000u : 0u); }
    int64_t SilentAfterMs(size_t channel) const {
        return int64_t{kSilentPeriods} * m_channels[channel].nPeriodMs;
    }

    WatchedChannels m_channels;
    std::vector<ChannelState> m_states;
    std::vector<std::deque<TracePoint>> m_traces;
    std::vector<std::deque<TracePoint>> m_coarse;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_byMessage;
    std::vector<Silence> m_silences;
    std::vector<uint64_t> m_silenceCounts;
    std::vector<Silence> m_lastSilences;
    uint64_t m_silencesTotal = 0;
    std::deque<Sample> m_history;
    size_t m_historyLimit;
    uint64_t m_dropped = 0;
    uint64_t m_frames = 0;
    int64_t m_startMs;
    std::function<void(const Sample&)> m_onValue;
};

} // namespace live
