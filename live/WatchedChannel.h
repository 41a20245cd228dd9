#pragma once
// One channel to watch: where its value travels (message, layout) and what
// it is called, as the module holds it.

#include "live/SignalCodec.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace live {

struct WatchedChannel {
    QString sNo;      // channel label, "1A" … "4"
    QString sName;    // signal name
    QString sUnit;    // configured unit, may be empty
    QString sMessage; // message name
    uint32_t nCanID = 0;
    bool fExtended = false;
    bool fRemote = false; // remote frames carry no data: never decoded
    int nPeriodMs = 0;    // 0: the module does not send the message cyclically
    SignalLayout layout;

    // "1A (Temperature1A)"
    QString Title() const;
};

using WatchedChannels = std::vector<WatchedChannel>;

} // namespace live
