#include "live/ChannelWatch.h"

namespace live {

ChannelWatch::ChannelWatch(WatchedChannels channels, int64_t startMs, size_t historyLimit)
    : m_channels(std::move(channels)), m_states(m_channels.size()), m_traces(m_channels.size()),
      m_historyLimit(historyLimit), m_startMs(startMs) {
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
        state.fSeen = true;
        state.dValue = value;
        state.nLastMs = timeMs;
        ++state.nCount;

        std::deque<TracePoint>& trace = m_traces[channel];
        if (!trace.empty() && trace.back().nTimeMs / kTraceStepMs == timeMs / kTraceStepMs)
            trace.back() = {timeMs, value};
        else
            trace.push_back({timeMs, value});

        if (m_onValue)
            m_onValue({timeMs, channel, value});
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
    const int64_t period = m_channels[channel].nPeriodMs;
    if (period <= 0) // no cycle to wait for: only a value that never came is missing
        return !state.fSeen;
    const int64_t since = state.fSeen ? state.nLastMs : m_startMs;
    return nowMs - since > kSilentPeriods * period;
}

std::vector<size_t> ChannelWatch::SilentChannels(int64_t nowMs) const {
    std::vector<size_t> silent;
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (Silent(i, nowMs))
            silent.push_back(i);
    return silent;
}

void ChannelWatch::Trim(int64_t nowMs) {
    for (auto& trace : m_traces)
        while (!trace.empty() && trace.front().nTimeMs < nowMs - kTraceSpanMs)
            trace.pop_front();
}

} // namespace live
