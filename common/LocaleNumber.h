#pragma once
// Reading a typed decimal number: the user's decimal separator or ".", never
// a group separator. "0,125" in an English locale is no number rather than
// 125, and "0.125" in a German one is 0.125 rather than 125: a value meant
// as a fraction must not silently become a thousand times larger.

#include <QLocale>
#include <QString>
#include <cmath>

namespace common {

// False (Value unchanged) for a text that is no finite number this way.
inline bool ReadLocaleDouble(const QString& Text, const QLocale& Locale, double& Value) {
    const QString t = Text.trimmed();
    bool ok = false;
    QLocale user = Locale;
    user.setNumberOptions(user.numberOptions() | QLocale::RejectGroupSeparator);
    double v = user.toDouble(t, &ok);
    if (!ok) {
        QLocale point = QLocale::c();
        point.setNumberOptions(point.numberOptions() | QLocale::RejectGroupSeparator);
        v = point.toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

} // namespace common
