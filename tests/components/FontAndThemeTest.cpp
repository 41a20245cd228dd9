/*
 * Tests two helpers: SwitchToNewerSystemFont, which replaces a Tahoma or Verdana font with Segoe
 * UI one point larger across a widget and its children, and TThemeChangeWatcher, a child that
 * repaints its whole window when a theme, style or palette event arrives. Font tests run on single
 * widgets and on a tree in which some widgets set their own font and others inherit their
 * parent's; the theme test counts paint events in a child to prove the repaint reaches beyond the
 * watcher.
 */
#include "components/FontSwitch.h"
#include "components/ThemeChangeWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace {

struct TFontCase {
    const char* Family;
    int PointSize;
    const char* ExpectedFamily;
    int ExpectedSize;
};

class FontSwitch : public ::testing::TestWithParam<TFontCase> {};

TEST_P(FontSwitch, TahomaAndVerdanaBecomeSegoeUiOnePointLarger) {
    const TFontCase& c = GetParam();
    QWidget w;
    w.setFont(QFont(c.Family, c.PointSize));
    components::SwitchToNewerSystemFont(&w);
    EXPECT_EQ(w.font().family(), c.ExpectedFamily);
    EXPECT_EQ(w.font().pointSize(), c.ExpectedSize);
}

// The lower-case "tahoma" case shows the family is matched without regard to case; Arial is left
// at its size.
INSTANTIATE_TEST_SUITE_P(Fonts, FontSwitch,
                         ::testing::Values(TFontCase{"Verdana", 8, "Segoe UI", 9},
                                           TFontCase{"tahoma", 10, "Segoe UI", 11},
                                           TFontCase{"Arial", 8, "Arial", 8}),
                         [](const ::testing::TestParamInfo<TFontCase>& Info) {
                             // Case names join family and size, for example "Verdana8".
                             return std::string(Info.param.Family) +
                                    std::to_string(Info.param.PointSize);
                         });

TEST(FontSwitchTree, ChildrenWithOwnFontsSwitchAndOthersFollowTheParent) {
    // The tree test requires IsNewerSystem to be true; the ASSERT stops it otherwise.
    ASSERT_TRUE(components::IsNewerSystem());
    QWidget form;
    form.setFont(QFont("Tahoma", 8));
    auto* inherits = new QWidget(&form);
    auto* holder = new QWidget(&form);
    holder->setFont(QFont("Arial", 12));
    auto* own = new QWidget(holder);
    own->setFont(QFont("Verdana", 7));
    components::SwitchToNewerSystemFont(&form);
    EXPECT_EQ(inherits->font().family(), "Segoe UI");
    EXPECT_EQ(inherits->font().pointSize(), 9);
    // The child with no font of its own gets Segoe UI 9 by inheritance, not by having a font set
    // on it.
    EXPECT_FALSE(inherits->testAttribute(Qt::WA_SetFont));
    // The Arial holder is left alone, yet its Verdana 7 child still becomes Segoe UI 8, so the
    // switch goes below widgets it does not change.
    EXPECT_EQ(holder->font().family(), "Arial");
    EXPECT_EQ(own->font().family(), "Segoe UI");
    EXPECT_EQ(own->font().pointSize(), 8);
}

TEST(FontSwitchTree, NothingChangesWithoutTahomaOrVerdana) {
    QWidget form;
    auto* child = new QWidget(&form);
    const QFont before = child->font();
    components::SwitchToNewerSystemFont(&form);
    EXPECT_EQ(child->font(), before);
    // With no Tahoma or Verdana in the tree, not even the top widget gets a font set.
    EXPECT_FALSE(form.testAttribute(Qt::WA_SetFont));
}

class PaintCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int paints = 0;

  protected:
    // Only counts paints, drawing nothing, so the count shows whether the repaint reached this
    // child.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(ThemeChange, RepaintsTheWholeWindow) {
    QWidget window;
    window.resize(200, 100);
    auto* child = new PaintCounter(&window);
    child->resize(50, 50);
    auto* watcher = new TThemeChangeWatcher(&window);
    window.show();
    // Waiting for exposure and flushing events settles the first paints before the baseline is
    // taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 2000));
    QApplication::processEvents();
    const int before = child->paints;

    // An unrelated event must not count as a repaint.
    QEvent unrelated(QEvent::User);
    QApplication::sendEvent(&window, &unrelated);
    EXPECT_EQ(watcher->RepaintCount(), 0);

    int repaints = 0;
    // Each of the three event types must raise the watcher's repaint count on its own.
    for (QEvent::Type type : {QEvent::ThemeChange, QEvent::StyleChange, QEvent::PaletteChange}) {
        QEvent e(type);
        QApplication::sendEvent(&window, &e);
        EXPECT_GT(watcher->RepaintCount(), repaints) << "event type " << type;
        repaints = watcher->RepaintCount();
    }
    // The child paint arrives through the event loop, so this polls for up to 200 rounds of 10 ms.
    for (int i = 0; i < 200 && child->paints == before; ++i)
        QTest::qWait(10);
    EXPECT_GT(child->paints, before);
}

} // namespace
