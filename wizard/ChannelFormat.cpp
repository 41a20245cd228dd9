#include "wizard/ChannelFormat.h"

#include "common/CheckedNarrow.h"
#include "common/LocaleNumber.h"
#include "common/WordUtils.h"

#include <cmath>

namespace wizard {

QString FormatCanId(int32_t Id, bool Extended) {
    return QStringLiteral("%1h").arg(
        QStringLiteral("%1")
            .arg(static_cast<uint32_t>(Id), Extended ? 8 : 3, 16, QLatin1Char('0'))
            .toUpper());
}

void HexSuffixToPrefix(QString& Text) {
    static const common::TCharSet delimiters = common::MakeCharSet(",");
    const int count = common::WordCount(Text, delimiters);
    for (int n = 1; n <= count; ++n) {
        QString word = common::ExtractWord(n, Text, delimiters);
        const qsizetype h = word.indexOf(QLatin1Char('h'));
        if (h < 0)
            continue;
        word = QLatin1Char('$') + word.left(h);
        Text = common::ReplaceWord(n, Text, word, delimiters);
    }
}

bool TryStrToInt(const QString& Text, int32_t& Value) {
    const QString t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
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
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return false;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return false;
        const uint32_t bits = static_cast<uint32_t>(magnitude);
        Value = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    Value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

int32_t NormalisePeriod(int32_t Value, int32_t OldValue) {
    int32_t n = Value;
    if (n < 0)
        n = 0;
    if (n == 9 && OldValue == 10)
        n = 0;
    if (n > 0 && n < 10)
        n = 10;
    if (n > 60000)
        n = 60000;
    return n;
}

QString FormatFloat(double Value, const QLocale& Locale) {
    QLocale locale = Locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'g', 15);
}

bool TryStrToFloat(const QString& Text, const QLocale& Locale, double& Value) {
    return common::ReadLocaleDouble(Text, Locale, Value);
}

QString OffsetRoundingHint(double Offset, const QLocale& Locale) {
    // Rounded as the transmission rounds it.
    const auto held = common::RoundToInt32(Offset);
    if (!held || static_cast<double>(*held) == Offset)
        return QString();
    return QStringLiteral("The module holds whole-number offsets: %1 becomes %2.")
        .arg(FormatFloat(Offset, Locale))
        .arg(*held);
}

} // namespace wizard
