/*
 * Paints the wizard's title bar: its background, an optional bottom line in the wizard's border
 * colour and width, and the active page's title and subtitle. Each text is cut to one line with an
 * ellipsis. The owned settings object calls SettingsChanged back; relayout requests go to the
 * owning wizard, and a repaint is always queued. paintEvent reads the owner without a null check.
 */
#include "components/TorviWizardTitle.h"

#include "components/TorviWizard.h"
#include "components/TorviWizardPage.h"

#include <QFontMetrics>
#include <QPainter>

TorviWizardTitle::TorviWizardTitle(TorviWizard* AOwner)
    : QWidget(AOwner), FOwner(AOwner), FSettings(std::make_unique<TorviWizardTitleSettings>(this)) {
}

TorviWizardTitle::~TorviWizardTitle() = default;

// The owner is checked here because Relayout needs it. update() runs for every change, whether or
// not a relayout was asked for.
void TorviWizardTitle::SettingsChanged(bool Relayout) {
    if (Relayout && FOwner)
        FOwner->Relayout(true, false);
    update();
}

namespace {

// An empty or inverted rectangle draws nothing. Otherwise the text is cut to the rectangle's width
// with a trailing ellipsis, so it never wraps or spills past the right edge.
void DrawElided(QPainter& Canvas, const QRect& Rect, const TorviFont& Font, const QString& Text) {
    if (Rect.width() <= 0 || Rect.height() <= 0)
        return;
    Canvas.setFont(Font.Font);
    Canvas.setPen(Font.Color);
    const QFontMetrics fm(Font.Font);
    Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    fm.elidedText(Text, Qt::ElideRight, Rect.width()));
}

} // namespace

void TorviWizardTitle::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    const TorviWizardTitleSettings& s = *FSettings;
    canvas.fillRect(rect(), s.BackgroundColor());
    const int32_t bw = FOwner->BorderWidth();
    // The line is drawn only when the flag is set and the width is positive. It covers the bottom
    // bw pixel rows across the full width.
    if (s.Border() && bw > 0)
        canvas.fillRect(QRect(0, height() - bw, width(), bw), FOwner->BorderColor());
    // Without an active page only the background and the line are painted.
    const TorviWizardPage* page = FOwner->ActivePage();
    if (!page)
        return;
    // Corners as right/bottom edges: (8, 6)-(right-2, 28) and
    // (15, 30)-(right-5, bottom-5).
    DrawElided(canvas, QRect(8, 6, width() - 2 - 8, 28 - 6), s.TitleFont(), page->Title());
    // With the default height of 51, the subtitle box is 51 - 5 - 30 = 16 pixels tall. At heights
    // of 35 or less it is empty and is skipped.
    DrawElided(canvas, QRect(15, 30, width() - 5 - 15, height() - 5 - 30), s.SubtitleFont(),
               page->SubTitle());
}
