#pragma once
// A node that plays the faults of other talkers on the bus (a gateway, a
// logger replaying a recording, a second tool): to a request it repeats an
// answer it saw earlier to a request of the same kind, or answers with an
// error or busy in the addressed module's name.

#include "sim/CanFrame.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <random>

namespace sim {

class ReplayingNode {
  public:
    ReplayingNode(uint32_t seed, double replayRate, double strayRate);

    bool Active() const { return m_replayRate > 0 || m_strayRate > 0; }
    // A frame seen on the bus; returns the answer to put on the bus, if any.
    std::optional<CanFrame> Seen(const CanFrame& frame);

  private:
    bool Chance(double rate);

    double m_replayRate;
    double m_strayRate;
    std::mt19937 m_random;
    std::deque<CanFrame> m_answers; // the latest answers seen, oldest first
};

} // namespace sim
