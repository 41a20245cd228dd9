#pragma once
// Writes one protocol record field by field, at the places the record table
// (protocol/MURIXRecords.h) gives them; zero beyond what was written.

#include "protocol/MURIXRecords.h"
#include "records/TransmitRecords.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace config {

class RecordWriter {
  public:
    RecordWriter(TMURIXRec& record, uint8_t service, MURIX_RECORD_FORM form)
        : m_record(record), m_layout(MURIX_RecordLayout(service)), m_form(form) {
        if (!m_layout)
            throw std::logic_error("no record layout for this service");
        m_record.fill(0);
        Number(0, service);
    }

    // A field the form lacks is left out.
    void Number(unsigned field, uint32_t value) {
        if (!MURIX_PutNumber(m_record.data(), m_record.size(), m_layout, m_form, field, value))
            throw std::logic_error("not a number field of this record");
    }
    // The low byte of each character, as many as the field takes.
    void Text(unsigned field, const QString& text) {
        std::vector<uint8_t> bytes(std::min<size_t>(static_cast<size_t>(text.size()), 256));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(text.at(static_cast<qsizetype>(i)).unicode() & 0xFF);
        if (!MURIX_PutText(m_record.data(), m_record.size(), m_layout, m_form, field, bytes.data(),
                           bytes.size()))
            throw std::logic_error("not a text field of this record");
    }

    int32_t Size() const { return static_cast<int32_t>(MURIX_RecordSize(m_layout, m_form)); }

  private:
    TMURIXRec& m_record;
    const MURIX_RECORD_LAYOUT* m_layout;
    MURIX_RECORD_FORM m_form;
};

} // namespace config
