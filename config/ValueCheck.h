#pragma once
// Whether the values of a configuration fit the record fields that carry
// them to a module. A value that does not fit is refused with a text that
// names the channel and the field, before anything is sent: a record field
// that kept only the low bits would write a different value into the module.

#include "records/SymbolRecords.h"

#include <QString>
#include <QStringList>

class TSymbolsObject;

namespace config {

// The message's own values (identifier, cycle time, data length); Channel
// names the grid row the message is seen in. Empty when they fit.
QString CheckSymbolValues(const TMURIXSymbol& Symbol, const TMURIXVariable* Channel = nullptr);

// One signal's values (start bit, length, data type and format, scale,
// offset). Empty when they fit.
QString CheckVariableValues(const TMURIXVariable& Variable);

// Every problem of the configuration's messages and signals, in record order.
QStringList CheckConfigurationValues(const TSymbolsObject& Config);

} // namespace config
