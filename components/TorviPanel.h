#pragma once
// A panel with bevels, an optional caption, a flat or themed border and a
// plain, themed, gradient or bitmap background. Its contents margins follow
// the border and bevels, so a layout inside it keeps clear of them.

#include "components/TorviStyles.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

class TorviPanel : public QWidget {
    Q_OBJECT

  public:
    explicit TorviPanel(QWidget* Parent = nullptr);

    // Text drawn in a band as high as a "W", centred vertically.
    QString Caption() const { return m_strCaption; }
    void SetCaption(const QString& Value);
    TAlignment Alignment() const { return m_Alignment; }
    void SetAlignment(TAlignment Value);
    QColor Color() const { return m_clColor; }
    void SetColor(const QColor& Value);
    // Draw nothing behind the caption and children.
    bool ParentBackground() const { return m_bParentBackground; }
    void SetParentBackground(bool Value);

    TBevelCut BevelOuter() const { return m_BevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    TBevelCut BevelInner() const { return m_BevelInner; }
    void SetBevelInner(TBevelCut Value);
    int32_t BevelWidth() const { return m_nBevelWidth; }
    void SetBevelWidth(int32_t Value);
    // Gap in the panel's colour between the outer and the inner bevel.
    int32_t BorderWidth() const { return m_nBorderWidth; }
    void SetBorderWidth(int32_t Value);
    TBorderStyle BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(TBorderStyle Value);

    TorviViewStyle ViewStyle() const { return m_ViewStyle; }
    void SetViewStyle(TorviViewStyle Value);
    QColor BorderColor() const { return m_clBorderColor; }
    void SetBorderColor(const QColor& Value);
    TBackgroundMode BackgroundMode() const { return m_BackgroundMode; }
    void SetBackgroundMode(TBackgroundMode Value);
    // End colour of the gradient (Color is its begin).
    QColor ColorGradient() const { return m_clGradient; }
    void SetColorGradient(const QColor& Value);
    TGradientOrientation GradientOrientation() const { return m_GradientOrientation; }
    void SetGradientOrientation(TGradientOrientation Value);
    TGradientType GradientType() const { return m_GradientType; }
    void SetGradientType(TGradientType Value);
    const QPixmap& Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap& Value);
    TBitmapAlignment BitmapAlignment() const { return m_BitmapAlignment; }
    void SetBitmapAlignment(TBitmapAlignment Value);

    // The area inside border and bevels, where the background goes.
    QRect BackgroundRect() const;

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    int32_t BorderInset() const;
    int32_t ContentInset() const;
    void Recreate();
    void PaintBorder(QPainter& Canvas, QRect& Rect) const;
    void PaintBackground(QPainter& Canvas, const QRect& Rect) const;

    QString m_strCaption;
    TAlignment m_Alignment = taCenter;
    QColor m_clColor;
    bool m_bParentBackground = false;
    TBevelCut m_BevelOuter = bvRaised;
    TBevelCut m_BevelInner = bvNone;
    int32_t m_nBevelWidth = 1;
    int32_t m_nBorderWidth = 0;
    TBorderStyle m_BorderStyle = bsNone;
    TorviViewStyle m_ViewStyle = vsStandard;
    QColor m_clBorderColor;
    QColor m_clParentColor;
    TBackgroundMode m_BackgroundMode = bmStandard;
    QColor m_clGradient;
    TGradientOrientation m_GradientOrientation = goVertical;
    TGradientType m_GradientType = gtLinear;
    QPixmap m_bitmap;
    TBitmapAlignment m_BitmapAlignment = baTile;
};
