/*
 * Decodes signals of watched CAN channels from incoming frames and keeps, per channel, the latest
 * value, running statistics, a fine and a coarse trace, and a record of silences. Feed finds the
 * channels carried by a frame through the index built in the constructor, decodes each, and
 * updates state, traces, the value callback and a bounded history. The queries judge silence from
 * the last value's time, or from the start time for a channel never seen, so they need only the
 * current time. Trim and ResetStatistics run only when the caller asks.
 */
#include "live/ChannelWatch.h"

#include <algorithm>

namespace live {
namespace {

// The newest value of a step stands for it; a gap anywhere in the step
// breaks the line into it.
void AddToTrace(std::deque<TracePoint>& trace, int64_t stepMs, const TracePoint& point) {
    // Steps come from integer division: with stepMs 100, points at 1230 and 1299 both fall in step
    // 12, so the second replaces the first and keeps a gap flag if either had one, while 1300
    // starts a new point.
    if (!trace.empty() && trace.back().nTimeMs / stepMs == point.nTimeMs / stepMs)
        trace.back() = {point.nTimeMs, point.dValue, trace.back().fAfterGap || point.fAfterGap};
    else
        trace.push_back(point);
}

} // namespace

ChannelWatch::ChannelWatch(WatchedChannels channels, int64_t startMs, size_t historyLimit)
    : m_channels(std::move(channels)), m_states(m_channels.size()), m_traces(m_channels.size()),
      m_coarse(m_channels.size()), m_silenceCounts(m_channels.size()),
      m_lastSilences(m_channels.size()), m_historyLimit(historyLimit), m_startMs(startMs) {
    // Remote channels and channels whose layout is not valid are left out of the index, so Feed
    // never gives them a value.
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (!m_channels[i].fRemote && m_channels[i].layout.Valid())
            m_byMessage[Key(m_channels[i].nCanID, m_channels[i].fExtended)].push_back(
                static_cast<uint32_t>(i));
}

int ChannelWatch::Feed(uint32_t id, bool extended, bool remote, int dlc, const uint8_t* data,
                       int64_t timeMs) {
    if (remote)
        return 0;
    const auto it = m_byMessage.find(Key(id, extended));
    if (it == m_byMessage.end())
        return 0;
    // Counts every frame of a watched message, even when none of its signals decodes.
    ++m_frames;
    // Frames shorter than 8 bytes are padded so a signal never reads beyond
    // them; DecodeSignal still refuses signals the frame does not carry.
    uint8_t bytes[8] = {};
    for (int i = 0; i < dlc && i < 8; ++i)
        bytes[i] = data[i];
    int decoded = 0;
    for (uint32_t channel : it->second) {
        double value = 0.0;
        if (!DecodeSignal(bytes, dlc, m_channels[channel].layout, value))
            continue;
        ++decoded;
        ChannelState& state = m_states[channel];
        // For a channel not seen yet, the wait is measured from the start, so a late first value
        // is also recorded as a silence, marked by the last field.
        const int64_t since = state.fSeen ? state.nLastMs : m_startMs;
        const bool gap =
            m_channels[channel].nPeriodMs > 0 && timeMs - since > SilentAfterMs(channel);
        if (gap) {
            ++m_silenceCounts[channel];
            ++m_silencesTotal;
            m_lastSilences[channel] = {channel, since, timeMs, true, !state.fSeen};
            // Only the first kSilencesKept silences are listed; later ones still raise the counts
            // and replace the channel's last silence.
            if (m_silences.size() < kSilencesKept)
                m_silences.push_back(m_lastSilences[channel]);
        }
        ChannelStatistics& stats = state.stats;
        if (stats.nValues == 0) {
            stats.dMin = stats.dMax = value;
        } else {
            stats.dMin = std::min(stats.dMin, value);
            stats.dMax = std::max(stats.dMax, value);
        }
        stats.dSum += value;
        ++stats.nValues;
        // An interval across a gap is left out so that a silence does not stretch the measured
        // cycle; the first value gives no interval.
        if (state.fSeen && !gap) {
            stats.nIntervalSumMs += timeMs - state.nLastMs;
            ++stats.nIntervals;
        }
        state.fSeen = true;
        state.dValue = value;
        state.nLastMs = timeMs;
        ++state.nCount;

        AddToTrace(m_traces[channel], kTraceStepMs, {timeMs, value, gap});
        AddToTrace(m_coarse[channel], kCoarseStepMs, {timeMs, value, gap});

        if (m_onValue)
            m_onValue({timeMs, channel, value});
        // With a limit of 0 every value counts as dropped; otherwise a full history loses its
        // oldest value, e.g. with limit 3 the fourth value drops the first.
        if (m_historyLimit == 0) {
            ++m_dropped;
            continue;
        }
        if (m_history.size() >= m_historyLimit) {
            m_history.pop_front();
            ++m_dropped;
        }
        m_history.push_back({timeMs, channel, value});
    }
    return decoded;
}

int64_t ChannelWatch::AgeMs(size_t channel, int64_t nowMs) const {
    const ChannelState& state = m_states[channel];
    return state.fSeen ? nowMs - state.nLastMs : -1;
}

bool ChannelWatch::Silent(size_t channel, int64_t nowMs) const {
    const ChannelState& state = m_states[channel];
    if (m_channels[channel].nPeriodMs <=
        0) // no cycle to wait for: only a value that never came is missing
        return !state.fSeen;
    const int64_t since = state.fSeen ? state.nLastMs : m_startMs;
    return nowMs - since > SilentAfterMs(channel);
}

std::vector<size_t> ChannelWatch::SilentChannels(int64_t nowMs) const {
    std::vector<size_t> silent;
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (Silent(i, nowMs))
            silent.push_back(i);
    return silent;
}

std::vector<size_t> ChannelWatch::NeverReceived() const {
    std::vector<size_t> never;
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (!m_states[i].fSeen)
            never.push_back(i);
    return never;
}

// An ongoing silence is reported only for a channel seen before that has a period; it ends at
// nowMs and both flags are false.
bool ChannelWatch::CurrentSilence(size_t channel, int64_t nowMs, Silence& silence) const {
    const ChannelState& state = m_states[channel];
    if (!state.fSeen || m_channels[channel].nPeriodMs <= 0 || !Silent(channel, nowMs))
        return false;
    silence = {static_cast<uint32_t>(channel), state.nLastMs, nowMs, false, false};
    return true;
}

bool ChannelWatch::LastSilence(size_t channel, Silence& silence) const {
    if (m_silenceCounts[channel] == 0)
        return false;
    silence = m_lastSilences[channel];
    return true;
}

// The kept closed silences come first, then each channel's ongoing one.
std::vector<Silence> ChannelWatch::Silences(int64_t nowMs) const {
    std::vector<Silence> silences = m_silences;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Silence current{};
        if (CurrentSilence(i, nowMs, current))
            silences.push_back(current);
    }
    return silences;
}

// With 100 ms configured and 130 ms measured, the cycle is off when 30 exceeds kCycleTolerance
// times 100; a negative measured cycle is never judged off.
bool ChannelWatch::CycleOff(size_t channel) const {
    const double configured = m_channels[channel].nPeriodMs;
    const double measured = m_states[channel].stats.CycleMs();
    return configured > 0 && measured >= 0 &&
           std::abs(measured - configured) > kCycleTolerance * configured;
}

void ChannelWatch::ResetStatistics() {
    for (ChannelState& state : m_states)
        state.stats = ChannelStatistics{};
}

// Only the fine traces are cut to the last kTraceSpanMs before nowMs; the coarse traces keep
// everything.
void ChannelWatch::Trim(int64_t nowMs) {
    for (auto& trace : m_traces)
        while (!trace.empty() && trace.front().nTimeMs < nowMs - kTraceSpanMs)
            trace.pop_front();
}

} // namespace live
