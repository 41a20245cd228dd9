/*
 * Holds the steps panel's metrics, colours, background image and fonts, and passes each accepted
 * change to the panel that owns it. Most numeric setters drop a value equal to the current one or
 * at or below a lower bound. Accepted changes go through Changed, which calls the panel's private
 * SettingsChanged (reachable as a friend) with a flag that asks for a relayout or only a repaint.
 * Without an owner nothing is forwarded, so an ownerless instance only carries values for Assign.
 * Assign copies every field at once and always asks for a relayout.
 */
#include "components/TorviWizardStepsSettings.h"

#include "components/TorviWizardSteps.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Both default step fonts are 8 pt in the palette's text colour. Only the weight differs: bold for
// the active step, regular for the others.
TorviFont DefaultStepFont(bool Bold) {
    TorviFont f;
    f.Font.setPointSize(8);
    f.Font.setBold(Bold);
    f.Color = QGuiApplication::palette().color(QPalette::Text);
    return f;
}

} // namespace

// The background colour and both font colours are copied from the application palette once, here.
// A later palette change does not reach them unless they are set again.
TorviWizardStepsSettings::TorviWizardStepsSettings(TorviWizardSteps* AOwner)
    : FOwner(AOwner), FBackColor(QGuiApplication::palette().color(QPalette::Base)),
      FActiveFont(DefaultStepFont(true)), FDeactiveFont(DefaultStepFont(false)) {}

// Copying onto itself returns before Changed, so nothing repaints. The owner pointer is not
// copied, so the target keeps reporting to its own panel. A relayout is asked for even when only
// colours differ, because Width or PaintStyle may have changed.
void TorviWizardStepsSettings::Assign(const TorviWizardStepsSettings& Source) {
    if (&Source == this)
        return;
    FnSize = Source.FnSize;
    FnItemHeight = Source.FnItemHeight;
    FnItemEffectHeight = Source.FnItemEffectHeight;
    FnFirstPos = Source.FnFirstPos;
    FPaintStyle = Source.FPaintStyle;
    FBackImage = Source.FBackImage;
    FBackColor = Source.FBackColor;
    FBackImageStyle = Source.FBackImageStyle;
    FShowBorder = Source.FShowBorder;
    FStepColor = Source.FStepColor;
    FStepActColor = Source.FStepActColor;
    FStepDeactColor = Source.FStepDeactColor;
    FParentBackground = Source.FParentBackground;
    FActiveFont = Source.FActiveFont;
    FDeactiveFont = Source.FDeactiveFont;
    FnWidth = Source.FnWidth;
    Changed(true);
}

// A null owner makes every setter a plain field store with no repaint.
void TorviWizardStepsSettings::Changed(bool Relayout) {
    if (FOwner)
        FOwner->SettingsChanged(Relayout);
}

// The bound is exclusive: SetSize(8) is taken and SetSize(7) is ignored. The square's side only
// affects painting, so no relayout is asked for.
void TorviWizardStepsSettings::SetSize(int32_t Value) {
    if (Value == FnSize || Value <= 7)
        return;
    FnSize = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetItemHeight(int32_t Value) {
    if (Value == FnItemHeight || Value <= 15)
        return;
    // The row height only affects layout in pspsAdvanced, where the title bar follows it. This is
    // why the relayout flag below is the style test itself.
    const bool advanced = FPaintStyle == pspsAdvanced;
    // The notch is drawn from halves of the row, so odd heights leave a gap.
    if (advanced && Value % 2 != 0)
        return;
    FnItemHeight = Value;
    // This keeps the notch inside its row. For example, in pspsAdvanced with an effect height of
    // 50, SetItemHeight(40) also lowers the effect height to 40, while SetItemHeight(41) was
    // already rejected as odd.
    if (advanced && FnItemEffectHeight > FnItemHeight)
        FnItemEffectHeight = FnItemHeight;
    Changed(advanced);
}

void TorviWizardStepsSettings::SetItemEffectHeight(int32_t Value) {
    if (Value == FnItemEffectHeight || Value <= 7)
        return;
    const bool advanced = FPaintStyle == pspsAdvanced;
    // An over-tall notch is rejected here, not clamped. With ItemHeight 50, 60 is ignored and 30
    // is taken. Outside pspsAdvanced any value above 7 is kept.
    if (advanced && Value > FnItemHeight)
        return;
    FnItemEffectHeight = Value;
    Changed(advanced);
}

// Zero and negative offsets are ignored for both StartX and StartY, so the first step never
// touches the panel's edge.
void TorviWizardStepsSettings::SetStartX(int32_t Value) {
    if (Value == FnFirstPos.x() || Value <= 0)
        return;
    FnFirstPos.setX(Value);
    Changed(false);
}

void TorviWizardStepsSettings::SetStartY(int32_t Value) {
    if (Value == FnFirstPos.y() || Value <= 0)
        return;
    FnFirstPos.setY(Value);
    Changed(false);
}

// Switching style can change which metrics drive the layout, so the wizard is re-laid out.
void TorviWizardStepsSettings::SetPaintStyle(TorviStepPaintStyle Value) {
    if (Value == FPaintStyle)
        return;
    FPaintStyle = Value;
    Changed(true);
}

// A new pixmap is not compared with the old one, so every call repaints, including one with a null
// pixmap.
void TorviWizardStepsSettings::SetBackgroundImage(const QPixmap& Value) {
    FBackImage = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetBackgroundColor(const QColor& Value) {
    if (Value == FBackColor)
        return;
    FBackColor = Value;
    Changed(false);
}

// The new style is always stored, but it only changes where the image goes. Without an image
// nothing would look different, so the repaint is skipped.
void TorviWizardStepsSettings::SetBackgroundImageStyle(TorviBackgroundImageStyle Value) {
    if (Value == FBackImageStyle)
        return;
    FBackImageStyle = Value;
    if (!FBackImage.isNull())
        Changed(false);
}

void TorviWizardStepsSettings::SetBorder(bool Value) {
    if (Value == FShowBorder)
        return;
    FShowBorder = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetColor(const QColor& Value) {
    if (Value == FStepColor)
        return;
    FStepColor = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetActiveColor(const QColor& Value) {
    if (Value == FStepActColor)
        return;
    FStepActColor = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetDeactiveColor(const QColor& Value) {
    if (Value == FStepDeactColor)
        return;
    FStepDeactColor = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetParentBackground(bool Value) {
    if (Value == FParentBackground)
        return;
    FParentBackground = Value;
    Changed(false);
}

// Fonts are not compared, so setting an equal font still repaints.
void TorviWizardStepsSettings::SetActiveFont(const TorviFont& Value) {
    FActiveFont = Value;
    Changed(false);
}

void TorviWizardStepsSettings::SetDeactiveFont(const TorviFont& Value) {
    FDeactiveFont = Value;
    Changed(false);
}

// The lower bound equals the default: 150 is taken and 149 is ignored. The panel's width moves the
// pages beside it, so the wizard is re-laid out.
void TorviWizardStepsSettings::SetWidth(int32_t Value) {
    if (Value == FnWidth || Value < 150)
        return;
    FnWidth = Value;
    Changed(true);
}
