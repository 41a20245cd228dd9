/*
 * Watches every protocol frame on the bus and keeps a bounded history of the answers it sees. To
 * each other request except DETECT, Seen may return a remembered answer of the same kind or a
 * made-up error or busy answer. A replay is tried before a stray answer. All draws come from one
 * engine seeded in the constructor, so the same seed and frame sequence give the same faults.
 */
#include "sim/ReplayingNode.h"

#include "protocol/MURIXB32.h"

#include <vector>

namespace sim {

namespace {

constexpr uint32_t kProtocolCanId = 0x7E7;
// Past this many answers, each new one pushes out the oldest.
constexpr size_t kAnswersKept = 512;

bool IsProtocolFrame(const CanFrame& frame) {
    return frame.id == kProtocolCanId && !frame.extended && !frame.remote && frame.length >= 2;
}
bool IsAnswer(const CanFrame& frame) {
    return (frame.data[0] & 0x40) != 0;
}
bool IsCommand(const CanFrame& frame) {
    return (frame.data[0] & 0x80) != 0;
}
// Takes the low six bits of byte 0 as the high part and byte 1 as the low part; e.g. bytes 0xC6
// 0x01 give 0x0601.
uint16_t Address(const CanFrame& frame) {
    return static_cast<uint16_t>((frame.data[0] & 0x3F) << 8 | frame.data[1]);
}

// Would this answer pass for one to a request of the same kind as request?
bool AnswersKind(const CanFrame& answer, const CanFrame& request) {
    if (Address(answer) != Address(request) || IsCommand(answer) != IsCommand(request))
        return false;
    if (!IsCommand(request))
        return true; // a piece's checksum answer
    // Below MURIX_SVC_SHORT_FIRST the service code in byte 2 decides alone; from there on, byte 3
    // must also be present and equal in both frames.
    if (answer.length < 3 || request.length < 3 || answer.data[2] != request.data[2])
        return false;
    // Short commands: "Clear" and "End configuration" share their code.
    return request.data[2] < MURIX_SVC_SHORT_FIRST ||
           (answer.length >= 4 && request.length >= 4 && answer.data[3] == request.data[3]);
}

} // namespace

ReplayingNode::ReplayingNode(uint32_t seed, double replayRate, double strayRate)
    : m_replayRate(replayRate), m_strayRate(strayRate), m_random(seed * 7919u + 17u) {}

bool ReplayingNode::Chance(double rate) {
    // A rate of zero or less draws no number, so a disabled fault does not shift the sequence the
    // other draw sees.
    return rate > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < rate;
}

std::optional<CanFrame> ReplayingNode::Seen(const CanFrame& frame) {
    if (!Active() || !IsProtocolFrame(frame))
        return std::nullopt;
    if (IsAnswer(frame)) {
        m_answers.push_back(frame);
        if (m_answers.size() > kAnswersKept)
            m_answers.pop_front();
        return std::nullopt;
    }
    const bool detect = IsCommand(frame) && frame.length >= 3 && frame.data[2] == MURIX_SVC_DETECT;
    // DETECT requests get neither a replayed nor a stray answer.
    if (detect)
        return std::nullopt;
    if (Chance(m_replayRate)) {
        std::vector<const CanFrame*> matching;
        for (const CanFrame& answer : m_answers)
            if (AnswersKind(answer, frame))
                matching.push_back(&answer);
        if (!matching.empty())
            return *matching[std::uniform_int_distribution<size_t>(0,
                                                                   matching.size() - 1)(m_random)];
    }
    // Reached when no replay was drawn or no kept answer matched.
    if (Chance(m_strayRate)) {
        CanFrame stray;
        stray.id = kProtocolCanId;
        stray.length = 3;
        // Bits 0xC0 mark an answer to a command, sent in the name of the request's address.
        stray.data[0] = static_cast<uint8_t>(0xC0 | (frame.data[0] & 0x3F));
        stray.data[1] = frame.data[1];
        stray.data[2] = Chance(0.5) ? MURIX_SVC_ERROR : MURIX_SVC_BUSY;
        return stray;
    }
    return std::nullopt;
}

} // namespace sim
