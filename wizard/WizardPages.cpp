/*
 * Holds one fixed table of page texts and button sets indexed by TWizardPage, plus the rules that
 * decide whether Next or Back may leave a page. The navigation checks call into IWizardOperations,
 * which the main form implements, and a false result keeps the wizard on its page.
 */
#include "wizard/WizardPages.h"

#include "common/ListIndex.h"

#include <array>

namespace wizard {

namespace {

constexpr TorviWizardButtonSet kBackNextCancel{bkBack, bkNext, bkCancel};

// Entries must stay in TWizardPage order because PageInfo indexes by the enum value; the welcome
// page enables Back without showing it, and the finish page shows Cancel without enabling it.
const std::array<TWizardPageInfo, kWizardPageCount> kPages = {{
    {"PageWelcome", "1. Welcome", "Welcome", "Welcome to the Calvo.", kBackNextCancel,
     TorviWizardButtonSet{bkNext, bkCancel}},
    {"PageOpen", "2. Open", "Open", "Open a CANdb configuration file or create a new One.",
     kBackNextCancel, kBackNextCancel},
    {"PageTemp", "3. Temperature", "Temperature",
     "Configure the parameters for the temperature inputs of the Thermocouple module. ",
     kBackNextCancel, kBackNextCancel},
    {"PageRefTemp", "4. Reference Temperature", "Reference Temperature",
     "Configure the parameters for the reference temperature inputs of the Thermocouple "
     "module. ",
     kBackNextCancel, kBackNextCancel},
    {"PageSave", "5. Save", "Save", "Save to CANdb configuration file.", kBackNextCancel,
     kBackNextCancel},
    {"PageCAN", "6. CAN Connection", "CAN Connection", "Connect to TARVO hardware.",
     kBackNextCancel, kBackNextCancel},
    {"PageBaudrate", "7. Hardware Bit Rate", "Hardware Bit Rate",
     "Select the bit rate for the target hardware", kBackNextCancel, kBackNextCancel},
    {"PageDetect", "8. Module Detection", "Module Detection",
     "Detect the connected Thermocouple modules.", kBackNextCancel, kBackNextCancel},
    {"PageSend", "9. Transmit Configuration", "Transmit Configuration",
     "Transmitting the configuration to the selected Thermocouple module.", kBackNextCancel,
     kBackNextCancel},
    {"PageFinish", "10. Configuration complete", "Configuration complete",
     "The wizard has finished the configuration.", TorviWizardButtonSet{bkStart, bkBack, bkFinish},
     TorviWizardButtonSet{bkStart, bkBack, bkFinish, bkCancel}},
}};

} // namespace

const TWizardPageInfo& PageInfo(int32_t Index) {
    if (Index < 0 || Index >= kWizardPageCount)
        throw common::EListError(Index);
    return kPages[static_cast<size_t>(Index)];
}

bool NextStops(int32_t ActivePage, IWizardOperations& Operations) {
    switch (ActivePage) {
    case wpOpen:
        // A failed operation becomes a stop; -1 and every page without a case, the transmission
        // page included, fall to default and never stop.
        return !Operations.OpenConfiguration();
    case wpSave:
        return !Operations.SaveConfiguration();
    case wpCAN:
        return !Operations.PrepareBitratePage();
    case wpBaudrate:
        return !Operations.StartDetection();
    case wpDetect:
        return !Operations.StartTransmission();
    default:
        // The grids write every edit at once; the other pages have no check.
        return false;
    }
}

bool BackStops(int32_t ActivePage, IWizardOperations& Operations) {
    switch (ActivePage) {
    case wpTemp:
        return !Operations.ConfirmBackFromTemp();
    case wpBaudrate:
        // Going back from the bit-rate page disconnects the hardware, and if that fails the wizard
        // stays.
        return !Operations.DisconnectHardware();
    default:
        return false;
    }
}

int32_t RedirectPage(int32_t ActivePage, int32_t ToPage) {
    // Any move from the finish page to the transmission page lands on detection instead, which
    // matches what the finish help says Back does.
    if (ActivePage == wpFinish && ToPage == wpSend)
        return wpDetect;
    return ToPage;
}

bool DetectShortCutApplies(int32_t ActivePage) {
    return ActivePage == wpDetect;
}

bool TransmitShortCutApplies(int32_t ActivePage) {
    return ActivePage == wpSend;
}

} // namespace wizard
