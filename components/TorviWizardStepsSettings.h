#pragma once
// Look and metrics of the wizard's steps panel. Every accepted change repaints
// the panel; changes that move the title bar or the pages re-lay the wizard out.

#include "components/TorviFont.h"
#include "components/TorviWizardTypes.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <cstdint>

class TorviWizardSteps;

class TorviWizardStepsSettings {
  public:
    // Without an owner the object only holds values (e.g. to copy them into a
    // wizard with TorviWizard::SetSteps).
    explicit TorviWizardStepsSettings(TorviWizardSteps* AOwner = nullptr);
    TorviWizardStepsSettings(const TorviWizardStepsSettings&) = delete;
    TorviWizardStepsSettings& operator=(const TorviWizardStepsSettings&) = delete;

    // Copies every value (not the owner) and re-lays the owner's wizard out.
    void Assign(const TorviWizardStepsSettings& Source);

    // Side of a step's square (standard styles); taken when above 7.
    int32_t Size() const { return FnSize; }
    void SetSize(int32_t Value);
    // Height of one step row; taken when above 15, in pspsAdvanced only even.
    int32_t ItemHeight() const { return FnItemHeight; }
    void SetItemHeight(int32_t Value);
    // Height of the active row's notch; taken when above 7, in pspsAdvanced
    // only when not above ItemHeight.
    int32_t ItemEffectHeight() const { return FnItemEffectHeight; }
    void SetItemEffectHeight(int32_t Value);
    // Where the first step starts; taken when above 0.
    int32_t StartX() const { return FnFirstPos.x(); }
    void SetStartX(int32_t Value);
    int32_t StartY() const { return FnFirstPos.y(); }
    void SetStartY(int32_t Value);
    TorviStepPaintStyle PaintStyle() const { return FPaintStyle; }
    void SetPaintStyle(TorviStepPaintStyle Value);
    const QPixmap& BackgroundImage() const { return FBackImage; }
    void SetBackgroundImage(const QPixmap& Value);
    QColor BackgroundColor() const { return FBackColor; }
    void SetBackgroundColor(const QColor& Value);
    TorviBackgroundImageStyle BackgroundImageStyle() const { return FBackImageStyle; }
    void SetBackgroundImageStyle(TorviBackgroundImageStyle Value);
    bool Border() const { return FShowBorder; }
    void SetBorder(bool Value);
    // Outline of a step's square (standard styles).
    QColor Color() const { return FStepColor; }
    void SetColor(const QColor& Value);
    QColor ActiveColor() const { return FStepActColor; }
    void SetActiveColor(const QColor& Value);
    QColor DeactiveColor() const { return FStepDeactColor; }
    void SetDeactiveColor(const QColor& Value);
    // Fill with the wizard's own colour instead of BackgroundColor.
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool Value);
    const TorviFont& ActiveFont() const { return FActiveFont; }
    void SetActiveFont(const TorviFont& Value);
    const TorviFont& DeactiveFont() const { return FDeactiveFont; }
    void SetDeactiveFont(const TorviFont& Value);
    // Width of the steps panel; taken when at least 150.
    int32_t Width() const { return FnWidth; }
    void SetWidth(int32_t Value);

  private:
    void Changed(bool Relayout);

    TorviWizardSteps* FOwner;
    int32_t FnSize = 10;
    int32_t FnItemHeight = 50;
    int32_t FnItemEffectHeight = 50;
    QPoint FnFirstPos{10, 10};
    TorviStepPaintStyle FPaintStyle = pspsStandard;
    QPixmap FBackImage;
    QColor FBackColor;
    TorviBackgroundImageStyle FBackImageStyle = pbisStretch;
    bool FShowBorder = true;
    QColor FStepColor{128, 128, 128};
    QColor FStepActColor{128, 0, 0};
    QColor FStepDeactColor{192, 192, 192};
    bool FParentBackground = false;
    TorviFont FActiveFont;
    TorviFont FDeactiveFont;
    int32_t FnWidth = 150;
};
