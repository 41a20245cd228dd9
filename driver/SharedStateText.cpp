// The text form of the shared state: one line per record, fields separated
// by spaces, the free-text name last. Lines that don't parse are dropped.
#include "SharedState.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace driver {

// Writes a header line, then the net, client and hw records in that order. The name goes last on
// each line because parse reads it as the rest of the line, so spaces in it survive.
std::string SharedState::serialize() const {
    std::ostringstream out;
    out << "kelda2-state 1\n";
    for (const auto& n : nets)
        out << "net " << n.family << ' ' << int(n.slot) << ' ' << int(n.hw) << ' ' << n.btr << ' '
            << n.creator.pid << ' ' << n.creator.start << ' ' << n.name << '\n';
    for (const auto& c : clients) {
        out << "client " << c.family << ' ' << int(c.handle) << ' ' << c.hwnd << ' ' << c.owner.pid
            << ' ' << c.owner.start << ' ';
        // An empty list is written as '-' so the field is never missing. parse's atoi turns '-'
        // into 0, which the slot range then drops.
        if (c.nets.empty())
            out << '-';
        for (size_t i = 0; i < c.nets.size(); ++i)
            out << (i ? "," : "") << int(c.nets[i]);
        out << ' ' << c.name << '\n';
    }
    for (const auto& h : hardware)
        // The 0 stands where the "brought up" mark was kept per user.
        out << "hw " << h.family << ' ' << int(h.handle) << " 0 " << h.key << ' ' << h.ifindex
            << '\n';
    return out.str();
}

// Each line is sorted by its first word, so the header line and unknown kinds match no branch and
// are passed over. Lines that fail to read or fall out of range are skipped without any error.
SharedState SharedState::parse(const std::string& text) {
    SharedState s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "net") {
            NetRecord n;
            int slot = 0, hw = 0;
            unsigned btr = 0;
            if (!(f >> n.family >> slot >> hw >> btr >> n.creator.pid >> n.creator.start))
                continue;
            // Skips the one space before the name; getline then keeps the rest of the line, spaces
            // included.
            f.get();
            std::getline(f, n.name);
            // The range is checked on the ints before the uint8_t casts, so a slot of 300 is
            // dropped rather than wrapped to 44.
            if (slot < 1 || slot > 32 || hw < 1 || hw > kMaxHardwareHandle)
                continue;
            n.slot = static_cast<uint8_t>(slot);
            n.hw = static_cast<uint8_t>(hw);
            n.btr = static_cast<uint16_t>(btr);
            s.nets.push_back(n);
        } else if (kind == "client") {
            ClientRecord c;
            int handle = 0;
            std::string netList;
            if (!(f >> c.family >> handle >> c.hwnd >> c.owner.pid >> c.owner.start >> netList))
                continue;
            f.get();
            std::getline(f, c.name);
            if (handle < 1 || handle > 254)
                continue;
            c.handle = static_cast<uint8_t>(handle);
            std::istringstream nl(netList);
            std::string item;
            while (std::getline(nl, item, ',')) {
                const int slot = std::atoi(item.c_str());
                if (slot >= 1 && slot <= 32)
                    c.nets.push_back(static_cast<uint8_t>(slot));
            }
            s.clients.push_back(c);
        } else if (kind == "hw") {
            HardwareRecord h;
            int handle = 0, up = 0;
            // A hw line is also dropped when hardwareNamed already finds its family and key, or
            // when its handle is already taken in that family, so the first of two such lines
            // wins. The up field is read and then ignored.
            if (!(f >> h.family >> handle >> up >> h.key) || handle < 1 ||
                handle > kMaxHardwareHandle || s.hardwareNamed(h.family, h.key) ||
                std::any_of(s.hardware.begin(), s.hardware.end(), [&](const HardwareRecord& o) {
                    return o.family == h.family && o.handle == handle;
                }))
                continue;
            h.handle = static_cast<uint8_t>(handle);
            // The interface index is optional at the end of the line; a line without one gets 0.
            if (!(f >> h.ifindex))
                h.ifindex = 0;
            s.hardware.push_back(h);
        }
    }
    return s;
}

} // namespace driver
