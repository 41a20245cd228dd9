// The CAN connection, target bit-rate, detection, transmission and finish
// pages. Their controls and the operations that work on the CAN bus are
// added here with the hardware selection frame; until then each page is
// present with its texts and buttons and an empty body.

#include "TTARVOClient.h"
#include "components/TorviWizardPage.h"
#include "wizard/Globals.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"

namespace {

const char* const kNoCanDrivers = "There are no CAN drivers. Please install the driver.";

} // namespace

void TMainForm::BuildCanPage(TorviWizardPage*) {
    // No controls of its own: the hardware selection frame is placed on it
    // at start-up (CreateConnectFrame).
}

void TMainForm::BuildBaudratePage(TorviWizardPage*) {}

void TMainForm::BuildDetectPage(TorviWizardPage*) {}

void TMainForm::BuildSendPage(TorviWizardPage*) {}

void TMainForm::BuildFinishPage(TorviWizardPage*) {}

bool TMainForm::CreateConnectFrame() {
    // The hardware selection frame is created here with PageCAN as parent,
    // gets OnConnectionSelect as its selection event, is hidden, and its
    // CheckDevices decides whether the start-up goes on. Without a frame
    // there is nothing to check.
    return true;
}

void TMainForm::FreeConnectFrame() {
    delete m_ConnectFrame;
    m_ConnectFrame = nullptr;
}

bool TMainForm::ShowConnectFrame() {
    if (m_fAutomatic)
        return false;
    m_fAutomatic = true;
    EnablePageButtons(PageCAN(), false, {bkNext});
    const bool shown = m_ConnectFrame != nullptr;
    m_fAutomatic = false;
    return shown;
}

bool TMainForm::ConnectHardware() {
    if (!m_ConnectFrame)
        return false;
    return gCanClient && gCanClient->Connect();
}

bool TMainForm::DisconnectHardware() {
    if (!m_ConnectFrame)
        return false;
    if (!gCanClient || !gCanClient->IsConnected())
        return true;
    return gCanClient->Disconnect();
}

void TMainForm::OnConnectionSelect(bool IsOneSelected) {
    EnablePageButtons(PageCAN(), IsOneSelected, {bkNext});
}

bool TMainForm::PrepareBitratePage() {
    EnablePageButtons(PageBaudrate(), false, {bkNext});
    if (!gCanClient || !gCanClient->DriverInstalled()) {
        wizard::ShowMessage(this, QString::fromLatin1(kNoCanDrivers),
                            wizard::TMessageIcon::Information);
        return false;
    }
    if (!ConnectHardware())
        return false;
    // The target bit-rate list is filled from the bus bit rate here.
    return false;
}

bool TMainForm::StartDetection() { return false; }

bool TMainForm::StartTransmission() { return false; }

void TMainForm::SetProgressPos(int32_t, bool) {}
