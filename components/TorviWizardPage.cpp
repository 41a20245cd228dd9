/*
 * Implements a wizard page. Its texts, colour and button sets live on the page, and each setter
 * asks the wizard either to repaint the steps panel and title bar or to update the navigation
 * buttons. Membership goes through SetWizard, which removes the page from its old wizard,
 * reparents it hidden and inserts it into the new one. The destructor also removes the page, so
 * the wizard's list drops it before it is destroyed.
 */
#include "components/TorviWizardPage.h"

#include "components/TorviWizard.h"
#include "components/TorviWizardSteps.h"

#include <QPalette>

TorviWizardPage::TorviWizardPage(TorviWizard* AWizard) : QWidget(AWizard) {
    // Hidden before it joins, so only a page change shows it.
    setVisible(false);
    setAutoFillBackground(true);
    if (AWizard)
        SetWizard(AWizard);
}

TorviWizardPage::~TorviWizardPage() {
    if (FWizard)
        FWizard->RemovePage(this);
}

// Falls back to the parent widget when FWizard is unset, for example for a page parented to a
// wizard but not inserted.
TorviWizard* TorviWizardPage::OwningWizard() const {
    if (FWizard)
        return FWizard;
    return qobject_cast<TorviWizard*>(parentWidget());
}

void TorviWizardPage::SetCaption(const QString& Value) {
    if (Value == FsCaption)
        return;
    FsCaption = Value;
    // Mnemonic ampersands are stripped for the accessible name, so "&Next" becomes "Next".
    setAccessibleName(QString(Value).remove(QLatin1Char('&')));
    if (TorviWizard* w = OwningWizard())
        w->RepaintStepsAndTitle();
}

void TorviWizardPage::SetTitle(const QString& Value) {
    if (Value == FsTitle)
        return;
    FsTitle = Value;
    // A caption filled from the title is no longer empty, so later title changes leave it as it
    // is.
    if (FsCaption.isEmpty())
        SetCaption(Value);
    TorviWizard* w = qobject_cast<TorviWizard*>(parentWidget());
    // Skipped while the wizard is loading.
    if (w && !w->IsLoading())
        w->RepaintStepsAndTitle();
}

void TorviWizardPage::SetSubTitle(const QString& Value) {
    if (Value == FsSubTitle)
        return;
    FsSubTitle = Value;
    setAccessibleDescription(Value);
    TorviWizard* w = qobject_cast<TorviWizard*>(parentWidget());
    if (w && !w->IsLoading())
        w->RepaintStepsAndTitle();
}

void TorviWizardPage::SetEnabledButtons(TorviWizardButtonSet Value) {
    if (Value == FEnabledButtons)
        return;
    FEnabledButtons = Value;
    if (TorviWizard* w = qobject_cast<TorviWizard*>(parentWidget()))
        w->UpdateButtons();
}

void TorviWizardPage::SetVisibleButtons(TorviWizardButtonSet Value) {
    if (Value == FVisibleButtons)
        return;
    FVisibleButtons = Value;
    if (TorviWizard* w = qobject_cast<TorviWizard*>(parentWidget()))
        w->UpdateButtons();
}

void TorviWizardPage::EnableButton(TorviWizardButtonKind ButtonKind, bool ButtonEnabled) {
    // A kind outside the visible set is left alone; with the default sets, EnableButton(bkFinish,
    // true) does nothing.
    if (!FVisibleButtons.Contains(ButtonKind))
        return;
    if (FEnabledButtons.Contains(ButtonKind) == ButtonEnabled)
        return;
    if (ButtonEnabled)
        FEnabledButtons.Include(ButtonKind);
    else
        FEnabledButtons.Exclude(ButtonKind);
    if (FWizard)
        FWizard->UpdateButtons();
}

QColor TorviWizardPage::Color() const {
    return palette().color(QPalette::Window);
}

void TorviWizardPage::SetColor(const QColor& Value) {
    QPalette p = palette();
    p.setColor(QPalette::Window, Value);
    setPalette(p);
    if (TorviWizard* w = OwningWizard())
        w->RepaintStepsAndTitle();
}

int32_t TorviWizardPage::PageIndex() const {
    TorviWizard* w = OwningWizard();
    return w ? w->IndexOfPage(this) : -1;
}

void TorviWizardPage::SetWizard(TorviWizard* Value) {
    if (Value == FWizard)
        return;
    if (FWizard)
        FWizard->RemovePage(this);
    // The old wizard drops the page before it is reparented.
    setParent(Value);
    setVisible(false);
    // Inserted only after it is parented and hidden.
    if (Value)
        Value->InsertPage(this);
}
