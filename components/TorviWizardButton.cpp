/*
 * Implements the navigation push button and the wrapper the wizard hands out for it. The push
 * button keeps its default mark across focus changes and shows its hint as a tooltip only while
 * ShowHint is set. The wrapper forwards each property to the push button and does nothing when
 * there is none. A width change asks the wizard to re-arrange its buttons through UpdateButtons.
 */
#include "components/TorviWizardButton.h"

#include "components/TorviWizard.h"

#include <QFocusEvent>

TorviWizardCustomButton::TorviWizardCustomButton(TorviWizard* AWizard, QWidget* Parent)
    : QPushButton(Parent), FWizard(AWizard) {
    // A focused navigation button takes Enter for itself.
    setAutoDefault(true);
}

// The default state is read before Qt handles the focus and restored afterwards if Qt changed it,
// so only the wizard decides which button is the default.
void TorviWizardCustomButton::focusInEvent(QFocusEvent* Event) {
    const bool wasDefault = isDefault();
    QPushButton::focusInEvent(Event);
    if (isDefault() != wasDefault)
        setDefault(wasDefault);
}

// Same restore as on focus-in, so losing focus does not clear a default mark the wizard set.
void TorviWizardCustomButton::focusOutEvent(QFocusEvent* Event) {
    const bool wasDefault = isDefault();
    QPushButton::focusOutEvent(Event);
    if (isDefault() != wasDefault)
        setDefault(wasDefault);
}

void TorviWizardCustomButton::SetShowHint(bool Value) {
    FShowHint = Value;
    ApplyHint();
}

void TorviWizardCustomButton::SetHint(const QString& Value) {
    FHint = Value;
    ApplyHint();
}

// The hint text is kept while hidden, so turning ShowHint back on brings the tooltip back without
// setting the hint again.
void TorviWizardCustomButton::ApplyHint() {
    setToolTip(FShowHint ? FHint : QString());
}

TorviWizardButton::TorviWizardButton(TorviWizard* AWizard, TorviWizardCustomButton* AControl)
    : FControl(AControl), FWizard(AWizard) {}

// Self-assignment returns early. Width is copied last, and through SetWidth it may re-arrange the
// wizard's buttons.
void TorviWizardButton::Assign(const TorviWizardButton& Source) {
    if (&Source == this)
        return;
    SetCaption(Source.Caption());
    SetModalResult(Source.ModalResult());
    SetShowHint(Source.ShowHint());
    SetHint(Source.Hint());
    SetWidth(Source.Width());
}

QString TorviWizardButton::Caption() const {
    return FControl ? FControl->text() : QString();
}

void TorviWizardButton::SetCaption(const QString& Value) {
    if (FControl)
        FControl->setText(Value);
}

int32_t TorviWizardButton::ModalResult() const {
    return FControl ? FControl->ModalResult() : 0;
}

void TorviWizardButton::SetModalResult(int32_t Value) {
    if (FControl)
        FControl->SetModalResult(Value);
}

bool TorviWizardButton::ShowHint() const {
    return FControl && FControl->ShowHint();
}

void TorviWizardButton::SetShowHint(bool Value) {
    if (FControl)
        FControl->SetShowHint(Value);
}

QString TorviWizardButton::Hint() const {
    return FControl ? FControl->Hint() : QString();
}

void TorviWizardButton::SetHint(const QString& Value) {
    if (FControl)
        FControl->SetHint(Value);
}

int32_t TorviWizardButton::Width() const {
    return FControl ? FControl->width() : 0;
}

void TorviWizardButton::SetWidth(int32_t Value) {
    // Negative and unchanged widths are ignored, so no needless re-arrange happens, and the height
    // is kept. For example, 75 on an 80-wide button resizes it to 75 and then calls UpdateButtons.
    if (!FControl || Value == FControl->width() || Value < 0)
        return;
    FControl->resize(Value, FControl->height());
    if (FWizard)
        FWizard->UpdateButtons();
}
