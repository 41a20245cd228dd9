/*
 * Keeps one slot per identifier, found by a key that puts the extended flag in bit 31 so standard
 * and extended IDs with the same number stay apart; each frame overwrites its slot's data and
 * updates its count and interval.
 */
#include "live/FrameLog.h"

#include <algorithm>

namespace live {

void FrameLog::Add(uint32_t id, bool extended, bool remote, int dlc, const uint8_t* data,
                   int64_t timeMs) {
    const uint32_t key = id | (extended ? 0x80000000u : 0u);
    auto it = m_index.find(key);
    if (it == m_index.end()) {
        if (m_frames.size() >= kMaxIdentifiers) {
            ++m_notKept;
            return;
        }
        it = m_index.emplace(key, m_frames.size()).first;
        m_frames.emplace_back();
        m_frames.back().nId = id;
        m_frames.back().fExtended = extended;
    }
    LoggedFrame& frame = m_frames[it->second];
    frame.fRemote = remote;
    frame.nDlc = dlc;
    // Remote frames copy no data, a DLC above 8 copies 8 bytes, and bytes not copied are zeroed.
    const int bytes = remote ? 0 : std::clamp(dlc, 0, 8);
    std::fill(std::begin(frame.data), std::end(frame.data), uint8_t{0});
    std::copy(data, data + bytes, frame.data);
    frame.nIntervalMs = frame.nCount ? timeMs - frame.nLastMs : -1;
    frame.nLastMs = timeMs;
    ++frame.nCount;
}

void FrameLog::Clear() {
    m_index.clear();
    m_frames.clear();
    m_notKept = 0;
}

} // namespace live
