#pragma once
// Look of the wizard's title bar: height, background, bottom border and the
// fonts of the active page's title and subtitle.

#include "components/TorviFont.h"

#include <QColor>
#include <cstdint>

class TorviWizardTitle;

class TorviWizardTitleSettings {
  public:
    // Without an owner the object only holds values (e.g. to copy them into a
    // wizard with TorviWizard::SetTitle).
    explicit TorviWizardTitleSettings(TorviWizardTitle* AOwner = nullptr);
    TorviWizardTitleSettings(const TorviWizardTitleSettings&) = delete;
    TorviWizardTitleSettings& operator=(const TorviWizardTitleSettings&) = delete;

    // Copies every value (not the owner) and re-lays the owner's wizard out.
    void Assign(const TorviWizardTitleSettings& Source);

    // Height of the title bar outside pspsAdvanced (there it follows the
    // steps' ItemHeight). A change re-lays the wizard out.
    int32_t Height() const { return FnHeight; }
    void SetHeight(int32_t Value);
    QColor BackgroundColor() const { return FBackColor; }
    void SetBackgroundColor(const QColor& Value);
    // Line along the bottom in the wizard's BorderColor and BorderWidth.
    bool Border() const { return FShowBorder; }
    void SetBorder(bool Value);
    const TorviFont& TitleFont() const { return FTitleFont; }
    void SetTitleFont(const TorviFont& Value);
    const TorviFont& SubtitleFont() const { return FSubtitleFont; }
    void SetSubtitleFont(const TorviFont& Value);

  private:
    void Changed(bool Relayout);

    TorviWizardTitle* FOwner;
    int32_t FnHeight = 50;
    QColor FBackColor;
    bool FShowBorder = true;
    TorviFont FTitleFont;
    TorviFont FSubtitleFont;
};
