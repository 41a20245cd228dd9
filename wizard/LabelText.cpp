/*
 * Sets a label's text and gives assistive technology the caption with the text's first line as its
 * name and the whole text as its description.
 */
#include "wizard/LabelText.h"

#include <QLabel>

namespace wizard {

void ShowLabelText(QLabel* Label, const QString& Caption, const QString& Text) {
    Label->setText(Text);
    const QString first = Text.section(QLatin1Char('\n'), 0, 0).trimmed();
    Label->setAccessibleName(first.isEmpty() ? Caption : Caption + QStringLiteral(": ") + first);
    Label->setAccessibleDescription(Text);
}

} // namespace wizard
