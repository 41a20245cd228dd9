#pragma once
// The enabled channels of a configuration, with scale and offset as the
// module applies them after a transmission.

#include "live/WatchedChannel.h"

class TSymbolsObject;

namespace live {

// Every enabled variable of the configuration's symbols, in symbol order.
// Motorola start bits are taken back from the stored (mirrored) form; the
// scale is rounded to 1/65536 and the offset to an integer (halves to even),
// as the records carry them.
WatchedChannels ChannelsOf(const TSymbolsObject& symbols);

// Number of decimals that show a value of the given scale without noise.
int DecimalsFor(double scale);

} // namespace live
