#pragma once
// What the channel grids let the user change, taken at a moment, to tell
// whether the configuration changed since it was last opened or saved.

#include "records/SymbolRecords.h"

#include <QByteArray>

namespace wizard {

// Identifier, 29-bit flag, cycle time and RTR of every message; enable flag,
// data type, byte order, scale and offset of every signal. Equal snapshots
// mean equal settings.
QByteArray ChannelSnapshot(const TMURIXSymbols& Symbols);

} // namespace wizard
