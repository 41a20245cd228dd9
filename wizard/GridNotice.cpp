/*
 * Shows the outcome of the last grid edit in a pale yellow bordered panel: an icon and a
 * word-wrapping, mouse-selectable text. Show picks an error or information icon, sets the
 * accessible names and hides the panel while there is no text; a shown text is also raised as an
 * accessibility alert.
 */
#include "wizard/GridNotice.h"

#include "wizard/LabelText.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

TGridNotice::TGridNotice(QWidget* Parent)
    : TorviPanel(Parent), m_imgKind(new QLabel(this)), m_lbText(new QLabel(this)) {
    SetViewStyle(vsXP);
    SetBevelOuter(bvNone);
    SetBorderStyle(bsSingle);
    SetBorderWidth(3);
    SetColor(QColor(255, 251, 214));
    m_lbText->setWordWrap(true);
    m_lbText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(m_imgKind, 0, Qt::AlignVCenter);
    row->addWidget(m_lbText, 1);
    // Starts hidden; only Show with a non-empty text makes it visible.
    hide();
}

void TGridNotice::Show(const QString& Text, bool Refused) {
    // An empty text never counts as refused, so Refused() stays false while the panel is hidden.
    m_fRefused = Refused && !Text.isEmpty();
    const QStyle::StandardPixmap picture =
        m_fRefused ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
    m_imgKind->setPixmap(style()->standardIcon(picture).pixmap(24, 24));
    wizard::ShowLabelText(m_lbText, m_fRefused ? QStringLiteral("Refused") : QStringLiteral("Note"),
                          Text);
    setAccessibleName(m_fRefused ? QStringLiteral("Refused value") : QStringLiteral("Note"));
    setVisible(!Text.isEmpty());
    // Read out at once: the user's eyes are on the cell, not on this line.
    if (!Text.isEmpty() && isVisible()) {
        QAccessibleEvent event(m_lbText, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}
