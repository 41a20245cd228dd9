// The exported entry points: argument checks that need no state, then the driver.
#include "Driver.h"
#include "ModuleWriters.h"
#include "kelda2.h"

#include <cstring>

using driver::Driver;

extern "C" {

uint32_t CAN_SetDeviceName(const char* lpszDevice) {
    return Driver::instance().setDeviceName(lpszDevice);
}

uint32_t CAN_GetDeviceName(char* szBuff) {
    return Driver::instance().getDeviceName(szBuff);
}

uint32_t CAN_RegisterClient(const char* lpszName, uint32_t hWnd, uint8_t* hClient) {
    return Driver::instance().registerClient(lpszName, hWnd, hClient);
}

uint32_t CAN_RegisterHardware(uint8_t hHw, uint16_t wDriverNo, uint16_t wBusID, uint32_t dwPortBase,
                              uint16_t wIntNo) {
    return Driver::instance().registerHardware(hHw, wDriverNo, wBusID, dwPortBase, wIntNo);
}

uint32_t CAN_RegisterNet(uint8_t hNet, const char* lpszName, uint8_t hHw, uint16_t wBTR0BTR1) {
    return Driver::instance().registerNet(hNet, lpszName, hHw, wBTR0BTR1);
}

uint32_t CAN_RemoveNet(uint8_t hNet) {
    return Driver::instance().removeNet(hNet);
}

uint32_t CAN_RemoveHardware(uint8_t hHw) {
    return Driver::instance().removeHardware(hHw);
}

uint32_t CAN_RemoveClient(uint8_t hClient) {
    return Driver::instance().removeClient(hClient);
}

uint32_t CAN_ConnectToNet(uint8_t hClient, const char* lpszNetName, uint8_t* hNet) {
    return Driver::instance().connectToNet(hClient, lpszNetName, hNet);
}

uint32_t CAN_DisconnectFromNet(uint8_t hClient, uint8_t hNet) {
    return Driver::instance().disconnectFromNet(hClient, hNet);
}

uint32_t CAN_Read(uint8_t hClient, Kelda2Msg* MsgBuff, uint8_t* hNet, Kelda2Timestamp* Time) {
    return Driver::instance().read(hClient, MsgBuff, hNet, Time);
}

uint32_t CAN_WaitForMessage(uint8_t hClient, uint32_t dwTimeoutMs) {
    return Driver::instance().waitForMessage(hClient, dwTimeoutMs);
}

// The buffer is taken as an array of at least nMaxMsgCount Kelda2Msg records and passed on with
// that count.
uint32_t CAN_Read_Multi(uint8_t hClient, void* pMultiMsgBuff, int32_t nMaxMsgCount,
                        int32_t* nMsgCount) {
    return Driver::instance().readMulti(hClient, static_cast<Kelda2Msg*>(pMultiMsgBuff),
                                        nMaxMsgCount, nMsgCount);
}

// The timestamp argument is accepted and never looked at; the driver's write gets only the client,
// the net and the message.
uint32_t CAN_Write(uint8_t hClient, uint8_t hNet, Kelda2Msg* MsgBuff, Kelda2Timestamp*) {
    return Driver::instance().write(hClient, hNet, MsgBuff);
}

// Answered without going through Driver::instance(): the null check is the only argument check,
// and the clock is read through the static Driver::now().
uint32_t CAN_GetSystemTime(Kelda2Timestamp* TimeBuff) {
    if (!TimeBuff)
        return KELDA2_ERR_ILLPARAMVAL;
    *TimeBuff = Driver::now();
    return 0;
}

uint32_t CAN_Status(uint8_t hHw) {
    return Driver::instance().status(hHw);
}

uint32_t CAN_RegisterMsg(uint8_t hClient, uint8_t hNet, Kelda2Msg* Msg1, Kelda2Msg* Msg2) {
    return Driver::instance().registerMsg(hClient, hNet, Msg1, Msg2);
}

// The text is cut to KELDA2_ERRTEXT_BUFFER - 1 bytes and always followed by a zero byte, so a
// message of any length fits a buffer of that size; a null buffer is refused before the driver is
// asked.
uint32_t CAN_GetErrText(uint32_t dwError, char* lpszTextBuff) {
    if (!lpszTextBuff)
        return KELDA2_ERR_ILLPARAMVAL;
    const std::string text = Driver::errorText(dwError);
    const size_t n = std::min<size_t>(text.size(), KELDA2_ERRTEXT_BUFFER - 1);
    std::memcpy(lpszTextBuff, text.data(), n);
    lpszTextBuff[n] = '\0';
    return 0;
}

uint32_t CAN_GetHwParam(uint8_t hHw, uint16_t wParam, void* pBuff, uint16_t wBuffLen) {
    return Driver::instance().getHwParam(hHw, wParam, pBuff, wBuffLen);
}

uint32_t CAN_SetHwParam(uint8_t hHw, uint16_t wParam, uint32_t dwValue) {
    return Driver::instance().setHwParam(hHw, wParam, dwValue);
}

uint32_t CAN_GetNetParam(uint8_t hNet, uint16_t wParam, void* pBuff, uint16_t wBuffLen) {
    return Driver::instance().getNetParam(hNet, wParam, pBuff, wBuffLen);
}

uint32_t CAN_ResetClient(uint8_t hClient) {
    return Driver::instance().resetClient(hClient);
}

uint32_t CAN_ResetHardware(uint8_t hHw) {
    return Driver::instance().resetHardware(hHw);
}

uint32_t CAN_GetDriverName(uint16_t i, char* lpszNameBuff) {
    if (!lpszNameBuff)
        return KELDA2_ERR_ILLPARAMVAL;
    // The name is looked up first and blanked afterwards, so a driver hidden by the family's
    // filter still returns 0, just with an empty name.
    std::string name = Driver::driverName(i);
    // A legacy family names only the drivers it takes.
    const std::string family = Driver::instance().currentFamily();
    // Indices 1, 4 and 9 count as ISA cards: with family "tarvo_isa" only they keep their names,
    // with "tarvo_dng" only they are blanked, and any other family leaves every name as it is. For
    // example, family "tarvo_dng" with i = 4 gives an empty string.
    const bool isaCard = i == 1 || i == 4 || i == 9;
    if ((family == "tarvo_isa" && !isaCard) || (family == "tarvo_dng" && isaCard))
        name.clear();
    // Truncated to KELDA2_NAME_BUFFER - 1 bytes and zero-terminated, the same way as the error
    // text.
    const size_t n = std::min<size_t>(name.size(), KELDA2_NAME_BUFFER - 1);
    std::memcpy(lpszNameBuff, name.data(), n);
    lpszNameBuff[n] = '\0';
    return 0;
}

// Writes a fixed version text; no driver state is consulted.
uint32_t CAN_VersionInfo(char* lpszVersion) {
    if (!lpszVersion)
        return KELDA2_ERR_ILLPARAMVAL;
    std::strcpy(lpszVersion, "libkelda2 1.0.0");
    return 0;
}

// The claim goes to the module writers of the driver's current family rather than to the driver
// itself.
uint32_t CAN_ClaimModule(uint8_t hClient, uint8_t hNet, uint16_t wAddress, char* lpszHolder) {
    std::string holder;
    const uint32_t code =
        driver::claimModule(Driver::instance().currentFamily(), hClient, hNet, wAddress, holder);
    // The holder is optional: the result code is returned the same way whether or not a buffer for
    // it was given, and a given buffer receives at most KELDA2_ERRTEXT_BUFFER - 1 bytes plus a
    // zero byte.
    if (lpszHolder) {
        const size_t n = std::min<size_t>(holder.size(), KELDA2_ERRTEXT_BUFFER - 1);
        std::memcpy(lpszHolder, holder.data(), n);
        lpszHolder[n] = '\0';
    }
    return code;
}

// Released through the current family as well, so a claim and its release must happen under the
// same family.
uint32_t CAN_ReleaseModule(uint8_t hClient, uint8_t hNet, uint16_t wAddress) {
    return driver::releaseModule(Driver::instance().currentFamily(), hClient, hNet, wAddress);
}

} // extern "C"
