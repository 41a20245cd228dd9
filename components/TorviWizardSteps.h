#pragma once
// The wizard's steps panel: lists every page by its caption and marks the
// active one, in one of three paint styles.

#include "components/TorviWizardStepsSettings.h"

#include <QWidget>
#include <memory>

class TorviWizard;
class QPainter;

class TorviWizardSteps : public QWidget {
    Q_OBJECT

  public:
    explicit TorviWizardSteps(TorviWizard* AOwner);
    ~TorviWizardSteps() override;

    TorviWizardStepsSettings* Settings() const { return FSettings.get(); }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    friend class TorviWizardStepsSettings;
    void SettingsChanged(bool Relayout);

    void PaintBackgroundImage(QPainter& Canvas) const;
    void PaintStandard(QPainter& Canvas) const;
    void PaintAdvanced(QPainter& Canvas) const;
    void PaintBottomBorder(QPainter& Canvas, int32_t FromY) const;

    TorviWizard* FOwner;
    std::unique_ptr<TorviWizardStepsSettings> FSettings;
};
