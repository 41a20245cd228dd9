#pragma once
// Gradient fill of a rectangle: one smooth linear fill where the system's
// gradient function is used, otherwise up to 256 bands of solid colour.

#include "components/TorviStyles.h"

#include <QColor>
#include <QRect>
#include <cstdint>
#include <vector>

class QPainter;

namespace components {

// One solid band of a banded gradient.
struct TGradientBand {
    QRect rRect;
    QColor cColor;
};

// Which fill GradientRect may use for gtLinear.
enum TGradientFill : uint8_t { gfSystem, gfBands };

// Integer a * b / c rounded to the nearest integer, halves away from zero;
// 0 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The bands a gradient over Rect is drawn with: n = min(256, extent) bands
// across the width (Horizontal) or the height, each from where the previous
// ended. Empty for an empty rectangle.
std::vector<TGradientBand> GradientBands(const QRect& Rect, const QColor& BeginColor,
                                         const QColor& EndColor, bool Horizontal,
                                         TGradientType Type);

// Fills Rect from BeginColor (left or top) to EndColor (right or bottom).
// Equal colours give a plain fill; gtLinear with gfSystem one smooth linear
// gradient; everything else the bands above.
void GradientRect(QPainter& Canvas, const QRect& Rect, const QColor& BeginColor,
                  const QColor& EndColor, bool Horizontal, TGradientType Type,
                  TGradientFill Fill = gfSystem);

} // namespace components
