#pragma once
// A 16-bit code typed as hexadecimal (bus timings: BTR0 in the high byte,
// BTR1 in the low byte): "1C", "001C", "0x001C" and "$001C" are all 0x001C.
// Anything else is refused, above all a value beyond 0xFFFF: "10014" is no
// code, never 0x0014.

#include <QStringView>

#include <cstdint>

namespace common {

enum class HexCodeError { None, NotHex, OutOfRange };

inline HexCodeError ParseHexCode16(QStringView text, uint16_t& code) {
    QStringView digits = text.trimmed();
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    else if (digits.startsWith(u'$'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return HexCodeError::NotHex;
    uint32_t value = 0;
    bool tooLarge = false;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return HexCodeError::NotHex;
        value = value << 4 | static_cast<uint32_t>(digit);
        tooLarge = tooLarge || value > 0xFFFF;
        value &= 0xFFFFF; // only whether it ever passed 0xFFFF counts from here
    }
    if (tooLarge)
        return HexCodeError::OutOfRange;
    code = static_cast<uint16_t>(value);
    return HexCodeError::None;
}

} // namespace common
