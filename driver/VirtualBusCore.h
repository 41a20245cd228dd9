// What the host of the virtual bus does with the lines its peers send, apart
// from the sockets: joins, frames passed on to the other peers of a channel,
// and what waits for each peer. Every resource a peer can make it use is
// bounded, so that no program on the bus can freeze or flood it:
// - a line longer than maxLine is no line of the protocol: the peer is cut off;
// - a peer joins at most maxChannels channels (a Qt device joins one), each
//   with a short name, and a join costs the same however many it has;
// - at most maxQueued bytes wait for a peer that does not read: beyond that
//   its oldest frames are dropped (said once), and nobody waits for it;
// - only well-formed frames are passed on, written anew, so that no peer
//   receives anything its reader would take for a command.
#pragma once

#include <QByteArray>
#include <QHash>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace driver {

struct VirtualBusLimits {
    // The longest frame line is about 150 bytes (64 data bytes in hex).
    qsizetype maxLine = 4096;
    qsizetype maxChannels = 16;
    qsizetype maxChannelName = 64;
    // About 2,700 classic frames (one costs ~95 bytes here), a third of a
    // second of a saturated 1 MBit/s bus, on top of the megabytes the
    // kernel's loopback socket buffers hold for a peer that pauses.
    qsizetype maxQueued = 256 * 1024;
};

class VirtualBusCore {
  public:
    using Limits = VirtualBusLimits;
    using PeerId = uint64_t;
    using Log = std::function<void(const std::string&)>;

    explicit VirtualBusCore(Limits limits = {}, Log log = {});

    // who names the peer in log lines.
    PeerId addPeer(std::string who);
    void removePeer(PeerId peer);
    // Bytes the peer sent. False when it is to be cut off; it is then removed.
    bool receive(PeerId peer, const char* data, qsizetype size);
    // Moves whole lines, up to max bytes (at least one line), of what waits
    // for the peer to out.
    void take(PeerId peer, QByteArray& out, qsizetype max);
    // Peers something was queued for since the last call.
    std::vector<PeerId> takeWoken();

    qsizetype queued(PeerId peer) const;
    qsizetype totalQueued() const { return m_totalQueued; }
    uint64_t dropped(PeerId peer) const;
    bool joined(PeerId peer) const;
    size_t peerCount() const { return m_peers.size(); }
    const Limits& limits() const { return m_limits; }

    // The frame of a "<channel>:<frame>" line written anew ("<id>#<flags>#<hex>"),
    // or empty when it is no well-formed classic or FD frame.
    static QByteArray wellFormedFrame(const QByteArray& frame);
    static bool validChannelName(const QByteArray& name, qsizetype maxLength);

  private:
    struct Peer {
        std::string who;
        QByteArray partial; // the start of a line not ended yet
        std::vector<QByteArray> channels;
        std::deque<QByteArray> queue;
        qsizetype queued = 0;
        uint64_t dropped = 0;
        bool toldBehind = false;
    };

    bool handleLine(PeerId id, Peer& peer, const QByteArray& line);
    void leave(PeerId id, Peer& peer, const QByteArray& channel);
    void queueFor(PeerId id, Peer& peer, const QByteArray& frame);
    void say(const std::string& text) const;

    Limits m_limits;
    Log m_log;
    PeerId m_next = 1;
    std::unordered_map<PeerId, Peer> m_peers;
    QHash<QByteArray, std::vector<PeerId>> m_members;
    std::vector<PeerId> m_woken;
    qsizetype m_totalQueued = 0;
};

} // namespace driver
