/*
 * Tests TorviListBox: the ItemIndex setter and OnChange handler, which report the old and new
 * index only on real changes and on user selection, while a toolkit-level setCurrentRow stays
 * silent; how deletions reset the remembered index; DeleteSelectedObject and SelectLast; owner
 * drawing through OnGetData or a replacing OnDrawItem; item height; and the flat frame. A second
 * block checks that QLabel buddies give a list box and a TorviEdit their accessible names and Alt
 * accelerators.
 */
#include "components/TorviEdit.h"
#include "components/TorviListBox.h"

#include <QAccessible>
#include <QLabel>
#include <QVBoxLayout>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

#include <utility>
#include <vector>

namespace {

using Changes = std::vector<std::pair<int, int>>; // (old, new)

class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list.resize(200, 120);
        for (const char* t : {"one", "two", "three"})
            list.addItem(t);
        // Each report pairs the Old value passed in with the index current at that moment, so the
        // log shows old and new side by side.
        list.SetOnChange([this](TorviListBox* Sender, int32_t Old) {
            changes.emplace_back(Old, Sender->ItemIndex());
        });
    }

    TorviListBox list;
    Changes changes;
};

// The repeated SetItemIndex(1) adds no entry, and -1 clears the selection.
TEST_F(ListBoxTest, SettingItemIndexReportsOnlyRealChanges) {
    list.SetItemIndex(1);
    list.SetItemIndex(1);
    list.SetItemIndex(2);
    list.SetItemIndex(-1);
    EXPECT_EQ(changes, (Changes{{-1, 1}, {1, 2}, {2, -1}}));
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST_F(ListBoxTest, UserSelectionReportsThePreviousOne) {
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 2000));
    list.SetItemIndex(0);
    changes.clear();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(2)).center());
    EXPECT_EQ(changes, (Changes{{0, 2}}));
    // Moving up from row 2 reports (2, 1); OldItemIndex then holds 1, the index the next report
    // will give as Old.
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(changes, (Changes{{0, 2}, {2, 1}}));
    EXPECT_EQ(list.OldItemIndex(), 1);
}

TEST_F(ListBoxTest, ProgramChangesThroughTheToolkitAreNotReported) {
    // setCurrentRow goes around the reporting path and leaves OldItemIndex at -1.
    list.setCurrentRow(2);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(list.OldItemIndex(), -1);
}

TEST_F(ListBoxTest, DeletingAnEntryForgetsTheRememberedSelection) {
    list.SetItemIndex(1);
    changes.clear();
    // DeleteItem forgets the remembered index without a report, so the next SetItemIndex(0)
    // reports -1 as the old value.
    list.DeleteItem(0);
    EXPECT_EQ(list.OldItemIndex(), -1);
    EXPECT_TRUE(changes.empty());
    list.SetItemIndex(0);
    EXPECT_EQ(changes, (Changes{{-1, 0}}));
    // Removing an entry with takeItem forgets the remembered index as well.
    delete list.takeItem(1);
    EXPECT_EQ(list.OldItemIndex(), -1);
}

struct TDeleteCase {
    int Selected;
    int ExpectedSelection;
    const char* ExpectedText;
};

class DeleteSelected : public ListBoxTest, public ::testing::WithParamInterface<TDeleteCase> {};

// After the delete the entry now at the same place is selected, or the new last one if the last
// was removed: 2 gives 1 ("two"), 0 gives 0 ("two"), 1 gives 1 ("three"). The report's old value
// is -1 because the deletion forgot the remembered index.
TEST_P(DeleteSelected, SelectsTheEntryNowAtItsPlace) {
    const TDeleteCase& c = GetParam();
    list.SetItemIndex(c.Selected);
    changes.clear();
    list.DeleteSelectedObject();
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.ItemIndex(), c.ExpectedSelection);
    EXPECT_EQ(list.currentItem()->text(), c.ExpectedText);
    EXPECT_EQ(changes, (Changes{{-1, c.ExpectedSelection}}));
}

INSTANTIATE_TEST_SUITE_P(Positions, DeleteSelected,
                         ::testing::Values(TDeleteCase{2, 1, "two"}, TDeleteCase{0, 0, "two"},
                                           TDeleteCase{1, 1, "three"}),
                         [](const ::testing::TestParamInfo<TDeleteCase>& Info) {
                             return "Selected" + std::to_string(Info.param.Selected);
                         });

TEST_F(ListBoxTest, DeleteSelectedObjectWithoutSelectionOrEntries) {
    // With no selection nothing is deleted; on an empty list SelectLast and the delete do nothing
    // and report nothing.
    list.DeleteSelectedObject();
    EXPECT_EQ(list.count(), 3);
    list.clear();
    list.SelectLast();
    list.DeleteSelectedObject();
    EXPECT_TRUE(changes.empty());
}

TEST_F(ListBoxTest, SelectLast) {
    list.SelectLast();
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(changes, (Changes{{-1, 2}}));
}

struct TDrawCase {
    bool ColorBox;
    bool Selected;
};

class OwnerDraw : public ListBoxTest, public ::testing::WithParamInterface<TDrawCase> {};

TEST_P(OwnerDraw, DrawsTheColourBoxAndTheEntryBackground) {
    const TDrawCase& c = GetParam();
    list.SetStyle(lbOwnerDrawFixed);
    // The handler checks the defaults, then turns the box on or off, makes it green and clears the
    // text so only the box and background are drawn.
    list.SetOnGetData([&](int32_t, bool& DrawColorBox, QColor& AColor, QString& AText) {
        EXPECT_TRUE(DrawColorBox) << "the box is on by default";
        EXPECT_EQ(AColor, QColor(255, 0, 0)) << "pure red by default";
        DrawColorBox = c.ColorBox;
        AColor = QColor(0, 128, 0);
        AText.clear();
    });
    QImage img(100, 16, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    {
        QPainter p(&img);
        list.DrawItem(p, 0, img.rect(), c.Selected);
    }
    const QPalette& pal = list.palette();
    const QColor back = pal.color(c.Selected ? QPalette::Highlight : QPalette::Base);
    // (60, 8) lies right of the box, so it shows only the entry background.
    EXPECT_EQ(img.pixelColor(60, 8), back);
    if (c.ColorBox) {
        // The outline pixels at (2, 1) and (17, 14) and the background at x = 18 place the box
        // from x 2 to 17 and y 1 to 14 in a 16-pixel row.
        EXPECT_EQ(img.pixelColor(2, 1), QColor(0, 0, 0)) << "outline";
        EXPECT_EQ(img.pixelColor(17, 14), QColor(0, 0, 0)) << "outline";
        EXPECT_EQ(img.pixelColor(10, 8), QColor(0, 128, 0));
        EXPECT_EQ(img.pixelColor(18, 8), back) << "the box ends 18 pixels in";
        EXPECT_EQ(img.pixelColor(10, 0), back);
    } else {
        EXPECT_EQ(img.pixelColor(10, 8), back);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, OwnerDraw,
                         ::testing::Values(TDrawCase{true, false}, TDrawCase{true, true},
                                           TDrawCase{false, false}),
                         [](const ::testing::TestParamInfo<TDrawCase>& Info) {
                             return std::string(Info.param.ColorBox ? "Box" : "NoBox") +
                                    (Info.param.Selected ? "Selected" : "Plain");
                         });

TEST_F(ListBoxTest, OwnDrawItemHandlerReplacesTheColourBox) {
    bool asked = false;
    int drawn = -1;
    // With OnDrawItem set, the default drawing is replaced entirely, so OnGetData is never asked.
    list.SetOnGetData([&](int32_t, bool&, QColor&, QString&) { asked = true; });
    list.SetOnDrawItem(
        [&](TorviListBox*, int32_t Index, QPainter&, const QRect&, bool) { drawn = Index; });
    QImage img(100, 16, QImage::Format_RGB32);
    QPainter p(&img);
    list.DrawItem(p, 1, img.rect(), false);
    EXPECT_EQ(drawn, 1);
    EXPECT_FALSE(asked);
}

TEST_F(ListBoxTest, OwnerDrawnEntriesTakeTheItemHeight) {
    // The owner-draw style is set first; the item height is then expected on the laid-out row.
    list.SetStyle(lbOwnerDrawFixed);
    list.SetItemHeight(21);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 2000));
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 21);
}

// In vsNET style the outer pixel has the palette's Button colour and the next one the border
// colour, on both sides of the 200-pixel width, and the viewport starts 2 pixels in.
TEST_F(ListBoxTest, FlatViewStyleFramesInButtonFaceAndBorderColour) {
    list.SetViewStyle(vsNET);
    list.SetBorderColor(QColor(0, 0, 255));
    const QImage img = list.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 60), list.palette().color(QPalette::Button));
    EXPECT_EQ(img.pixelColor(1, 60), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(198, 60), QColor(0, 0, 255));
    EXPECT_EQ(list.viewport()->geometry().left(), 2);
}

} // namespace

namespace {

// Returns an empty string when the widget has no accessible interface.
QString AccessibleName(QWidget* W) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST(LabelledControls, TakeTheirLabelAsAccessibleNameAndAccelerator) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* listLabel = new QLabel("Available CAN &hardware:", &form);
    auto* list = new TorviListBox(&form);
    listLabel->setBuddy(list);
    auto* editLabel = new QLabel("Bus &timing register value (Hex):", &form);
    auto* edit = new TorviEdit(&form);
    editLabel->setBuddy(edit);
    // The layout order puts each label directly above its control.
    for (QWidget* w : std::initializer_list<QWidget*>{listLabel, list, editLabel, edit})
        layout->addWidget(w);
    form.show();
    form.activateWindow();
    // Key presses reach accelerators only in the active window, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 2000));
    // The ampersand marking the accelerator is left out of the accessible name.
    EXPECT_EQ(AccessibleName(list), "Available CAN hardware:");
    EXPECT_EQ(AccessibleName(edit), "Bus timing register value (Hex):");
    // Alt+T reaches the edit through the "&timing" label, and Alt+H reaches the list through
    // "&hardware".
    QTest::keyClick(&form, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);
}

} // namespace
