/*
 * Bridges the CAN client to the channel watch: Listen registers each distinct message of the
 * channels, ListenToAll registers identifiers 0 up to the highest of each format, and Poll drains
 * the receive queue into the watch and the optional frame log. Driver timestamps are joined into
 * one 64-bit millisecond count.
 */
#include "live/LiveBus.h"

#include "can/TTARVOComm.h"

#include <set>
#include <utility>

namespace live {
namespace {

constexpr uint8_t kRemote = 0x01;
constexpr uint8_t kExtended = 0x02;
constexpr uint32_t kQueueOverrun = 0x0040;

int64_t Milliseconds(const TCANTimestamp& time) {
    // millis_overflow becomes the high 32 bits and millis the low ones, so the time keeps rising
    // past a wrap of the 32-bit counter.
    return static_cast<int64_t>(static_cast<uint64_t>(time.millis_overflow) << 32 | time.millis);
}

} // namespace

bool LiveBus::Listen(const WatchedChannels& channels, QString& error) {
    // The set drops duplicates, so a message carrying several channels is registered once.
    std::set<std::pair<uint32_t, bool>> messages;
    for (const WatchedChannel& channel : channels)
        messages.insert({channel.nCanID, channel.fExtended});
    for (const auto& [id, extended] : messages) {
        TCANMsg message;
        message.dwID = id;
        message.bMsgType = extended ? kExtended : 0;
        TCANMsg last = message;
        // The message is passed as both ends, the same form ListenToAll uses for a range.
        const uint32_t code = m_client.RegisterMsg(m_client.NetHandle(), message, last);
        if (code != 0) {
            error = QString::asprintf("can't listen for the message 0x%X: error 0x%04X", id, code);
            return false;
        }
    }
    return true;
}

bool LiveBus::ListenToAll(QString& error) {
    for (const auto& [last, type] :
         {std::pair<uint32_t, uint8_t>{0x7FF, 0}, {0x1FFFFFFF, kExtended}}) {
        TCANMsg first;
        first.dwID = 0;
        first.bMsgType = type;
        TCANMsg to = first;
        to.dwID = last;
        const uint32_t code = m_client.RegisterMsg(m_client.NetHandle(), first, to);
        if (code != 0) {
            error = QString::asprintf("can't listen for every message: error 0x%04X", code);
            return false;
        }
    }
    return true;
}

int64_t LiveBus::NowMs() {
    TCANTimestamp time;
    m_client.GetSystemTime(time);
    return Milliseconds(time);
}

PollResult LiveBus::Poll(ChannelWatch& watch, int maxFrames, FrameLog* log) {
    PollResult result;
    for (int i = 0; i < maxFrames; ++i) {
        TCANMsg message;
        uint8_t net = 0;
        TCANTimestamp time;
        const uint32_t code = m_client.Read(message, net, time);
        // An overrun is recorded but doesn't end the loop; it still uses up one of the maxFrames
        // reads.
        if (code == kQueueOverrun) {
            result.fOverrun = true;
            continue;
        }
        // Any other nonzero code ends the poll; an empty queue is the normal end and leaves nError
        // at 0.
        if (code != 0) {
            if (code != 0x0020) // empty queue
                result.nError = code;
            break;
        }
        ++result.nFrames;
        if (log)
            log->Add(message.dwID, message.bMsgType & kExtended, message.bMsgType & kRemote,
                     message.bDLC, message.Data.Data8, Milliseconds(time));
        watch.Feed(message.dwID, message.bMsgType & kExtended, message.bMsgType & kRemote,
                   message.bDLC, message.Data.Data8, Milliseconds(time));
    }
    return result;
}

} // namespace live
