#pragma once
// A decoded value as text: the shortest decimal that reads back to the very
// same number, never rounded to fewer digits than the value has.

#include <QLocale>
#include <QString>

namespace live {

// With "." as the decimal separator and no grouping (files, the terminal).
QString ValueText(double value);
// In the given locale, without group separators (the window).
QString ValueText(double value, const QLocale& locale);

} // namespace live
