#pragma once
// A CAN frame as the simulated modules see it, independent of the bus API.

#include <array>
#include <cstdint>

namespace sim {

struct CanFrame {
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
};

// Bits a frame occupies on the wire, without stuff bits: frame overhead plus
// the data bytes.
inline int FrameBits(const CanFrame& frame) {
    const int overhead = frame.extended ? 67 : 47;
    return overhead + (frame.remote ? 0 : 8 * frame.length);
}

} // namespace sim
