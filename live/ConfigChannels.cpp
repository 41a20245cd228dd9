/*
 * Builds the watched-channel list from a configuration by walking its symbols and, within each,
 * its enabled variables, copying identity and message fields and deriving each channel's period,
 * bit layout, scale and offset; it also picks a display precision for a scale.
 */
#include "live/ConfigChannels.h"

#include "common/MotorolaBits.h"
#include "config/SymbolsObject.h"

#include <algorithm>
#include <cmath>

namespace live {

QString WatchedChannel::Title() const {
    return QString("%1 (%2)").arg(sNo, sName);
}

WatchedChannels ChannelsOf(const TSymbolsObject& symbols) {
    WatchedChannels channels;
    // Only the first MaxSyms symbols count, never more than the list holds; a negative MaxSyms
    // counts as zero and yields no channels.
    const size_t symbolCount =
        std::min(symbols.Symbols().size(), static_cast<size_t>(std::max(symbols.MaxSyms(), 0)));
    for (size_t i = 0; i < symbolCount; ++i) {
        const TMURIXSymbol& symbol = *symbols.Symbols()[i];
        for (const auto& variable : symbol.pVars) {
            if (!variable->fEnabled)
                continue;
            WatchedChannel c;
            c.sNo = variable->sNo;
            c.sName = variable->sName;
            c.sUnit = variable->sUnit;
            c.sMessage = symbol.sName;
            c.nCanID = static_cast<uint32_t>(symbol.nCanID);
            c.fExtended = symbol.fExtended;
            c.fRemote = symbol.fRTR;
            // Sensors (bIsSensor == 1) use nPeriod and others nTimeout; a negative value becomes
            // 0.
            c.nPeriodMs = std::max(symbol.bIsSensor == 1 ? symbol.nPeriod : symbol.nTimeout, 0);
            const int32_t start = variable->nStart;
            c.layout.fMotorola = variable->nDataFormat == 1;
            c.layout.nBitPos = c.layout.fMotorola ? common::MirrorMotorolaStart(start) : start;
            c.layout.nLength = variable->nLength;
            c.layout.fSigned = variable->nDataType == 1;
            c.layout.dScale = std::nearbyint(variable->dScale * 65536.0) / 65536.0;
            c.layout.dOffset = std::nearbyint(variable->dOffset);
            channels.push_back(c);
        }
    }
    return channels;
}

int DecimalsFor(double scale) {
    const double step = std::fabs(scale);
    if (step == 0.0 || step >= 1.0)
        return 0;
    // Example: scale 0.05 gives -log10 = 1.30, so 2 decimals; the 1e-9 keeps a result a hair above
    // a whole number, as for 0.1, from rounding up one too many; capped at 6.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

} // namespace live
