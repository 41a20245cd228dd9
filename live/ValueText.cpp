/*
 * Formats a double as its shortest exact decimal, either with a fixed "." or in a given locale.
 */
#include "live/ValueText.h"

namespace live {

QString ValueText(double value) {
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString ValueText(double value, const QLocale& locale) {
    QLocale plain = locale;
    // Only grouping is dropped; the locale's decimal separator stays.
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace live
