#pragma once
// The wizard's title bar with the active page's title and subtitle.

#include "components/TorviWizardTitleSettings.h"

#include <QWidget>
#include <cstdint>
#include <memory>

class TorviWizard;

class TorviWizardTitle : public QWidget {
    Q_OBJECT

  public:
    explicit TorviWizardTitle(TorviWizard* AOwner);
    ~TorviWizardTitle() override;

    TorviWizardTitleSettings* Settings() const { return FSettings.get(); }
    // The current height, or 51 while it is 0.
    int32_t DefaultHeight() const { return height() != 0 ? height() : FDefaultHeight; }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    friend class TorviWizardTitleSettings;
    void SettingsChanged(bool Relayout);

    TorviWizard* FOwner;
    std::unique_ptr<TorviWizardTitleSettings> FSettings;
    int32_t FDefaultHeight = 51;
};
