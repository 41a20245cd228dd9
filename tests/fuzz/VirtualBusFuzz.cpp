// libFuzzer target: the virtual bus host's line protocol. The input is a
// script of what four peers do: send bytes (any split of any lines), send
// the same bytes many times over (a flood), read part of what waits for
// them, or leave and come back. Nothing may crash, what waits for the peers
// stays within its bound, and every line the host passes on is a frame,
// never anything a peer's reader takes for a command.

#include "driver/VirtualBusCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPeers = 4;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "virtual bus fuzz: %s\n", what);
        std::abort();
    }
}

void CheckPassedOn(const QByteArray& lines) {
    qsizetype start = 0;
    while (start < lines.size()) {
        const qsizetype end = lines.indexOf('\n', start);
        Check(end >= 0, "a line passed on without its end");
        const QByteArray line = lines.mid(start, end - start + 1);
        Check(driver::VirtualBusCore::wellFormedFrame(line.left(line.size() - 1)) == line,
              "a line passed on that is no frame written anew");
        Check(!line.startsWith("disconnect") && !line.startsWith("connect"), "a command passed on");
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    driver::VirtualBusLimits limits;
    // Small bounds, so that the fuzzer reaches them with small inputs.
    limits.maxLine = 256;
    limits.maxChannels = 4;
    limits.maxQueued = 2048;
    driver::VirtualBusCore core(limits, [](const std::string&) {});
    driver::VirtualBusCore::PeerId peers[kPeers];
    for (auto& peer : peers)
        peer = core.addPeer("peer");
    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = next();
        const int who = op % kPeers;
        switch ((op / kPeers) % 4) {
        case 0:
        case 1: { // send the next bytes, or flood with them
            const size_t length = std::min<size_t>(next() % 64 + 1, size - std::min(at, size));
            const char* bytes = reinterpret_cast<const char*>(data + at);
            at += length;
            const int times = (op / kPeers) % 4 == 1 ? next() * 8 + 1 : 1;
            for (int i = 0; i < times; ++i)
                if (!core.receive(peers[who], bytes, static_cast<qsizetype>(length))) {
                    peers[who] = core.addPeer("peer"); // cut off: comes back anew
                    break;
                }
            break;
        }
        case 2: { // read some of what waits
            QByteArray out;
            core.take(peers[who], out, next() * 4);
            CheckPassedOn(out);
            break;
        }
        case 3: // leave, and come back
            core.removePeer(peers[who]);
            peers[who] = core.addPeer("peer");
            break;
        }
        for (const auto peer : peers)
            Check(core.queued(peer) <= limits.maxQueued, "a queue beyond its bound");
        Check(core.totalQueued() <= kPeers * limits.maxQueued, "the queues beyond their bound");
        Check(core.peerCount() == kPeers, "a peer lost");
    }
    for (const auto peer : peers) {
        QByteArray out;
        core.take(peer, out, 1 << 20);
        CheckPassedOn(out);
        core.removePeer(peer);
    }
    Check(core.totalQueued() == 0, "queued bytes of no peer");
    return 0;
}
