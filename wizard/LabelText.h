#pragma once
// Labels that show a value (a version, a bit rate, a result) under a name of
// their own: assistive technology must read the value, not only the name.

#include <QString>

class QLabel;

namespace wizard {

// Shows Text in Label. Its accessible name becomes "Caption: " and the first
// line of Text (Caption alone for an empty text), its description the text.
void ShowLabelText(QLabel* Label, const QString& Caption, const QString& Text);

} // namespace wizard
