#pragma once
// What has been received for each watched channel: its last value and when
// it came, a 60-second trace for plotting and a bounded history of every
// value for export. Times are milliseconds on one clock chosen by the
// caller; nothing here reads a clock.

#include "live/WatchedChannel.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace live {

struct ChannelState {
    bool fSeen = false;
    double dValue = 0.0;
    int64_t nLastMs = 0;
    uint64_t nCount = 0;
};

struct TracePoint {
    int64_t nTimeMs;
    double dValue;
};

struct Sample {
    int64_t nTimeMs;
    uint32_t nChannel; // index into Channels()
    double dValue;
};

class ChannelWatch {
  public:
    static constexpr int64_t kTraceSpanMs = 60000;
    static constexpr int64_t kTraceStepMs = 100;
    // A message is missing once it stayed away this many of its periods.
    static constexpr int kSilentPeriods = 3;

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

    // At most one point per 100 ms (the newest value in it), over the last
    // 60 s once Trim has run.
    const std::deque<TracePoint>& Trace(size_t channel) const { return m_traces[channel]; }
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

    WatchedChannels m_channels;
    std::vector<ChannelState> m_states;
    std::vector<std::deque<TracePoint>> m_traces;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_byMessage;
    std::deque<Sample> m_history;
    size_t m_historyLimit;
    uint64_t m_dropped = 0;
    uint64_t m_frames = 0;
    int64_t m_startMs;
    std::function<void(const Sample&)> m_onValue;
};

} // namespace live
