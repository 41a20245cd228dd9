#pragma once
// The wizard's ten pages, their texts and buttons, and the navigation rules
// behind Next, Back and the page redirection. No widgets: the main form
// applies these to its wizard control.

#include "components/TorviWizardTypes.h"

#include <cstdint>

namespace wizard {

enum TWizardPage : int32_t {
    wpWelcome = 0,
    wpOpen,
    wpTemp,
    wpRefTemp,
    wpSave,
    wpCAN,
    wpBaudrate,
    wpDetect,
    wpSend,
    wpFinish
};

constexpr int32_t kWizardPageCount = 10;

struct TWizardPageInfo {
    const char* sName;     // object name of the page, e.g. "PageWelcome"
    const char* sCaption;  // step caption
    const char* sTitle;    // title bar
    const char* sSubTitle; // title bar, second line
    TorviWizardButtonSet EnabledButtons;
    TorviWizardButtonSet VisibleButtons;
};

// Page Index (0..9); other indexes raise common::EListError.
const TWizardPageInfo& PageInfo(int32_t Index);

// The operations behind the navigation buttons; the main form provides them.
class IWizardOperations {
  public:
    virtual ~IWizardOperations() = default;
    // Next checks; false keeps the wizard on its page.
    virtual bool OpenConfiguration() = 0;
    virtual bool SaveConfiguration() = 0;
    virtual bool PrepareBitratePage() = 0;
    virtual bool StartDetection() = 0;
    virtual bool StartTransmission() = 0;
    // Back on the temperature page: true when the user accepts losing the edits.
    virtual bool ConfirmBackFromTemp() = 0;
    virtual bool DisconnectHardware() = 0;
};

// Next on ActivePage (-1: none); true when the wizard must stay on the page.
bool NextStops(int32_t ActivePage, IWizardOperations& Operations);
// Back on ActivePage (-1: none); true when the wizard must stay on the page.
bool BackStops(int32_t ActivePage, IWizardOperations& Operations);
// The page the wizard goes to when it is about to change from ActivePage to
// ToPage: Back on the finish page lands on the detection page.
int32_t RedirectPage(int32_t ActivePage, int32_t ToPage);
// F5 starts a detection only on the detection page.
bool DetectShortCutApplies(int32_t ActivePage);
// Ctrl+T belongs to the transmission log's menu: it transmits again only on
// the transmission page (and only while that menu item is enabled).
bool TransmitShortCutApplies(int32_t ActivePage);

} // namespace wizard
