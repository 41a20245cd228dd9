#pragma once
// Open-addressing tables that the reader finds its lists' entries by while it
// reads a file; the document itself keeps plain lists.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbc {

// A key's slot in a table of a power-of-two size: keys with few bits set
// (identifiers, signatures) mixed into the low bits.
inline size_t SpreadKey(uint64_t Key) {
    const uint64_t h = Key * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 32));
}

// Key to the index of a list entry; each key is added once. A slot of
// 32-bit keys takes 8 bytes, of 64-bit keys 16.
template <typename Key> class TKeyIndex {
  public:
    int32_t Find(Key K) const {
        if (m_Slots.empty())
            return -1;
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = SpreadKey(K) & mask;; i = (i + 1) & mask) {
            if (m_Slots[i].idx < 0 || m_Slots[i].key == K)
                return m_Slots[i].idx;
        }
    }
    // K must not be there yet.
    void Add(Key K, int32_t Idx) {
        if (4 * (m_Used + 1) > 3 * m_Slots.size()) {
            std::vector<TSlot> old(std::max<size_t>(64, 2 * m_Slots.size()));
            old.swap(m_Slots);
            m_Used = 0;
            for (const TSlot& slot : old) {
                if (slot.idx >= 0)
                    Add(slot.key, slot.idx);
            }
        }
        const size_t mask = m_Slots.size() - 1;
        size_t i = SpreadKey(K) & mask;
        while (m_Slots[i].idx >= 0)
            i = (i + 1) & mask;
        m_Slots[i] = {K, Idx};
        ++m_Used;
    }

  private:
    struct TSlot {
        Key key = 0;
        int32_t idx = -1;
    };
    std::vector<TSlot> m_Slots;
    size_t m_Used = 0;
};

} // namespace dbc
