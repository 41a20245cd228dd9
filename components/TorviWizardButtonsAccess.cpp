/*
 * Paints the wizard's buttons panel: a top border in the wizard's border colour and width when
 * ButtonsBorder is set, then the footer text in the free space left of the visible buttons.
 */
#include "components/TorviWizardButtonsAccess.h"

#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"

#include <QFontMetrics>
#include <QPainter>

TorviWizardButtonsAccess::TorviWizardButtonsAccess(TorviWizard* AOwner)
    : QWidget(AOwner), FOwner(AOwner) {
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Navigation"));
}

// Finds the smallest x among the buttons that are not hidden. For example, width 500 with visible
// buttons at x 250 and 330 gives right 242, so the rect spans x 8 to 241.
QRect TorviWizardButtonsAccess::FooterTextRect() const {
    int32_t right = width() - 8;
    bool any = false;
    int32_t leftmost = 0;
    for (int k = 0; k < kTorviWizardButtonCount; ++k) {
        const QWidget* b = FOwner->Button(static_cast<TorviWizardButtonKind>(k)).Control();
        if (b && !b->isHidden() && (!any || b->x() < leftmost)) {
            leftmost = b->x();
            any = true;
        }
    }
    if (any)
        right = leftmost - 8;
    return QRect(QPoint(8, 8), QPoint(right - 1, height() - 8 - 1));
}

void TorviWizardButtonsAccess::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    const int32_t bw = FOwner->BorderWidth();
    if (FOwner->ButtonsBorder() && bw > 0)
        canvas.fillRect(QRect(0, 0, width(), bw), FOwner->BorderColor());
    const QString text = FOwner->ButtonsText();
    const QRect r = FooterTextRect();
    // When buttons start at x 16 or less, the rect has no width and no text is drawn.
    if (text.isEmpty() || r.width() <= 0)
        return;
    canvas.setFont(FOwner->font());
    canvas.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(FOwner->font());
    // Text that is too wide is kept on one line and cut with an ellipsis on the right.
    canvas.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    fm.elidedText(text, Qt::ElideRight, r.width()));
}
