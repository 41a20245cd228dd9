/*
 * Draws a two-colour gradient over a rectangle, either as one QLinearGradient or as solid bands.
 * GradientBands splits the width or height into at most 256 bands, and BandColor, through Channel,
 * gives band i of n its colour on the chosen curve. MulDiv does the rounded integer arithmetic for
 * both the band edges and the colour steps.
 */
#include "components/GradientRect.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace components {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds a / b to the nearest integer, halves away from zero.
int64_t RoundDiv(int64_t a, int64_t b) {
    if (b < 0) {
        a = -a;
        b = -b;
    }
    // For example, 7 / 2 gives (7 + 1) / 2 = 4 and -7 / 2 gives -4; b is made positive first so
    // that only the sign of a picks the branch.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

int Channel(int Begin, int End, TGradientType Type, int32_t i, int32_t n) {
    switch (Type) {
    // Band 0 is Begin and band n - 1 is exactly End; a single band stays Begin.
    case gtLinear:
        return n > 1 ? Begin + MulDiv(End - Begin, i, n - 1) : Begin;
    case gtRound1: {
        // k falls from 1000 at i = 0 (Begin), so the colour changes slowly at first and faster
        // towards the end without quite reaching End. With n = 2, Begin 0 and End 255, band 1 has
        // k = 707 and gets 255 - 180 = 75; the sine of gtRound2 rises fast first and gives 180
        // there.
        const auto k = static_cast<int32_t>(std::lround(std::cos(i * kPi / 2 / n) * 1000));
        return End - MulDiv(End - Begin, k, 1000);
    }
    case gtRound2: {
        const auto k = static_cast<int32_t>(std::lround(std::sin(i * kPi / 2 / n) * 1000));
        return Begin + MulDiv(End - Begin, k, 1000);
    }
    }
    return 0;
}

QColor BandColor(const QColor& Begin, const QColor& End, TGradientType Type, int32_t i, int32_t n) {
    switch (Type) {
    case gtLinear:
    case gtRound1:
    case gtRound2:
        return QColor(Channel(Begin.red(), End.red(), Type, i, n),
                      Channel(Begin.green(), End.green(), Type, i, n),
                      Channel(Begin.blue(), End.blue(), Type, i, n));
    }
    return QColor(0, 0, 0);
}

} // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return 0;
    return static_cast<int32_t>(RoundDiv(static_cast<int64_t>(a) * b, c));
}

std::vector<TGradientBand> GradientBands(const QRect& Rect, const QColor& BeginColor,
                                         const QColor& EndColor, bool Horizontal,
                                         TGradientType Type) {
    std::vector<TGradientBand> bands;
    if (Rect.isEmpty())
        return bands;
    const QColor begin = BeginColor.toRgb();
    const QColor end = EndColor.toRgb();
    const int32_t start = Horizontal ? Rect.left() : Rect.top();
    const int32_t extent = Horizontal ? Rect.width() : Rect.height();
    const int32_t n = std::min<int32_t>(256, extent);
    bands.reserve(static_cast<size_t>(n));
    int32_t from = start;
    for (int32_t i = 0; i < n; ++i) {
        // Each edge comes from the running total rather than from added widths, so the last band
        // ends exactly at start + extent. For example, 300 pixels in 256 bands give widths of 1 or
        // 2, and the first band ends at round(300 / 256) = 1.
        const int32_t to = start + MulDiv(i + 1, extent, n);
        if (to > from) {
            const QRect r = Horizontal ? QRect(from, Rect.top(), to - from, Rect.height())
                                       : QRect(Rect.left(), from, Rect.width(), to - from);
            bands.push_back({r, BandColor(begin, end, Type, i, n)});
        }
        from = to;
        if (to >= start + extent)
            break;
    }
    return bands;
}

void GradientRect(QPainter& Canvas, const QRect& Rect, const QColor& BeginColor,
                  const QColor& EndColor, bool Horizontal, TGradientType Type, TGradientFill Fill) {
    if (Rect.isEmpty())
        return;
    const QColor begin = BeginColor.toRgb();
    const QColor end = EndColor.toRgb();
    // Both colours were converted to RGB above so that the same colour given in different specs
    // compares equal here.
    if (begin == end) {
        Canvas.fillRect(Rect, begin);
        return;
    }
    if (Type == gtLinear && Fill == gfSystem) {
        const QPointF from(Rect.left(), Rect.top());
        const QPointF to = Horizontal ? QPointF(Rect.left() + Rect.width(), Rect.top())
                                      : QPointF(Rect.left(), Rect.top() + Rect.height());
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, begin);
        gradient.setColorAt(1, end);
        Canvas.fillRect(Rect, gradient);
        return;
    }
    for (const TGradientBand& band : GradientBands(Rect, begin, end, Horizontal, Type))
        Canvas.fillRect(band.rRect, band.cColor);
}

} // namespace components
