/*
 * Paints a panel from the outside in: an optional single border, an outer bevel, a gap in the
 * panel colour, an inner bevel, then the background and a caption centred vertically. The contents
 * margins always equal the total width of those rings. Setters that change a ring's width go
 * through Recreate, which resets the margins and repaints. Setters that change only colours or the
 * background just call update. BorderInset must shrink by the same amount that PaintBorder takes
 * off the rectangle, or the margins and the drawing drift apart.
 */
#include "components/TorviPanel.h"

#include "components/GradientRect.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionTabWidgetFrame>
#include <qdrawutil.h>

namespace {

// Top/left lines in Top, bottom/right lines in Bottom, Width times inwards.
void Frame3D(QPainter& Canvas, QRect& Rect, const QColor& Top, const QColor& Bottom,
             int32_t Width) {
    // Each pass draws one ring and shrinks Rect by a pixel per side, so the caller's rect ends up
    // inside the frame. The loop stops early once the rect collapses: Width 3 on a 4-pixel-high
    // rect draws two rings and leaves a rect 0 high.
    for (int32_t i = 0; i < Width && Rect.width() > 0 && Rect.height() > 0; ++i) {
        Canvas.fillRect(QRect(Rect.left(), Rect.top(), Rect.width(), 1), Top);
        Canvas.fillRect(QRect(Rect.left(), Rect.top(), 1, Rect.height()), Top);
        // Right and bottom are drawn after top and left, so Bottom wins at the top-right and
        // bottom-left corner pixels.
        Canvas.fillRect(QRect(Rect.right(), Rect.top(), 1, Rect.height()), Bottom);
        Canvas.fillRect(QRect(Rect.left(), Rect.bottom(), Rect.width(), 1), Bottom);
        Rect.adjust(1, 1, -1, -1);
    }
}

} // namespace

TorviPanel::TorviPanel(QWidget* Parent) : QWidget(Parent) {
    m_clColor = palette().color(QPalette::Window);
    m_clBorderColor = palette().color(QPalette::Dark);
    m_clGradient = palette().color(QPalette::Base);
    if (Parent)
        m_clParentColor = Parent->palette().color(QPalette::Window);
    // Sets the margins for the defaults at once: a raised outer bevel of width 1 and no border
    // give an inset of 1.
    Recreate();
}

// Returns exactly what PaintBorder removes: 0 without a single border, 1 for the flat frame, 0 or
// 1 for the themed frame, and 2 for the toolkit's panel.
int32_t TorviPanel::BorderInset() const {
    if (m_BorderStyle != bsSingle)
        return 0;
    if (m_ViewStyle == vsNET)
        return 1;
    if (m_ViewStyle == vsXP)
        return m_BackgroundMode == bmThemed ? 0 : 1;
    return 2;
}

int32_t TorviPanel::ContentInset() const {
    // Any bevel other than bvNone adds its width. For example, a standard single border, border
    // width 2, and outer and inner bevels of width 1 give 2 + 2 + 1 + 1 = 6.
    int32_t inset = BorderInset() + m_nBorderWidth;
    if (m_BevelOuter != bvNone)
        inset += m_nBevelWidth;
    if (m_BevelInner != bvNone)
        inset += m_nBevelWidth;
    return inset;
}

QRect TorviPanel::BackgroundRect() const {
    const int32_t inset = ContentInset();
    // The same inset is taken on every side, so a panel narrower than twice the inset yields a
    // rect with negative size.
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TorviPanel::Recreate() {
    const int32_t inset = ContentInset();
    // The margins keep a layout placed in the panel clear of the border and bevels.
    setContentsMargins(inset, inset, inset, inset);
    update();
}

void TorviPanel::SetCaption(const QString& Value) {
    if (Value == m_strCaption)
        return;
    m_strCaption = Value;
    // Every '&' is removed, so a mnemonic marker such as "&Save" is read as "Save" and "&&" leaves
    // no ampersand at all.
    setAccessibleName(QString(Value).remove(QLatin1Char('&')));
    update();
}

void TorviPanel::SetAlignment(TAlignment Value) {
    if (Value == m_Alignment)
        return;
    m_Alignment = Value;
    update();
}

void TorviPanel::SetColor(const QColor& Value) {
    if (Value == m_clColor)
        return;
    m_clColor = Value;
    // The palette's Window role is kept equal to the colour, because the themed branch of
    // PaintBackground fills with the palette colour, not with m_clColor.
    QPalette p = palette();
    p.setColor(QPalette::Window, Value);
    setPalette(p);
    update();
}

void TorviPanel::SetParentBackground(bool Value) {
    if (Value == m_bParentBackground)
        return;
    m_bParentBackground = Value;
    update();
}

void TorviPanel::SetBevelOuter(TBevelCut Value) {
    if (Value == m_BevelOuter)
        return;
    m_BevelOuter = Value;
    Recreate();
}

void TorviPanel::SetBevelInner(TBevelCut Value) {
    if (Value == m_BevelInner)
        return;
    m_BevelInner = Value;
    Recreate();
}

void TorviPanel::SetBevelWidth(int32_t Value) {
    // Widths below 1 are refused, so a bevel that is switched on always draws. The border width
    // below accepts 0 for no gap.
    if (Value == m_nBevelWidth || Value < 1)
        return;
    m_nBevelWidth = Value;
    Recreate();
}

void TorviPanel::SetBorderWidth(int32_t Value) {
    if (Value == m_nBorderWidth || Value < 0)
        return;
    m_nBorderWidth = Value;
    Recreate();
}

void TorviPanel::SetBorderStyle(TBorderStyle Value) {
    if (Value == m_BorderStyle)
        return;
    m_BorderStyle = Value;
    Recreate();
}

void TorviPanel::SetViewStyle(TorviViewStyle Value) {
    if (Value == m_ViewStyle)
        return;
    m_ViewStyle = Value;
    Recreate();
}

void TorviPanel::SetBorderColor(const QColor& Value) {
    if (Value == m_clBorderColor)
        return;
    m_clBorderColor = Value;
    // Only the non-standard view styles are repainted here; the standard border is drawn from the
    // palette.
    if (m_ViewStyle != vsStandard)
        update();
}

void TorviPanel::SetBackgroundMode(TBackgroundMode Value) {
    if (Value == m_BackgroundMode)
        return;
    m_BackgroundMode = Value;
    Recreate();
}

void TorviPanel::SetColorGradient(const QColor& Value) {
    if (Value == m_clGradient)
        return;
    m_clGradient = Value;
    // The gradient settings are stored in every mode but repaint only while the gradient
    // background is in use.
    if (m_BackgroundMode == bmGradient)
        update();
}

void TorviPanel::SetGradientOrientation(TGradientOrientation Value) {
    if (Value == m_GradientOrientation)
        return;
    m_GradientOrientation = Value;
    if (m_BackgroundMode == bmGradient)
        update();
}

void TorviPanel::SetGradientType(TGradientType Value) {
    if (Value == m_GradientType)
        return;
    m_GradientType = Value;
    if (m_BackgroundMode == bmGradient)
        update();
}

void TorviPanel::SetBitmap(const QPixmap& Value) {
    // Pixmaps are not compared, so every call stores the value and, in bitmap mode, repaints.
    m_bitmap = Value;
    if (m_BackgroundMode == bmBitmap)
        update();
}

void TorviPanel::SetBitmapAlignment(TBitmapAlignment Value) {
    if (Value == m_BitmapAlignment)
        return;
    m_BitmapAlignment = Value;
    if (m_BackgroundMode == bmBitmap)
        update();
}

// Rect is shrunk by exactly what was drawn, which is the value BorderInset reports.
void TorviPanel::PaintBorder(QPainter& Canvas, QRect& Rect) const {
    if (m_BorderStyle != bsSingle)
        return;
    if (m_ViewStyle == vsNET) {
        Frame3D(Canvas, Rect, m_clBorderColor, m_clBorderColor, 1);
    } else if (m_ViewStyle == vsXP) {
        if (m_BackgroundMode == bmThemed)
            return; // the themed pane brings its own border
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = Rect;
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        frame.frameShape = QFrame::StyledPanel;
        // Sunken state plus StyledPanel asks the style for its recessed one-pixel frame, hence the
        // 1-pixel shrink below.
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &Canvas, this);
        Rect.adjust(1, 1, -1, -1);
    } else {
        // qDrawWinPanel with sunken = true draws a two-pixel panel, so the rect loses 2 per side.
        qDrawWinPanel(&Canvas, Rect, palette(), true);
        Rect.adjust(2, 2, -2, -2);
    }
}

void TorviPanel::PaintBackground(QPainter& Canvas, const QRect& Rect) const {
    // With a parent background, nothing is filled and whatever lies beneath the widget shows
    // through.
    if (m_bParentBackground)
        return;
    switch (m_BackgroundMode) {
    case bmThemed:
        // Themed mode differs only under the XP view; with other view styles it breaks out to the
        // plain colour fill at the end.
        if (m_ViewStyle == vsXP) {
            if (m_BorderStyle == bsSingle) {
                QStyleOptionTabWidgetFrame pane;
                pane.initFrom(this);
                pane.rect = Rect;
                pane.lineWidth = 1;
                // The area is filled in the palette's Window colour first, so the tab-widget pane
                // frame is drawn over a solid ground.
                Canvas.fillRect(Rect, palette().color(QPalette::Window));
                style()->drawPrimitive(QStyle::PE_FrameTabWidget, &pane, &Canvas, this);
            } else {
                Canvas.fillRect(Rect, palette().color(QPalette::Window));
            }
            return;
        }
        break;
    case bmGradient:
        components::GradientRect(Canvas, Rect, m_clColor, m_clGradient,
                                 m_GradientOrientation == goHorizontal, m_GradientType);
        return;
    case bmBitmap:
        switch (m_BitmapAlignment) {
        // With no pixmap, Tile falls back to the colour fill while Stretch leaves the area
        // unpainted; Center breaks out to the plain colour fill.
        case baTile:
            if (m_bitmap.isNull())
                Canvas.fillRect(Rect, m_clColor);
            else
                Canvas.drawTiledPixmap(Rect, m_bitmap);
            return;
        case baStretch:
            if (!m_bitmap.isNull())
                Canvas.drawPixmap(Rect, m_bitmap);
            return;
        case baCenter:
            break;
        }
        break;
    case bmStandard:
        break;
    }
    // Reached by bmStandard, by themed mode outside the XP view, and by centred bitmaps.
    Canvas.fillRect(Rect, m_clColor);
}

void TorviPanel::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    // r shrinks ring by ring in the same order ContentInset adds them, so the background lands
    // exactly on BackgroundRect.
    QRect r = rect();
    PaintBorder(canvas, r);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    if (m_BevelOuter != bvNone) {
        // Lowered puts dark on top and left; raised and bvSpace both get light on top and left.
        const bool lowered = m_BevelOuter == bvLowered;
        Frame3D(canvas, r, lowered ? dark : light, lowered ? light : dark, m_nBevelWidth);
    }
    // With a parent background the gap is not painted, but r still shrinks so the inner bevel
    // stays in the same place.
    if (!m_bParentBackground)
        Frame3D(canvas, r, m_clColor, m_clColor, m_nBorderWidth);
    else
        r.adjust(m_nBorderWidth, m_nBorderWidth, -m_nBorderWidth, -m_nBorderWidth);
    if (m_BevelInner != bvNone) {
        const bool lowered = m_BevelInner == bvLowered;
        Frame3D(canvas, r, lowered ? dark : light, lowered ? light : dark, m_nBevelWidth);
    }
    PaintBackground(canvas, r);

    if (m_strCaption.isEmpty())
        return;
    const QFontMetrics fm(font());
    const int32_t h = fm.height();
    // The band is one line of the font high and centred in the remaining rect: r height 100 with h
    // 16 puts its top at r.top() + 42.
    const QRect band(r.left(), r.top() + (r.height() - h) / 2, r.width(), h);
    // taCenter, and any value not matched below, centres the text.
    Qt::Alignment align = Qt::AlignHCenter;
    if (m_Alignment == taLeftJustify)
        align = Qt::AlignLeft;
    else if (m_Alignment == taRightJustify)
        align = Qt::AlignRight;
    canvas.setFont(font());
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.drawText(band,
                    align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs |
                        Qt::TextShowMnemonic,
                    m_strCaption);
}

void TorviPanel::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // The parent's Window colour is read again whenever the widget is moved to another parent.
    if (Event->type() == QEvent::ParentChange && parentWidget())
        m_clParentColor = parentWidget()->palette().color(QPalette::Window);
}
