#pragma once
// The newest frame of every identifier seen, with how often it came and the
// time since the one before: the raw view of the bus beside the values.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace live {

struct LoggedFrame {
    uint32_t nId = 0;
    bool fExtended = false;
    bool fRemote = false;
    int nDlc = 0;
    uint8_t data[8] = {};
    uint64_t nCount = 0;
    int64_t nLastMs = 0;
    int64_t nIntervalMs = -1; // since the one before, -1 for the first
};

class FrameLog {
  public:
    // Identifiers kept; frames of further ones are only counted.
    static constexpr size_t kMaxIdentifiers = 4096;

    void Add(uint32_t id, bool extended, bool remote, int dlc, const uint8_t* data, int64_t timeMs);
    // In the order their identifiers first came.
    const std::vector<LoggedFrame>& Frames() const { return m_frames; }
    uint64_t NotKept() const { return m_notKept; }
    void Clear();

  private:
    std::unordered_map<uint32_t, size_t> m_index;
    std::vector<LoggedFrame> m_frames;
    uint64_t m_notKept = 0;
};

} // namespace live
