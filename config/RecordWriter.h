#pragma once
// Writes the fields of one protocol record: big-endian numbers and
// fixed-width 8-bit texts, zero beyond what was written.

#include "records/TransmitRecords.h"

#include <QString>
#include <cstdint>

namespace config {

class RecordWriter {
  public:
    explicit RecordWriter(TMURIXRec& record) : m_record(record) { m_record.fill(0); }

    void Byte(uint8_t value) { Put(value); }
    void Word(uint16_t value) {
        Put(static_cast<uint8_t>(value >> 8));
        Put(static_cast<uint8_t>(value));
    }
    void DWord(uint32_t value) {
        Word(static_cast<uint16_t>(value >> 16));
        Word(static_cast<uint16_t>(value));
    }
    // The low byte of each of the first maxChars characters, then zeros up
    // to fieldSize bytes.
    void Text(const QString& text, int fieldSize, int maxChars) {
        const int count = std::min<int>(maxChars, static_cast<int>(text.size()));
        for (int i = 0; i < fieldSize; ++i)
            Put(i < count ? static_cast<uint8_t>(text.at(i).unicode() & 0xFF) : 0);
    }

    int32_t Size() const { return m_size; }

  private:
    void Put(uint8_t value) {
        m_record.at(static_cast<size_t>(m_size)) = value;
        ++m_size;
    }

    TMURIXRec& m_record;
    int32_t m_size = 0;
};

} // namespace config
