/*
 * Tests the gradient helpers: MulDiv, the rounding integer scaler; GradientBands, which splits a
 * rectangle along one axis into coloured bands; and GradientRect, which paints either those bands
 * or a smooth linear gradient. Band tests check count, contiguity and the colour of each band;
 * painting tests prefill an image with magenta so any pixel left magenta lies outside the painted
 * rectangle.
 */
#include "components/GradientRect.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

namespace {

using components::GradientBands;
using components::GradientRect;
using components::MulDiv;
using components::TGradientBand;

// MulDiv(a, b, c) is a times b over c rounded half away from zero: 1000/256 = 3.906 gives 4, 15/2
// = 7.5 gives 8 and -7.5 gives -8, 7/3 = 2.33 gives 2. 2147483647 * 2 does not fit in 32 bits, yet
// 4294967294/4 = 1073741823.5 must round to 1073741824; a zero divisor gives 0.
TEST(MulDivTest, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDiv(1, 1000, 256), 4); // 3.906
    EXPECT_EQ(MulDiv(5, 3, 2), 8);      // 7.5
    EXPECT_EQ(MulDiv(-5, 3, 2), -8);
    EXPECT_EQ(MulDiv(7, 1, 3), 2);
    EXPECT_EQ(MulDiv(2147483647, 2, 4), 1073741824);
    EXPECT_EQ(MulDiv(1, 2, 0), 0);
}

// 1000 pixels over 256 bands is about 3.9 per band, so widths are 3 or 4 and together cover the
// rectangle exactly.
TEST(GradientBandsTest, WideRectangleIsDrawnIn256ContiguousBands) {
    const QRect rect(10, 5, 1000, 30);
    const auto bands = GradientBands(rect, QColor(0, 0, 0), QColor(255, 255, 255), true, gtLinear);
    ASSERT_EQ(bands.size(), 256u);
    int x = rect.left();
    for (const TGradientBand& b : bands) {
        EXPECT_EQ(b.rRect.left(), x);
        EXPECT_GE(b.rRect.width(), 3);
        EXPECT_LE(b.rRect.width(), 4);
        EXPECT_EQ(b.rRect.top(), 5);
        EXPECT_EQ(b.rRect.height(), 30);
        x += b.rRect.width();
    }
    EXPECT_EQ(x, rect.left() + 1000);
    EXPECT_EQ(bands.front().cColor, QColor(0, 0, 0));
    EXPECT_EQ(bands.back().cColor, QColor(255, 255, 255));
    EXPECT_EQ(bands[1].cColor, QColor(1, 1, 1));
    // Band i takes 255 * i / 255 of the way from black to white, so band 128 is 128.
    EXPECT_EQ(bands[128].cColor, QColor(128, 128, 128)); // 255 * 128 / 255
}

// A 100-row rectangle has fewer than 256 rows, so each row gets its own band.
TEST(GradientBandsTest, NarrowRectangleHasOneBandPerPixelRow) {
    const QRect rect(0, 0, 20, 100);
    const auto bands = GradientBands(rect, QColor(200, 0, 10), QColor(0, 100, 10), false, gtLinear);
    ASSERT_EQ(bands.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(bands[i].rRect, QRect(0, i, 20, 1));
        // Each channel is begin plus MulDiv(end minus begin, i, 99), so band 99, the last, reaches
        // the end colour.
        EXPECT_EQ(bands[i].cColor.red(), 200 + MulDiv(-200, i, 99));
        EXPECT_EQ(bands[i].cColor.green(), MulDiv(100, i, 99));
        EXPECT_EQ(bands[i].cColor.blue(), 10);
    }
}

TEST(GradientBandsTest, SinglePixelTakesTheBeginColour) {
    const auto bands = GradientBands(QRect(0, 0, 1, 5), Qt::red, Qt::blue, true, gtLinear);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].cColor, QColor(255, 0, 0));
    // A zero-width rectangle gives no bands at all.
    EXPECT_TRUE(GradientBands(QRect(0, 0, 0, 5), Qt::red, Qt::blue, true, gtLinear).empty());
}

struct TRoundCase {
    TGradientType Type;
    int Reds[4];
};

class RoundBands : public ::testing::TestWithParam<TRoundCase> {};

TEST_P(RoundBands, FollowTheQuarterWave) {
    const auto bands =
        GradientBands(QRect(0, 0, 4, 1), QColor(0, 0, 0), QColor(255, 0, 0), true, GetParam().Type);
    ASSERT_EQ(bands.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bands[i].cColor.red(), GetParam().Reds[i]) << "band " << i;
}

// k = round(cos or sin(i * pi / 8) * 1000): 1000, 924, 707, 383.
INSTANTIATE_TEST_SUITE_P(Types, RoundBands,
                         ::testing::Values(TRoundCase{gtRound1, {0, 19, 75, 157}},
                                           TRoundCase{gtRound2, {0, 98, 180, 236}}),
                         [](const ::testing::TestParamInfo<TRoundCase>& Info) {
                             return Info.param.Type == gtRound1 ? "Round1" : "Round2";
                         });

TEST(GradientBandsTest, UnknownTypeIsBlack) {
    const auto bands =
        GradientBands(QRect(0, 0, 3, 1), Qt::white, Qt::red, true, static_cast<TGradientType>(7));
    for (const TGradientBand& b : bands)
        EXPECT_EQ(b.cColor, QColor(0, 0, 0));
}

class GradientPaint : public ::testing::Test {
  protected:
    // Magenta marks pixels the fill must not touch.
    GradientPaint() : img(1020, 40, QImage::Format_RGB32) { img.fill(Qt::magenta); }
    QImage img;
};

TEST_F(GradientPaint, BandedFillPaintsExactlyTheBands) {
    const QRect rect(10, 5, 1000, 30);
    {
        QPainter p(&img);
        // gfBands asks for the banded fill, so each pixel must equal its band's colour exactly.
        GradientRect(p, rect, QColor(10, 20, 30), QColor(250, 60, 0), true, gtLinear,
                     components::gfBands);
    }
    for (const TGradientBand& b :
         GradientBands(rect, QColor(10, 20, 30), QColor(250, 60, 0), true, gtLinear)) {
        for (int x = b.rRect.left(); x <= b.rRect.right(); ++x)
            ASSERT_EQ(img.pixelColor(x, 20), b.cColor) << "x " << x;
    }
    // One pixel beyond each edge of the rectangle must stay magenta.
    EXPECT_EQ(img.pixelColor(9, 20), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(1010, 20), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(500, 4), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(500, 35), QColor(Qt::magenta));
}

TEST_F(GradientPaint, SystemLinearFillRunsFromBeginToEnd) {
    const QRect rect(10, 5, 1000, 30);
    {
        QPainter p(&img);
        // Without gfBands the smooth fill is used, so only near-end colours and a non-decreasing
        // blue, sampled every 10 pixels, are checked.
        GradientRect(p, rect, QColor(0, 0, 0), QColor(0, 0, 250), true, gtLinear);
    }
    EXPECT_LE(img.pixelColor(10, 20).blue(), 2);
    EXPECT_GE(img.pixelColor(1009, 20).blue(), 247);
    int last = -1;
    for (int x = 10; x < 1010; x += 10) {
        EXPECT_GE(img.pixelColor(x, 20).blue(), last);
        last = img.pixelColor(x, 20).blue();
    }
    EXPECT_EQ(img.pixelColor(9, 20), QColor(Qt::magenta));
}

TEST_F(GradientPaint, EqualColoursFillPlainly) {
    {
        QPainter p(&img);
        // Equal colours give one flat fill even with a round gradient type; x = 100 lies just
        // outside.
        GradientRect(p, QRect(0, 0, 100, 10), QColor(3, 4, 5), QColor(3, 4, 5), false, gtRound1);
    }
    EXPECT_EQ(img.pixelColor(0, 0), QColor(3, 4, 5));
    EXPECT_EQ(img.pixelColor(99, 9), QColor(3, 4, 5));
    EXPECT_EQ(img.pixelColor(100, 9), QColor(Qt::magenta));
}

} // namespace
