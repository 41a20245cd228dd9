/*
 * Drives a TorviEdit line edit directly with key and focus events and checks typed reads,
 * confirmation and look. Each text has a confirmed copy: setters replace it silently, while Enter
 * or leaving the edit confirms pending input and reports it once through the update callback.
 * Escape returns to the confirmed text. The As... readers parse decimal, hex and locale text and
 * set a conversion-error flag, and hex input is rewritten in place to the "...h" form.
 */
#include "components/TorviEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

#include <cmath>

namespace {

class EditTest : public ::testing::Test {
  protected:
    // The fixture counts update callbacks (confirmations) apart from textChanged signals, since
    // several tests expect a text change without a confirmation or the other way round.
    void SetUp() override {
        edit.SetOnUpdate([this](TorviEdit*) { ++updates; });
        QObject::connect(&edit, &QLineEdit::textChanged, [this] { ++changes; });
    }

    // Sends a key straight to the edit; true when the edit kept it.
    bool Key(int Key, QEvent::Type Type = QEvent::KeyPress) {
        QKeyEvent ev(Type, Key, Qt::NoModifier);
        // The event is marked unaccepted before sending, so isAccepted afterwards shows whether
        // the edit itself took the key and did not pass it on.
        ev.setAccepted(false);
        QApplication::sendEvent(&edit, &ev);
        return ev.isAccepted();
    }

    TorviEdit edit;
    int updates = 0;
    int changes = 0;
};

struct TIntegerCase {
    const char* Text;
    int32_t Value;
    bool Error;
    const char* Shown; // the text afterwards
};

class AsIntegerTest : public EditTest, public ::testing::WithParamInterface<TIntegerCase> {};

TEST_P(AsIntegerTest, ReadsDecimalAndHexNotation) {
    const TIntegerCase& c = GetParam();
    edit.SetAsString(c.Text);
    edit.SetConvertError(!c.Error);
    EXPECT_EQ(edit.AsInteger(), c.Value);
    EXPECT_EQ(edit.ConvertError(), c.Error);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.Shown));
    EXPECT_EQ(changes, 0) << "the hex rewrite raises no change signal";
}

// Hex needs an exact mark: "0x", "$" or a lower-case trailing "h". "0X" and "H" are errors, and
// accepted hex is shown again as "1Fh". "$FFFFFFFF" fills 32 bits and reads as -1, while
// "$123456789" overflows to an error, yet "$ZZ" and "$123456789" are still rewritten to the "h"
// form.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsIntegerTest,
    ::testing::Values(TIntegerCase{" 42 ", 42, false, " 42 "}, TIntegerCase{"", 0, false, ""},
                      TIntegerCase{"-17", -17, false, "-17"}, TIntegerCase{"4x2", 0, true, "4x2"},
                      TIntegerCase{"0x10", 16, false, "10h"}, TIntegerCase{"$1F", 31, false, "1Fh"},
                      TIntegerCase{"1Fh", 31, false, "1Fh"}, TIntegerCase{"0x1F", 31, false, "1Fh"},
                      TIntegerCase{"1FH", 0, true, "1FH"}, TIntegerCase{"0X1F", 0, true, "0X1F"},
                      TIntegerCase{"0x", 0, true, "0x"}, TIntegerCase{"$", 0, true, "$"},
                      TIntegerCase{"$FFFFFFFF", -1, false, "FFFFFFFFh"},
                      TIntegerCase{"$ZZ", 0, true, "ZZh"},
                      TIntegerCase{"$123456789", 0, true, "123456789h"},
                      TIntegerCase{"99999999999", 0, true, "99999999999"}),
    [](const ::testing::TestParamInfo<TIntegerCase>& Info) {
        return "Case" + std::to_string(Info.index);
    });

TEST_F(EditTest, IsHexTextNeedsTwoCharactersAndExactMarks) {
    // A mark alone is not hex: "$1" and "1h" have two characters, but "h" and "0x" have too few
    // digits.
    EXPECT_TRUE(components::IsHexText("$1"));
    EXPECT_TRUE(components::IsHexText("1h"));
    EXPECT_FALSE(components::IsHexText("h"));
    EXPECT_FALSE(components::IsHexText("0x"));
    EXPECT_TRUE(components::IsHexText("0x1"));
    // Unlike reading, stripping also removes upper-case marks, so "$0X1fH" leaves only "1f".
    EXPECT_EQ(components::StripHexMarks("$0X1fH"), "1f");
}

TEST_F(EditTest, AsFloatReadsTheUserLocaleAndHex) {
    const QLocale loc = QLocale::system();
    edit.SetAsString(loc.toString(1.5));
    EXPECT_DOUBLE_EQ(edit.AsFloat(), 1.5);
    EXPECT_FALSE(edit.ConvertError());
    // Hex also works for floats: "$10" reads as 16.0 and is rewritten to "10h" like the integer
    // reader.
    edit.SetAsString("$10");
    EXPECT_DOUBLE_EQ(edit.AsFloat(), 16.0);
    EXPECT_EQ(edit.text(), "10h");
    edit.SetAsString("abc");
    EXPECT_DOUBLE_EQ(edit.AsFloat(), 0.0);
    EXPECT_TRUE(edit.ConvertError());
    edit.SetAsFloat(2.25);
    EXPECT_DOUBLE_EQ(edit.AsFloat(), 2.25);
    // SetAsFloat also sets the confirmed text, so nothing is left pending.
    EXPECT_EQ(edit.ConfirmedText(), edit.text());
}

// A group separator never counts: "0,125" in English is no number (not
// 125); the locale's decimal separator and "." both read as the decimal point.
TEST_F(EditTest, AsFloatTakesNoGroupSeparators) {
    struct Case {
        QLocale::Language language;
        const char* text;
        double value;
        bool error;
    };
    const Case cases[] = {
        {QLocale::English, "0,125", 0, true},      {QLocale::English, "1,500", 0, true},
        {QLocale::English, "0.125", 0.125, false}, {QLocale::German, "0.125", 0.125, false},
        {QLocale::German, "0,125", 0.125, false},  {QLocale::German, "1.500,5", 0, true},
    };
    // The default locale is saved so it can be restored after the loop; setDefault otherwise
    // leaves the language in place for the later tests.
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLocale::setDefault(QLocale(c.language));
        edit.SetAsString(c.text);
        EXPECT_DOUBLE_EQ(edit.AsFloat(), c.value);
        EXPECT_EQ(edit.ConvertError(), c.error);
    }
    QLocale::setDefault(before);
}

TEST_F(EditTest, AsDateTimeRoundTripsAndRejectsOtherText) {
    // A time with seconds and one at midnight must both survive the text form unchanged.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    edit.SetAsDateTime(when);
    EXPECT_EQ(edit.AsDateTime(), when);
    EXPECT_FALSE(edit.ConvertError());
    const QDateTime midnight(QDate(1999, 12, 31), QTime(0, 0));
    edit.SetAsDateTime(midnight);
    EXPECT_EQ(edit.AsDateTime(), midnight);
    edit.SetAsString("no date");
    EXPECT_FALSE(edit.AsDateTime().isValid());
    EXPECT_TRUE(edit.ConvertError());
}

TEST_F(EditTest, SettersConfirmSilently) {
    edit.SetAsString("abc");
    edit.SetAsInteger(7);
    EXPECT_EQ(edit.text(), "7");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(updates, 0);
    // After setters the shown text equals the confirmed one, so Enter has nothing to confirm and
    // is not accepted.
    EXPECT_FALSE(Key(Qt::Key_Return)) << "nothing to confirm: Enter passes on";
    EXPECT_EQ(updates, 0);
}

TEST_F(EditTest, EnterConfirmsAChangedTextOnce) {
    edit.SetAsString("1");
    // Typing goes to the cursor at the end, making "12", which now differs from the confirmed "1".
    QTest::keyClicks(&edit, "2");
    EXPECT_TRUE(edit.WantsConfirmKeys());
    EXPECT_TRUE(Key(Qt::Key_Return));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(edit.ConfirmedText(), "12");
    // On confirming, the edit selects its whole text, and a second Enter finds nothing pending and
    // passes on without another update.
    EXPECT_EQ(edit.selectedText(), "12");
    EXPECT_FALSE(Key(Qt::Key_Enter));
    EXPECT_EQ(updates, 1);
}

TEST_F(EditTest, EscapeRestoresTheConfirmedText) {
    edit.SetAsString("0014");
    QTest::keyClicks(&edit, "99");
    // Escape brings back "0014", the confirmed text, with leading zeros kept, and selects it
    // without any update.
    EXPECT_TRUE(Key(Qt::Key_Escape));
    EXPECT_EQ(edit.text(), "0014");
    EXPECT_EQ(edit.selectedText(), "0014");
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(Key(Qt::Key_Escape)) << "nothing to undo: Escape passes on";
}

TEST_F(EditTest, KeepsEnterAndEscapeFromShortcutsOnlyWithPendingInput) {
    edit.SetAsString("a");
    EXPECT_FALSE(Key(Qt::Key_Escape, QEvent::ShortcutOverride));
    EXPECT_FALSE(Key(Qt::Key_Return, QEvent::ShortcutOverride));
    edit.setText("b");
    EXPECT_TRUE(Key(Qt::Key_Escape, QEvent::ShortcutOverride));
    EXPECT_TRUE(Key(Qt::Key_Return, QEvent::ShortcutOverride));
}

TEST_F(EditTest, LineFeedIsSwallowed) {
    edit.SetAsString("x");
    // Ctrl+J carries a line-feed character; the edit accepts the event and inserts nothing.
    QKeyEvent lf(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
    QApplication::sendEvent(&edit, &lf);
    EXPECT_TRUE(lf.isAccepted());
    EXPECT_EQ(edit.text(), "x");
}

TEST_F(EditTest, LeavingTheEditConfirmsButAContextMenuDoesNot) {
    edit.SetAsString("1");
    edit.setText("5");
    // Focus lost to a popup, such as a context menu, keeps input pending, while tabbing away
    // confirms "5" and updates once.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&edit, &popup);
    EXPECT_EQ(updates, 0);
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &tab);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(edit.ConfirmedText(), "5");
}

TEST_F(EditTest, WithEventSettersSignalAndConfirm) {
    edit.SetIntegerWithEvent(5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(updates, 1);
    // Setting the same value again changes no text, so no second update is reported.
    edit.SetIntegerWithEvent(5);
    EXPECT_EQ(updates, 1) << "unchanged text is not reported again";
    edit.SetStringWithEvent("x");
    EXPECT_EQ(updates, 2);
    edit.SetDoubleWithEvent(0.5);
    EXPECT_EQ(updates, 3);
    // SetDoubleWithEvent writes the number with the system locale's separators.
    EXPECT_EQ(edit.text(), QLocale::system().toString(0.5));
}

TEST_F(EditTest, DisabledEditTakesTheButtonFace) {
    const QPalette app = QApplication::palette(&edit);
    // A disabled edit paints its base with the application palette's button colour, and Enable
    // restores the normal base.
    edit.Disable();
    EXPECT_EQ(edit.palette().color(QPalette::Base), app.color(QPalette::Button));
    edit.Enable();
    EXPECT_EQ(edit.palette().color(QPalette::Base), app.color(QPalette::Base));
}

TEST_F(EditTest, FlatViewStyleDrawsTheBorderColour) {
    edit.resize(120, 24);
    // With the vsNET view style the edit draws no frame of its own. On the middle row, the border
    // colour lies only in the outermost pixels, columns 0 and 119 of a 120-wide edit, and columns
    // 1 and 2 already show the base colour.
    edit.SetViewStyle(vsNET);
    edit.SetBorderColor(QColor(0, 0, 255));
    const QImage img = edit.grab().toImage();
    const QColor base = edit.palette().color(QPalette::Base);
    EXPECT_EQ(img.pixelColor(0, 12), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(119, 12), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(1, 12), base);
    EXPECT_EQ(img.pixelColor(2, 12), base);
    EXPECT_FALSE(edit.hasFrame());
}

} // namespace
