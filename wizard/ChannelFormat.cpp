/*
 * Converts between the channel grids' cell texts and numbers. CAN identifiers are printed and read
 * as hex, and integers are read as decimal or hex, with hex wrapping to 32 bits. Cycle times are
 * checked and stepped within 0 or kMinPeriod..kMaxPeriod, and floats are formatted and read in a
 * given locale. The functions keep no state; the table model and the grid's editors call them both
 * to show values and to read back what the user typed.
 */
#include "wizard/ChannelFormat.h"

#include "common/CheckedNarrow.h"
#include "common/LocaleNumber.h"

#include <algorithm>
#include <cmath>

namespace wizard {

QString FormatCanId(int32_t Id, bool Extended) {
    // The width is a minimum, so longer values are never cut. For example, 0x123 standard gives
    // "123h", 0x7FF extended gives "000007FFh", and -1 cast to uint32_t gives "FFFFFFFFh".
    return QStringLiteral("%1h").arg(
        QStringLiteral("%1")
            .arg(static_cast<uint32_t>(Id), Extended ? 8 : 3, 16, QLatin1Char('0'))
            .toUpper());
}

bool TryReadCanId(const QString& Text, uint32_t& Value) {
    QString t = Text.trimmed();
    if (t.startsWith(QLatin1Char('$')))
        t.remove(0, 1);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.remove(0, 2);
    else if (t.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
        t = t.chopped(1).trimmed();
    // At most 8 hex digits keeps the value within 32 bits. The character loop then makes sure that
    // only bare hex digits reach toUInt: no sign, no inner blank and no second prefix such as
    // "0x0x1".
    if (t.isEmpty() || t.size() > 8)
        return false;
    for (QChar c : t)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok)
        return false;
    Value = value;
    return true;
}

bool TryStrToInt(const QString& Text, int32_t& Value) {
    const QString t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // Only one leading sign is read. It applies to both decimal and hex, so "-$10" gives -16.
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
               (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    const QString digits = t.mid(i);
    if (digits.isEmpty())
        return false;
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    // A sign after the one read above, as in "--5" or "-+5", is refused here.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return false;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return false;
        const uint32_t bits = static_cast<uint32_t>(magnitude);
        // Hex takes the full 32 bits and negates in unsigned arithmetic: "$FFFFFFFF" gives -1, and
        // "-$1" gives 0xFFFFFFFF, which is also -1.
        Value = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // Decimal allows one more on the negative side, so "-2147483648" is accepted while
    // "2147483648" is refused; negating through int64_t keeps that edge from overflowing.
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    Value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

bool IsValidPeriod(int32_t Value) {
    return Value == 0 || (Value >= kMinPeriod && Value <= kMaxPeriod);
}

int32_t SteppedPeriod(int32_t Value, int32_t Steps) {
    int64_t stepped = static_cast<int64_t>(Value) + Steps;
    // From 0, the first step up lands on kMinPeriod: +1 gives 10 and +3 gives 12. Down from 10 by
    // 1 gives 9, which falls back to 0, and 60000 + 5 stays at 60000.
    if (Value == 0 && Steps > 0)
        stepped = kMinPeriod + Steps - 1;
    if (stepped < kMinPeriod)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(stepped, kMaxPeriod));
}

QString FormatFloat(double Value, const QLocale& Locale) {
    QLocale locale = Locale;
    // Without group separators the text reads back through TryStrToFloat. The 15 significant
    // digits show 0.1 as "0.1", and very large or small values switch to exponent form.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'g', 15);
}

bool TryStrToFloat(const QString& Text, const QLocale& Locale, double& Value) {
    return common::ReadLocaleDouble(Text, Locale, Value);
}

QString OffsetRoundingHint(double Offset, const QLocale& Locale) {
    // Rounded as the transmission rounds it.
    const auto held = common::RoundToInt32(Offset);
    // The result is empty when RoundToInt32 gives no value or the offset is already whole. For
    // example, -273.15 names -273.
    if (!held || static_cast<double>(*held) == Offset)
        return QString();
    return QStringLiteral("The module holds whole-number offsets: %1 would become %2. Type a "
                          "whole number.")
        .arg(FormatFloat(Offset, Locale))
        .arg(*held);
}

} // namespace wizard
