/*
 * Stores the title bar's height, background colour, border flag and the title and subtitle fonts.
 * Each accepted change is reported through Changed to the owning title bar, whose private
 * SettingsChanged is reachable as a friend. Height and background changes ask the wizard to re-lay
 * out; border and font changes only repaint. An ownerless instance just holds values, to be copied
 * with Assign.
 */
#include "components/TorviWizardTitleSettings.h"

#include "components/TorviWizardTitle.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Builds a font with an explicit colour, unlike the steps defaults, which take their colour from
// the palette.
TorviFont MakeFont(int PointSize, bool Bold, const QColor& Color) {
    TorviFont f;
    f.Font.setPointSize(PointSize);
    f.Font.setBold(Bold);
    f.Color = Color;
    return f;
}

} // namespace

// Defaults: a 12 pt bold title in a fixed red, and a 10 pt regular subtitle in black. Only the
// background follows the application palette, read once here.
TorviWizardTitleSettings::TorviWizardTitleSettings(TorviWizardTitle* AOwner)
    : FOwner(AOwner), FBackColor(QGuiApplication::palette().color(QPalette::Base)),
      FTitleFont(MakeFont(12, true, QColor(218, 21, 24))),
      FSubtitleFont(MakeFont(10, false, QColor(0, 0, 0))) {}

// Self-assignment is skipped without a repaint. The owner stays as it is, and a relayout is always
// asked for.
void TorviWizardTitleSettings::Assign(const TorviWizardTitleSettings& Source) {
    if (&Source == this)
        return;
    FnHeight = Source.FnHeight;
    FBackColor = Source.FBackColor;
    FShowBorder = Source.FShowBorder;
    FTitleFont = Source.FTitleFont;
    FSubtitleFont = Source.FSubtitleFont;
    Changed(true);
}

void TorviWizardTitleSettings::Changed(bool Relayout) {
    if (FOwner)
        FOwner->SettingsChanged(Relayout);
}

// Only negatives are rejected, so a height of 0 is accepted. Any accepted change re-lays the
// wizard out.
void TorviWizardTitleSettings::SetHeight(int32_t Value) {
    if (Value == FnHeight || Value < 0)
        return;
    FnHeight = Value;
    Changed(true);
}

// Unlike the steps panel's colour setters, a background change here asks for a relayout, not just
// a repaint.
void TorviWizardTitleSettings::SetBackgroundColor(const QColor& Value) {
    if (Value == FBackColor)
        return;
    FBackColor = Value;
    Changed(true);
}

// The bottom line's visibility only changes painting, so no relayout is asked for.
void TorviWizardTitleSettings::SetBorder(bool Value) {
    if (Value == FShowBorder)
        return;
    FShowBorder = Value;
    Changed(false);
}

// Fonts are not compared, so every call repaints.
void TorviWizardTitleSettings::SetTitleFont(const TorviFont& Value) {
    FTitleFont = Value;
    Changed(false);
}

void TorviWizardTitleSettings::SetSubtitleFont(const TorviFont& Value) {
    FSubtitleFont = Value;
    Changed(false);
}
