#pragma once
// Listens on a connected CAN client for the messages of the watched channels
// and hands every frame that arrived to a channel watch. Times are the
// driver's clock in milliseconds.

#include "live/ChannelWatch.h"
#include "live/FrameLog.h"

#include <QString>
#include <cstdint>

class TTARVOComm;

namespace live {

struct PollResult {
    int nFrames = 0;       // frames read
    bool fOverrun = false; // the receive queue overflowed: frames were lost
    uint32_t nError = 0;   // a read error other than an empty queue
};

class LiveBus {
  public:
    explicit LiveBus(TTARVOComm& client) : m_client(client) {}

    // Admits the channels' messages on the client's net (besides what it
    // admits already). The client must be connected.
    bool Listen(const WatchedChannels& channels, QString& error);
    // Admits every identifier of both formats as well (for the raw view).
    bool ListenToAll(QString& error);
    // The driver's clock.
    int64_t NowMs();
    // Reads what is waiting, at most maxFrames frames; log, when given, gets
    // every frame read.
    PollResult Poll(ChannelWatch& watch, int maxFrames, FrameLog* log = nullptr);

  private:
    TTARVOComm& m_client;
};

} // namespace live
