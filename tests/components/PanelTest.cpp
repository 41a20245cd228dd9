/*
 * Tests TorviPanel on a 200x60 panel grabbed to an image: how border style, border width and
 * bevels add up to the contents margins, how a flat border and a raised bevel are painted, and how
 * the gradient and bitmap background modes fill the area.
 */
#include "components/GradientRect.h"
#include "components/TorviPanel.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

class PanelTest : public ::testing::Test {
  protected:
    PanelTest() { panel.resize(200, 60); }
    QImage Grab() { return panel.grab().toImage(); }
    TorviPanel panel;
};

TEST_F(PanelTest, ContentsMarginsFollowBorderAndBevels) {
    // The default raised outer bevel takes one pixel on each side.
    EXPECT_EQ(panel.contentsMargins(), QMargins(1, 1, 1, 1)) << "raised outer bevel";
    panel.SetBevelOuter(bvNone);
    panel.SetBorderStyle(bsSingle);
    panel.SetViewStyle(vsXP);
    panel.SetBorderWidth(3);
    // With no outer bevel, a single border of width 3 in vsXP style gives margins of 4.
    EXPECT_EQ(panel.contentsMargins(), QMargins(4, 4, 4, 4));
    panel.SetBevelInner(bvLowered);
    panel.SetBevelWidth(2);
    // A lowered inner bevel of width 2 adds 2 to every margin, and the background rectangle
    // shrinks by 6 each side: 200 - 12 = 188 wide, 60 - 12 = 48 high.
    EXPECT_EQ(panel.contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(panel.BackgroundRect(), QRect(6, 6, 188, 48));
}

TEST_F(PanelTest, FlatBorderAndRaisedBevel) {
    panel.SetViewStyle(vsNET);
    panel.SetBorderStyle(bsSingle);
    panel.SetBorderColor(QColor(0, 0, 255));
    panel.SetColor(QColor(250, 240, 200));
    const QImage img = Grab();
    // The outermost column is the border colour on both sides; the next column is the bevel's
    // light or dark palette colour.
    EXPECT_EQ(img.pixelColor(0, 30), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(199, 30), QColor(0, 0, 255));
    EXPECT_EQ(img.pixel(1, 30), panel.palette().color(QPalette::Light).rgb()) << "bevel top-left";
    EXPECT_EQ(img.pixel(198, 30), panel.palette().color(QPalette::Dark).rgb())
        << "bevel bottom-right";
    EXPECT_EQ(img.pixelColor(100, 10), QColor(250, 240, 200));
}

TEST_F(PanelTest, GradientBackgroundUsesColourToColorGradient) {
    panel.SetBevelOuter(bvNone);
    panel.SetBackgroundMode(bmGradient);
    panel.SetColor(QColor(0, 0, 0));
    panel.SetColorGradient(QColor(0, 0, 255));
    panel.SetGradientType(gtRound2);
    panel.SetGradientOrientation(goHorizontal);
    const QImage img = Grab();
    // With no bevel the bands are computed over the whole panel rectangle, and each is sampled at
    // its left column.
    for (const auto& band : components::GradientBands(panel.rect(), QColor(0, 0, 0),
                                                      QColor(0, 0, 255), true, gtRound2))
        EXPECT_EQ(img.pixelColor(band.rRect.left(), 30), band.cColor);
}

TEST_F(PanelTest, BitmapModes) {
    panel.SetBevelOuter(bvNone);
    panel.SetColor(QColor(9, 9, 9));
    panel.SetBackgroundMode(bmBitmap);
    // Bitmap mode with no bitmap set falls back to the panel colour.
    EXPECT_EQ(Grab().pixelColor(50, 30), QColor(9, 9, 9)) << "empty tiled bitmap: panel colour";
    QPixmap tile(10, 10);
    tile.fill(QColor(0, 200, 0));
    panel.SetBitmap(tile);
    // The 10x10 tile is repeated, so it reaches (150, 50).
    EXPECT_EQ(Grab().pixelColor(150, 50), QColor(0, 200, 0));
    panel.SetBitmapAlignment(baCenter);
    EXPECT_EQ(Grab().pixelColor(100, 30), QColor(9, 9, 9));
}

} // namespace
