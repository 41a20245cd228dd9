/*
 * Paints the wizard's steps panel from its settings object, one row per wizard page with the page
 * caption and the active page marked. The standard and indented styles draw small framed squares
 * with the caption beside them. The advanced style draws full-width rows and cuts an arrow-shaped
 * notch into the active row, coloured like the region to its right. Changes to the settings come
 * back through SettingsChanged, which can ask the wizard to relayout before repainting.
 */
#include "components/TorviWizardSteps.h"

#include "components/TorviWizard.h"
#include "components/TorviWizardPage.h"
#include "components/TorviWizardTitleSettings.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <climits>

namespace {

// QPainter draws text with its pen, so the font colour goes there.
void SetFont(QPainter& Canvas, const TorviFont& Font) {
    Canvas.setFont(Font.Font);
    Canvas.setPen(Font.Color);
}

// Draws Text word-wrapped inside Rect; what does not fit is clipped.
void DrawWrapped(QPainter& Canvas, const QRect& Rect, const QString& Text) {
    // Saved and restored so that the clip does not reach later drawing.
    Canvas.save();
    Canvas.setClipRect(Rect);
    Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text);
    Canvas.restore();
}

} // namespace

TorviWizardSteps::TorviWizardSteps(TorviWizard* AOwner)
    : QWidget(AOwner), FOwner(AOwner), FSettings(std::make_unique<TorviWizardStepsSettings>(this)) {
    setAccessibleName(QStringLiteral("Steps"));
    // Starts at the configured width and keeps the current height.
    resize(FSettings->Width(), height());
}

TorviWizardSteps::~TorviWizardSteps() = default;

void TorviWizardSteps::SettingsChanged(bool Relayout) {
    // Relayout runs with Repaint set and AllPages clear. update() runs in both cases, so a change
    // that needs no relayout still shows.
    if (Relayout && FOwner)
        FOwner->Relayout(true, false);
    update();
}

void TorviWizardSteps::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    if (FSettings->PaintStyle() == pspsAdvanced)
        PaintAdvanced(canvas);
    else
        PaintStandard(canvas);
}

void TorviWizardSteps::PaintBackgroundImage(QPainter& Canvas) const {
    const QPixmap& image = FSettings->BackgroundImage();
    if (image.isNull())
        return;
    // A copy gets the mask, so the stored image stays unchanged.
    QPixmap picture = image;
    // Pictures without alpha take their bottom-left pixel as the transparent
    // colour, as bitmaps on a coloured panel usually expect.
    if (!picture.hasAlphaChannel()) {
        const QImage im = picture.toImage();
        // For example, a picture whose bottom-left pixel is white gets every white pixel masked
        // out.
        const QColor key = im.pixelColor(0, im.height() - 1);
        picture.setMask(picture.createMaskFromColor(key, Qt::MaskInColor));
    }
    switch (FSettings->BackgroundImageStyle()) {
    case pbisStretch:
        Canvas.drawPixmap(rect(), picture);
        break;
    case pbisTop:
        Canvas.drawPixmap(0, 0, picture);
        break;
    case pbisBottom:
        // A picture taller than the panel starts above its top and is cut off there.
        Canvas.drawPixmap(0, height() - picture.height(), picture);
        break;
    }
}

// Draws a vertical line on the panel's right edge from FromY to the bottom; nothing is drawn when
// the border width is 0 or negative.
void TorviWizardSteps::PaintBottomBorder(QPainter& Canvas, int32_t FromY) const {
    const int32_t bw = FOwner->BorderWidth();
    if (bw <= 0)
        return;
    const QColor color = FOwner->BorderColor();
    const int32_t w = width();
    const int32_t h = height();
    if (FOwner->ButtonsBorder()) {
        Canvas.fillRect(QRect(w - bw, FromY, bw, h - FromY), color);
    } else {
        // Without a line on top of the buttons panel the border turns along
        // the bottom so that the steps stay framed.
        Canvas.fillRect(QRect(w - bw, FromY, bw, h - FromY), color);
        Canvas.fillRect(QRect(0, h - bw, w, bw), color);
    }
}

void TorviWizardSteps::PaintStandard(QPainter& Canvas) const {
    const TorviWizardStepsSettings& s = *FSettings;
    Canvas.fillRect(rect(), s.BackgroundColor());
    PaintBackgroundImage(Canvas);
    if (s.Border())
        PaintBottomBorder(Canvas, 0);

    // Each box has a 1-pixel frame in Color, then a 1-pixel gap in the background colour, then the
    // fill. Rows are 2×size apart.
    const int32_t size = s.Size();
    int32_t x = s.StartX();
    int32_t y = s.StartY();
    const int32_t count = FOwner->PageCount();
    for (int32_t i = 0; i < count; ++i) {
        const TorviWizardPage* page = FOwner->Page(i);
        const bool active = page == FOwner->ActivePage();
        Canvas.fillRect(QRect(x - 2, y - 2, size + 4, size + 4), s.Color());
        Canvas.fillRect(QRect(x - 1, y - 1, size + 2, size + 2), s.BackgroundColor());
        Canvas.fillRect(QRect(x, y, size, size), active ? s.ActiveColor() : s.DeactiveColor());
        SetFont(Canvas, active ? s.ActiveFont() : s.DeactiveFont());
        // The caption starts 5 pixels right of the box and 2 above it, is 4×size tall, and its
        // width is clamped at 0.
        Canvas.drawText(QRect(x + size + 5, y - 2, qMax(0, width() - (x + size + 5)), 4 * size),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, page->Caption());
        y += 2 * size;
        // In the indented style, x moves right by 2×size after the first row and back after the
        // next-to-last. With size 10, four pages and StartX 8, the rows sit at 8, 28, 28 and 8.
        // With two pages the first branch wins, so the second row stays indented.
        if (s.PaintStyle() == pspsIndented) {
            if (i == 0)
                x += 2 * size;
            else if (i == count - 2)
                x -= 2 * size;
        }
    }
}

void TorviWizardSteps::PaintAdvanced(QPainter& Canvas) const {
    const TorviWizardStepsSettings& s = *FSettings;
    const int32_t W = width();
    const int32_t H = height();
    const int32_t IH = s.ItemHeight();
    const int32_t IEH = s.ItemEffectHeight();
    const int32_t bw = FOwner->BorderWidth();
    const bool border = s.Border() && bw > 0;
    const QColor borderColor = FOwner->BorderColor();
    QPen borderPen(borderColor, bw);
    borderPen.setCapStyle(Qt::FlatCap);

    // With ParentBackground set, the panel takes the wizard's window colour.
    const QColor fill =
        s.ParentBackground() ? FOwner->palette().color(QPalette::Window) : s.BackgroundColor();
    Canvas.fillRect(rect(), fill);
    PaintBackgroundImage(Canvas);

    int32_t y = 0;
    const int32_t count = FOwner->PageCount();
    for (int32_t i = 0; i < count; ++i) {
        const TorviWizardPage* page = FOwner->Page(i);
        const bool active = page == FOwner->ActivePage();
        const int32_t y0 = y;
        const int32_t y1 = y + IH;
        // Inset 5 pixels on each side except the left. On the active row it also stops short of
        // the notch by half the effect height, or by half the row height when the two are equal.
        QRect caption(QPoint(s.StartX(), y0 + 5), QPoint(W - 5 - 1, y1 - 5 - 1));
        if (active)
            caption.setRight(W - 5 - (IEH != IH ? IEH / 2 : IH / 2) - 1);

        if (active) {
            // The notch shows the colour of what lies right of it: the title
            // bar beside the first row, the page beside the others.
            QColor notch;
            if (i == 0)
                notch = FOwner->Title().BackgroundColor();
            else if (FOwner->ActivePage())
                notch = FOwner->ActivePage()->Color();
            else
                notch = QGuiApplication::palette().color(QPalette::Button);
            Canvas.setPen(Qt::NoPen);
            // When the effect height equals the row height, the notch spans the whole row. With IH
            // 40, y0 0 and W 150, the active shape has its tip at (129, 20), and the notch
            // triangle (150,0)-(130,20)-(150,40) is painted over it.
            if (IEH == IH) {
                Canvas.setBrush(s.ActiveColor());
                Canvas.drawPolygon(
                    QPolygon({QPoint(0, y0), QPoint(W - 1, y0), QPoint(W - 1 - IH / 2, y0 + IH / 2),
                              QPoint(W - 1, y1), QPoint(0, y1)}));
                Canvas.setBrush(notch);
                Canvas.drawPolygon(
                    QPolygon({QPoint(W, y0), QPoint(W - IH / 2, y0 + IH / 2), QPoint(W, y1)}));
                if (border) {
                    Canvas.setPen(borderPen);
                    Canvas.setBrush(Qt::NoBrush);
                    Canvas.drawPolyline(
                        QPolygon({QPoint(W - 1, y0), QPoint(W - 1 - IH / 2, y0 + IH / 2),
                                  QPoint(W - 1, y1)}));
                }
            } else {
                // Otherwise the notch is IEH tall and centred on the row, and c is the gap above
                // it. With IH 40 and IEH 20, c is 10, top is y0+10, bottom is y1-10 and the tip is
                // at W-1-10.
                const int32_t c = (IH - IEH) / 2;
                const int32_t top = y0 + IH / 2 - IEH / 2;
                const int32_t bottom = y1 - (IH / 2 - IEH / 2);
                Canvas.setBrush(s.ActiveColor());
                Canvas.drawPolygon(QPolygon(
                    {QPoint(0, y0), QPoint(W - 1, y0), QPoint(W - 1, y0 + c),
                     QPoint(W - 1 - IEH / 2, y0 + c + IEH / 2),
                     QPoint(W - 1, y0 + c + 2 * (IEH / 2)), QPoint(W - 1, y1), QPoint(0, y1)}));
                Canvas.setBrush(notch);
                Canvas.drawPolygon(QPolygon(
                    {QPoint(W, top), QPoint(W - IEH / 2, y0 + IH / 2), QPoint(W, bottom)}));
                if (border) {
                    Canvas.setPen(borderPen);
                    Canvas.setBrush(Qt::NoBrush);
                    // The border runs down the right edge to the notch, along both sides of the
                    // notch, then on to the bottom of the row.
                    Canvas.drawLine(W - 1, y0, W - 1, top);
                    Canvas.drawLine(W - 1, bottom, W - 1, y1);
                    Canvas.drawPolyline(
                        QPolygon({QPoint(W - 1, top), QPoint(W - 1 - IEH / 2, y0 + IH / 2),
                                  QPoint(W - 1, bottom)}));
                }
            }
        } else if (border) {
            // Inactive rows get a straight strip bw wide on the right edge.
            Canvas.fillRect(QRect(W - bw, y0, bw, IH), borderColor);
        }

        const TorviFont& font = active ? s.ActiveFont() : s.DeactiveFont();
        SetFont(Canvas, font);
        const QFontMetrics fm(font.Font);
        const QString text = page->Caption();
        // Text strictly narrower than the rect is drawn on one line, centred vertically; otherwise
        // it is word-wrapped.
        if (fm.horizontalAdvance(text) < caption.width()) {
            Canvas.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        } else {
            // Measured with an effectively unbounded height, so the measurement itself does not
            // cut lines off.
            const int32_t h =
                fm.boundingRect(QRect(0, 0, caption.width(), INT_MAX / 2), Qt::TextWordWrap, text)
                    .height();
            // Centre the block on the row; lines beyond the row are clipped.
            const QRect block(caption.left(), y0 + IH / 2 - h / 2, caption.width(), h);
            DrawWrapped(Canvas, block.intersected(QRect(0, y0, W, IH)), text);
        }
        // Rows are IH apart from y 0, so StartY is not used in this style.
        y += IH;
    }

    // Below the last row, the right border continues to the bottom; if the rows fill the panel,
    // nothing more is drawn.
    if (border && y < H)
        PaintBottomBorder(Canvas, y);
}
