// What callers and the worker thread share about one opened CAN channel: the
// frames waiting to be sent and whether the channel is connected.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace driver {

struct RawFrame {
    uint32_t id = 0;
    bool extended = false;
    bool rtr = false;
    uint8_t dlc = 0;
    uint8_t data[8] = {};
};

struct PortLink {
    static constexpr size_t kTxCapacity = 4096;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RawFrame> tx;
    bool connected = false;
    bool flushPending = false;
    uint64_t connects = 0; // times the channel has become connected
    // The controller's state as KELDA2_ERR_BUSLIGHT/BUSHEAVY/BUSOFF (0: error
    // active), learnt from the error frames of a SocketCAN interface.
    uint32_t busState = 0;
    // The interface is down or gone: nothing is queued for it meanwhile.
    bool down = false;
    bool gone = false; // gone altogether, not only down
    // Bus events counted as the error frames come, so that a bus-off the
    // controller recovers from at once is still seen by whoever reads later.
    uint32_t busOffs = 0;
    uint32_t restarts = 0;
    uint32_t passives = 0;
    uint32_t warnings = 0;
    // Called on the worker thread with every batch of received frames.
    std::function<void(const std::vector<RawFrame>&)> deliver;
};

} // namespace driver
