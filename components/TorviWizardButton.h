#pragma once
// A navigation button of the wizard: the push button itself and the wrapper
// through which the wizard's ButtonStart ... ButtonHelp are set up.

#include "components/TorviWizardTypes.h"

#include <QPushButton>
#include <QString>
#include <cstdint>

class TorviWizard;

// A push button that knows its wizard and carries a modal result.
class TorviWizardCustomButton : public QPushButton {
    Q_OBJECT

  public:
    TorviWizardCustomButton(TorviWizard* AWizard, QWidget* Parent);
    TorviWizard* Wizard() const { return FWizard; }
    int32_t ModalResult() const { return FModalResult; }
    void SetModalResult(int32_t Value) { FModalResult = Value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);
    QString Hint() const { return FHint; }
    void SetHint(const QString& Value);

  protected:
    // Outside a dialog, a push button drops its default mark when the focus
    // leaves it and a focused one takes the mark. The wizard decides which
    // button is the default, so the focus changes neither.
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

  private:
    void ApplyHint();

    TorviWizard* FWizard;
    int32_t FModalResult = mrNone;
    bool FShowHint = false;
    QString FHint;
};

// Forwards its properties to the push button; without one, reads give empty
// texts or 0 and writes do nothing.
class TorviWizardButton {
  public:
    TorviWizardButton(TorviWizard* AWizard, TorviWizardCustomButton* AControl);
    TorviWizardButton(const TorviWizardButton&) = delete;
    TorviWizardButton& operator=(const TorviWizardButton&) = delete;

    // Copies caption, modal result, hint and width.
    void Assign(const TorviWizardButton& Source);

    QString Caption() const;
    void SetCaption(const QString& Value);
    int32_t ModalResult() const;
    // mrCancel or mrClose close the wizard's window after the click.
    void SetModalResult(int32_t Value);
    bool ShowHint() const;
    void SetShowHint(bool Value);
    QString Hint() const;
    void SetHint(const QString& Value);
    int32_t Width() const;
    // A new width re-arranges the buttons.
    void SetWidth(int32_t Value);

    TorviWizardCustomButton* Control() const { return FControl; }

  private:
    TorviWizardCustomButton* FControl;
    TorviWizard* FWizard;
};
