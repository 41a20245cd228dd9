/*
 * Holds the fields of one module found by detection, keeping its numbers as int32 and exposing
 * them as text. ModulNO shows in decimal, TargetID as "0x" plus at least four hex digits, and
 * NodeTyp as "$" plus at least two. Each setter parses with TextToIntDef0, which accepts both hex
 * marks, so a shown text reads back as the same number. Index asks the owning list for the node's
 * position.
 */
#include "records/DetectNode.h"

#include <limits>

namespace records {

// The sign is stripped before the hex mark, so "-$10" gives -16. A second sign after the mark, as
// in "$-10", gives 0.
int32_t TextToIntDef0(const QString& Text) {
    QString digits = Text;
    bool negative = false;
    if (digits.startsWith('-') || digits.startsWith('+')) {
        negative = digits.startsWith('-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith('$')) {
        base = 16;
        digits.remove(0, 1);
    } else if (digits.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    if (digits.isEmpty() || digits.startsWith('+') || digits.startsWith('-'))
        return 0;
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, base);
    if (!ok)
        return 0;
    const qlonglong signedValue = negative ? -value : value;
    // Hex texts cover the full 32-bit pattern, as "0xFFFFFFFF" reads back -1.
    if (base == 16 && !negative && signedValue <= 0xFFFFFFFFLL)
        return static_cast<int32_t>(static_cast<uint32_t>(signedValue));
    // Decimal and negative values outside the int32 range give 0. So "4294967295" gives 0, while
    // "0xFFFFFFFF" gives -1.
    if (signedValue < std::numeric_limits<int32_t>::min() ||
        signedValue > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(signedValue);
}

} // namespace records

QString TDetectNode::ModulNO() const {
    return QString::number(m_nModulNO);
}

void TDetectNode::SetModulNO(const QString& Value) {
    if (!Value.isEmpty())
        m_nModulNO = records::TextToIntDef0(Value);
}

QString TDetectNode::TargetID() const {
    // The default -1 shows as "0xFFFFFFFF", because the precision only sets the minimum number of
    // digits.
    return QString::asprintf("0x%.4X", static_cast<uint32_t>(m_nTargetID));
}

void TDetectNode::SetTargetID(const QString& Value) {
    if (!Value.isEmpty())
        m_nTargetID = records::TextToIntDef0(Value);
}

QString TDetectNode::NodeTyp() const {
    return QString::asprintf("$%.2X", static_cast<uint32_t>(m_nNodeTyp));
}

void TDetectNode::SetNodeTyp(const QString& Value) {
    if (!Value.isEmpty())
        m_nNodeTyp = records::TextToIntDef0(Value);
}

int32_t TDetectNode::Index() const {
    // The first position and "not listed or no parent" both come back as 0.
    const int32_t index = m_pParent ? m_pParent->NodeIndex(this) : -1;
    return index < 0 ? 0 : index;
}
