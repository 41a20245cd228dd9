#pragma once
// Decodes one configuration record as a module receives it. The long form
// (element ids, DLC, 32-bit CAN ids) is what modules of protocol 2.0 and
// later take; in the short form a 29-bit CAN id shows as a record two bytes
// longer.

#include "sim/ModuleConfiguration.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace sim {

enum class RecordKind {
    ClearConfiguration,
    EndConfiguration,
    Header,
    Symbol,
    Variable,
    DefaultValue,
    FuncBlock
};

struct DecodedRecord {
    bool ok = false;
    QString error; // why the record was rejected
    RecordKind kind = RecordKind::Header;
};

// Appends what the record describes to config. A record that does not decode
// leaves config untouched.
DecodedRecord DecodeRecord(const uint8_t* data, size_t size, bool longForm,
                           ModuleConfiguration& config);

QString RecordKindName(RecordKind kind);

} // namespace sim
