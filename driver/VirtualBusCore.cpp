/*
 * Relays text frames among the peers of a virtual CAN bus. receive splits a peer's bytes into
 * lines. handleLine either joins the peer to a channel or checks a frame and queues it for every
 * other member of that channel. The host drains the queues with take, after takeWoken names the
 * peers whose queue went from empty to non-empty. m_peers holds per-peer state, m_members maps
 * each channel to its peer ids, and m_totalQueued sums all queued costs. Going over maxLine or
 * maxChannels removes the peer; going over maxQueued drops its oldest frames.
 */
#include "VirtualBusCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace driver {

namespace {

// What a queued frame costs beyond its bytes (the array's header and the
// queue's slot), so that the bound holds for the memory, not only the text.
constexpr qsizetype kFrameCost = 64;

// Each flag's position here is its index in has[] in wellFormedFrame, and it fixes the order in
// which flags are written back.
constexpr char kFlags[] = "RXFBEL"; // remote, extended, FD, bit-rate switch, error state, echo

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool validFdLength(qsizetype bytes) {
    return bytes <= 8 || bytes == 12 || bytes == 16 || bytes == 20 || bytes == 24 || bytes == 32 ||
           bytes == 48 || bytes == 64;
}

} // namespace

VirtualBusCore::VirtualBusCore(Limits limits, Log log) : m_limits(limits), m_log(std::move(log)) {}

void VirtualBusCore::say(const std::string& text) const {
    if (m_log)
        m_log(text);
    else
        std::fprintf(stderr, "virtual bus: %s\n", text.c_str());
}

VirtualBusCore::PeerId VirtualBusCore::addPeer(std::string who) {
    // Ids come from a counter and are not reused, so a stale id finds no peer.
    const PeerId id = m_next++;
    m_peers[id].who = std::move(who);
    return id;
}

void VirtualBusCore::removePeer(PeerId id) {
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    Peer& peer = it->second;
    // leave erases the channel from the list, so the loop ends. Taking from the back keeps each
    // erase cheap.
    while (!peer.channels.empty())
        leave(id, peer, peer.channels.back());
    // The peer's remaining queued cost leaves the total before the peer is erased.
    m_totalQueued -= peer.queued;
    m_peers.erase(it);
}

void VirtualBusCore::leave(PeerId id, Peer& peer, const QByteArray& channel) {
    const auto mine = std::find(peer.channels.begin(), peer.channels.end(), channel);
    if (mine == peer.channels.end())
        return;
    auto members = m_members.find(channel);
    if (members != m_members.end()) {
        std::vector<PeerId>& list = members.value();
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        // An emptied channel is erased, so m_members only holds channels that have members.
        if (list.empty())
            m_members.erase(members);
    }
    peer.channels.erase(mine);
}

bool VirtualBusCore::receive(PeerId id, const char* data, qsizetype size) {
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return false;
    Peer& peer = it->second;
    qsizetype start = 0;
    while (start < size) {
        const char* end = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        if (!end)
            break;
        const qsizetype length = end - (data + start);
        // The limit counts the carried-over partial plus this segment. With maxLine 100, 60 bytes
        // held and 50 more before the newline cut the peer off.
        if (peer.partial.size() + length > m_limits.maxLine) {
            say(peer.who + " sent a line longer than " + std::to_string(m_limits.maxLine) +
                " bytes; cut off");
            // peer is gone after removePeer, so the loop must not go on.
            removePeer(id);
            return false;
        }
        QByteArray line = peer.partial;
        peer.partial.clear();
        line.append(data + start, length);
        start += length + 1;
        // trimmed also drops a '\r' before the newline.
        if (!handleLine(id, peer, line.trimmed())) {
            removePeer(id);
            return false;
        }
    }
    // The same bound applies to the unterminated tail, so partial cannot grow without limit when
    // no newline comes.
    if (peer.partial.size() + (size - start) > m_limits.maxLine) {
        say(peer.who + " sent a line longer than " + std::to_string(m_limits.maxLine) +
            " bytes; cut off");
        removePeer(id);
        return false;
    }
    peer.partial.append(data + start, size - start);
    return true;
}

bool VirtualBusCore::handleLine(PeerId id, Peer& peer, const QByteArray& line) {
    if (line.startsWith("connect:")) {
        const QByteArray channel = line.mid(8);
        // Bad names and repeated joins are ignored, not treated as fatal.
        if (!validChannelName(channel, m_limits.maxChannelName) ||
            std::find(peer.channels.begin(), peer.channels.end(), channel) != peer.channels.end())
            return true;
        if (static_cast<qsizetype>(peer.channels.size()) >= m_limits.maxChannels) {
            say(peer.who + " joined more than " + std::to_string(m_limits.maxChannels) +
                " channels; cut off");
            return false;
        }
        peer.channels.push_back(channel);
        m_members[channel].push_back(id);
        return true;
    }
    if (line.startsWith("disconnect:")) {
        // A Qt device leaves with this and waits for the host to hang up.
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // A line with no channel prefix, or an empty one, is ignored.
    if (colon <= 0)
        return true;
    const QByteArray channel = line.left(colon);
    const auto members = m_members.constFind(channel);
    if (members == m_members.constEnd())
        return true;
    // The frame is normalised once, and the same bytes are queued for each member.
    const QByteArray frame = wellFormedFrame(line.mid(colon + 1));
    if (frame.isEmpty())
        return true;
    for (const PeerId to : members.value()) {
        if (to == id)
            continue;
        auto target = m_peers.find(to);
        if (target != m_peers.end())
            queueFor(to, target->second, frame);
    }
    return true;
}

void VirtualBusCore::queueFor(PeerId id, Peer& peer, const QByteArray& frame) {
    // Only the change from empty to non-empty puts the peer in m_woken, so it is listed once until
    // drained.
    if (peer.queue.empty())
        m_woken.push_back(id);
    peer.queue.push_back(frame);
    const qsizetype cost = frame.size() + kFrameCost;
    peer.queued += cost;
    m_totalQueued += cost;
    // The oldest frames are dropped while over maxQueued, but the newest frame stays even if it
    // alone exceeds the bound. toldBehind limits the warning to once per peer.
    while (peer.queued > m_limits.maxQueued && peer.queue.size() > 1) {
        const qsizetype gone = peer.queue.front().size() + kFrameCost;
        peer.queue.pop_front();
        peer.queued -= gone;
        m_totalQueued -= gone;
        ++peer.dropped;
        if (!peer.toldBehind) {
            peer.toldBehind = true;
            say(peer.who + " does not keep up with the bus; its oldest frames are dropped");
        }
    }
}

void VirtualBusCore::take(PeerId id, QByteArray& out, qsizetype max) {
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    Peer& peer = it->second;
    qsizetype taken = 0;
    // At least one frame is taken even when it is larger than max; later frames only while the
    // total stays within max. With max 30 and frames of 20 and 15, only the first is taken.
    while (!peer.queue.empty() && (taken == 0 || taken + peer.queue.front().size() <= max)) {
        const QByteArray& frame = peer.queue.front();
        out.append(frame);
        taken += frame.size();
        peer.queued -= frame.size() + kFrameCost;
        m_totalQueued -= frame.size() + kFrameCost;
        peer.queue.pop_front();
    }
}

std::vector<VirtualBusCore::PeerId> VirtualBusCore::takeWoken() {
    std::vector<PeerId> woken;
    // The swap hands over the list and leaves m_woken empty.
    woken.swap(m_woken);
    return woken;
}

qsizetype VirtualBusCore::queued(PeerId id) const {
    auto it = m_peers.find(id);
    return it == m_peers.end() ? 0 : it->second.queued;
}

uint64_t VirtualBusCore::dropped(PeerId id) const {
    auto it = m_peers.find(id);
    return it == m_peers.end() ? 0 : it->second.dropped;
}

bool VirtualBusCore::joined(PeerId id) const {
    auto it = m_peers.find(id);
    return it != m_peers.end() && !it->second.channels.empty();
}

bool VirtualBusCore::validChannelName(const QByteArray& name, qsizetype maxLength) {
    if (name.isEmpty() || name.size() > maxLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               c == '-' || c == '.';
    });
}

QByteArray VirtualBusCore::wellFormedFrame(const QByteArray& frame) {
    // "<decimal id>#<flags>#<hex data>", as Qt's virtual-CAN devices write it.
    const qsizetype first = frame.indexOf('#');
    // The id must have 1 to 10 digits, which keeps it well inside uint64_t before the range check.
    if (first <= 0 || first > 10)
        return {};
    const qsizetype second = frame.indexOf('#', first + 1);
    // There must be exactly two '#'.
    if (second < 0 || frame.indexOf('#', second + 1) >= 0)
        return {};
    uint64_t id = 0;
    for (qsizetype i = 0; i < first; ++i) {
        if (!isDigit(frame[i]))
            return {};
        id = id * 10 + static_cast<uint64_t>(frame[i] - '0');
    }
    bool has[sizeof kFlags - 1] = {};
    for (qsizetype i = first + 1; i < second; ++i) {
        const char* flag = std::strchr(kFlags, frame[i]);
        // For a '\0' byte, strchr finds the string's terminator, whose index lies past the six
        // flags, so that byte is refused explicitly. A repeated flag is refused too.
        if (!flag || frame[i] == '\0' || has[flag - kFlags])
            return {};
        has[flag - kFlags] = true;
    }
    const bool remote = has[0], extended = has[1], fd = has[2];
    const qsizetype hexLength = frame.size() - second - 1;
    if (hexLength % 2 != 0)
        return {};
    for (qsizetype i = second + 1; i < frame.size(); ++i)
        if (!isHex(frame[i]))
            return {};
    const qsizetype bytes = hexLength / 2;
    // Without X the id must fit 11 bits; with X it must fit 29.
    if (id > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return {};
    // An FD frame may not be remote and needs a CAN FD length, so 10 bytes is refused. A classic
    // frame holds at most 8 bytes.
    if (fd ? (remote || !validFdLength(bytes)) : bytes > 8)
        return {};
    // The frame is rebuilt in one form: a decimal id without leading zeros, flags in kFlags order,
    // and lowercase hex ending in a newline. For example, "0123#XR#AB" becomes "123#RX#ab\n".
    QByteArray out = QByteArray::number(static_cast<qulonglong>(id));
    out += '#';
    for (size_t f = 0; f < sizeof has; ++f)
        if (has[f])
            out += kFlags[f];
    out += '#';
    out += frame.mid(second + 1).toLower();
    out += '\n';
    return out;
}

} // namespace driver
