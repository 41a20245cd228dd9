/*
 * Loads a CAN driver library at run time, resolves its exported functions into member function
 * pointers, and forwards each wrapper call to them together with the stored client, net and
 * hardware handles. The constructor does all loading and must succeed for anything else to work.
 * If it fails, every pointer stays null and the wrappers return can::kErrNoVxd instead of calling
 * through. Changing the hardware handle queries the library for the hardware type and listen-only
 * mode and caches the answers in m_HwType, m_fPelican and m_ListenOnly. Static tables translate
 * device enum values to driver names and bus timing codes to display text.
 */
#include "TTARVOComm.h"

#include "HardwareParams.h"
#include "MessageSink.h"
#include "common/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

const char* const kLibraryFile = "libkelda2.so";
const char* const kLibraryMissing = "libkelda2.so not found.";

// Indexed directly by TTARVODevice, so the order must follow the enum; the empty entry serves
// tarvo_unknown. SetDevice compares lowercased input against these entries, so they must stay
// lowercase.
const char* const kDeviceNames[] = {"",           "orvican",      "tarvo_isa",
                                    "tarvo_dng",  "tarvo_pci",    "tarvo_usb",
                                    "tarvo_usb2", "tarvo_pccard", "tarvo_1394"};
// Display labels in the same order as kDeviceNames, indexed by the same enum.
const char* const kShortNames[] = {"",    "Orvican", "ISA",     "Dongle",  "PCI",
                                   "USB", "USB2",    "PC card", "FireWire"};

struct BaudText {
    uint16_t code;
    const char* text;
};
// Lookup table for both directions: Baud2Text matches the code exactly, and Text2Baud matches the
// label ignoring ASCII case. For example, 0x001C gives "500 kBit/s", and "500 KBIT/S" gives
// 0x001C. Codes and labels must each stay unique for the round trip to hold.
const BaudText kBaudTexts[] = {
    {0x0014, "1 MBit/s"},      {0x0016, "800 kBit/s"},    {0x001C, "500 kBit/s"},
    {0x011C, "250 kBit/s"},    {0x031C, "125 kBit/s"},    {0x432F, "100 kBit/s"},
    {0xC34E, "95,238 kBit/s"}, {0x4B14, "83,333 kBit/s"}, {0x472F, "50 kBit/s"},
    {0x1414, "47,619 kBit/s"}, {0x1D14, "33,333 kBit/s"}, {0x532F, "20 kBit/s"},
    {0x672F, "10 kBit/s"},     {0x7F7F, "5 kBit/s"},
};

// Resolves the running program's path through the /proc/self/exe link and strips the last
// component, so "/opt/x/bin/prog" becomes "/opt/x/bin". Returns an empty string if the link can't
// be read or the path has no slash.
std::string executableDirectory() {
    char path[4096];
    // readlink writes no terminator, so one byte is held back for the one added below.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    std::string dir(path);
    const auto slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

// Next to the program (build tree), then where the installed programs keep
// it, then the loader's own search path.
void* loadLibrary() {
    // With no known program directory, both directory-relative attempts are skipped. RTLD_NOW
    // makes unresolved dependencies fail at load rather than at the first call, and RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    const std::string dir = executableDirectory();
    if (!dir.empty())
        for (const char* folder : {"/", "/../" CALVO_INSTALL_PRIVATE_LIBDIR "/"})
            if (void* h = ::dlopen((dir + folder + kLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL))
                return h;
    return ::dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
}

// Stores null when the symbol is absent; every wrapper tests for that before calling.
template <typename T> void lookup(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(::dlsym(lib, name));
}

} // namespace

TTARVOComm::TTARVOComm() {
    m_hKeldaDLL = loadLibrary();
    if (!m_hKeldaDLL) {
        // Returns early with every entry point null, so DriverInstalled() reports false and each
        // wrapper yields kErrNoVxd.
        can::showMessage(kLibraryMissing, can::MessageIcon::Error);
        return;
    }
    void* lib = m_hKeldaDLL;
    lookup(lib, "CAN_SetDeviceName", m_CANSetDeviceName);
    lookup(lib, "CAN_GetDeviceName", m_CANGetDeviceName);
    lookup(lib, "CAN_RegisterHardware", m_CANRegisterHardware);
    lookup(lib, "CAN_RegisterNet", m_CANRegisterNet);
    lookup(lib, "CAN_RegisterClient", m_CANRegisterClient);
    // The remaining entry points are resolved only when client registration exists; otherwise they
    // stay null even if the library exports them.
    if (m_CANRegisterClient) {
        lookup(lib, "CAN_RemoveNet", m_CANRemoveNet);
        lookup(lib, "CAN_RemoveHardware", m_CANRemoveHardware);
        lookup(lib, "CAN_RemoveClient", m_CANRemoveClient);
        lookup(lib, "CAN_ConnectToNet", m_CANConnectToNet);
        lookup(lib, "CAN_DisconnectFromNet", m_CANDisconnectFromNet);
        lookup(lib, "CAN_GetSystemTime", m_CANGetSystemTime);
        lookup(lib, "CAN_Read", m_CANRead);
        lookup(lib, "CAN_Read_Multi", m_CANReadMulti);
        lookup(lib, "CAN_Write", m_CANWrite);
        lookup(lib, "CAN_Status", m_CANStatus);
        lookup(lib, "CAN_RegisterMsg", m_CANRegisterMsg);
        lookup(lib, "CAN_GetErrText", m_CANGetErrText);
        lookup(lib, "CAN_GetHwParam", m_CANGetHwParam);
        lookup(lib, "CAN_SetHwParam", m_CANSetHwParam);
        lookup(lib, "CAN_GetNetParam", m_CANGetNetParam);
        lookup(lib, "CAN_ResetClient", m_CANResetClient);
        lookup(lib, "CAN_ResetHardware", m_CANResetHardware);
        lookup(lib, "CAN_GetDriverName", m_CANGetDriverName);
        lookup(lib, "CAN_VersionInfo", m_CANVersionInfo);
        lookup(lib, "CAN_ClaimModule", m_CANClaimModule);
        lookup(lib, "CAN_ReleaseModule", m_CANReleaseModule);
        lookup(lib, "CAN_WaitForMessage", m_CANWaitForMessage);
    }
    // Set after all lookups, so it reflects only whether the multi-read entry was found.
    m_fMultiReadPossible = m_CANReadMulti != nullptr;
    m_CurrentDevice = tarvo_unknown;
}

// Releases the handle obtained from dlopen, and only when loading succeeded.
TTARVOComm::~TTARVOComm() {
    if (m_hKeldaDLL)
        ::dlclose(m_hKeldaDLL);
}

// Direct array index with no range check, so device must be a valid enum value.
const char* TTARVOComm::DeviceName(TTARVODevice device) {
    return kDeviceNames[device];
}
const char* TTARVOComm::DeviceShortName(TTARVODevice device) {
    return kShortNames[device];
}

// Linear search through kBaudTexts; any code not in the table, such as a user-entered timing,
// yields "Custom".
std::string TTARVOComm::Baud2Text(uint16_t Baud) {
    for (const auto& b : kBaudTexts)
        if (b.code == Baud)
            return b.text;
    return "Custom";
}

// Returns 0 when no label matches, which includes "Custom".
uint16_t TTARVOComm::Text2Baud(const std::string& Str) {
    const std::string wanted = common::AsciiLower(Str);
    for (const auto& b : kBaudTexts)
        if (common::AsciiLower(b.text) == wanted)
            return b.code;
    return 0;
}

std::string TTARVOComm::Device() const {
    return kDeviceNames[m_CurrentDevice];
}

// The library must accept the name first; if it is missing or returns nonzero, m_CurrentDevice
// keeps its old value. On success the device resets to unknown and then takes the enum whose table
// name equals the lowercased input, so "TARVO_USB" selects tarvo_usb. A name not in the table
// leaves it unknown.
void TTARVOComm::SetDevice(const std::string& name) {
    if (!m_CANSetDeviceName || m_CANSetDeviceName(name.c_str()) != 0)
        return;
    m_CurrentDevice = tarvo_unknown;
    for (int d = tarvo_orvican; d <= tarvo_1394; ++d)
        if (common::AsciiLower(name) == kDeviceNames[d])
            m_CurrentDevice = static_cast<TTARVODevice>(d);
}

// Calls fn only when the entry point was resolved, and returns kErrNoVxd otherwise. fn is
// evaluated twice, but the arguments are evaluated only once.
#define CALL_OR_NOVXD(fn, ...) ((fn) ? (fn)(__VA_ARGS__) : can::kErrNoVxd)

uint32_t TTARVOComm::RegisterClient(const char* lpszName, uint32_t hWnd, uint8_t& hClient) {
    // A null or empty name, or a zero window handle, is rejected with kErrResource before the
    // library is consulted.
    if (!lpszName || !*lpszName || hWnd == 0)
        return can::kErrResource;
    return CALL_OR_NOVXD(m_CANRegisterClient, lpszName, hWnd, &hClient);
}

uint32_t TTARVOComm::RegisterNet(uint8_t hNet, const char* lpszName, uint8_t hHw,
                                 uint16_t wBTR0BTR1) {
    return CALL_OR_NOVXD(m_CANRegisterNet, hNet, lpszName, hHw, wBTR0BTR1);
}

uint32_t TTARVOComm::RegisterHardware(uint8_t hHw, uint16_t wDriverNo, uint16_t wBusID,
                                      uint32_t dwPortBase, uint16_t wIntNo) {
    return CALL_OR_NOVXD(m_CANRegisterHardware, hHw, wDriverNo, wBusID, dwPortBase, wIntNo);
}

uint32_t TTARVOComm::RemoveNet(uint8_t hNet) {
    return CALL_OR_NOVXD(m_CANRemoveNet, hNet);
}
uint32_t TTARVOComm::RemoveHardware(uint8_t hHw) {
    return CALL_OR_NOVXD(m_CANRemoveHardware, hHw);
}
uint32_t TTARVOComm::RemoveClient(uint8_t hClient) {
    return CALL_OR_NOVXD(m_CANRemoveClient, hClient);
}

uint32_t TTARVOComm::ConnectToNet(uint8_t hClient, const char* lpszNetName, uint8_t& hNet) {
    // A zero client handle or an empty net name gives kErrIllClient without any library call.
    if (hClient == 0 || !lpszNetName || !*lpszNetName)
        return can::kErrIllClient;
    if (!m_CANConnectToNet)
        return can::kErrNoVxd;
    // The caller's hNet is written by the library here. From this point the returned code comes
    // from the message registration below, not from the connect call.
    const uint32_t code = m_CANConnectToNet(hClient, lpszNetName, &hNet);
    if (code != 0)
        return code;
    // Exactly the protocol's identifier, standard frames.
    TCANMsg from;
    from.dwID = 0x7E7;
    TCANMsg to;
    to.dwID = 0x7E7;
    return CALL_OR_NOVXD(m_CANRegisterMsg, hClient, hNet, &from, &to);
}

uint32_t TTARVOComm::DisconnectFromNet(uint8_t hClient, uint8_t hNet) {
    if (hClient == 0 || hNet == 0)
        return can::kErrIllClient;
    return CALL_OR_NOVXD(m_CANDisconnectFromNet, hClient, hNet);
}

uint32_t TTARVOComm::Read(TCANMsg& msgbuff, uint8_t& hNet, TCANTimestamp& rcvtime) {
    // Uses the stored m_hClient set through SetClientHandle; the net the frame came from is
    // reported through hNet.
    return CALL_OR_NOVXD(m_CANRead, m_hClient, &msgbuff, &hNet, &rcvtime);
}

uint32_t TTARVOComm::ReadMulti(void* pMultiMsgBuff, int32_t nMaxMsgCount, int32_t& nMsgCount) {
    // Only ReadMulti takes m_cs, so concurrent multi-reads on one object are serialized while the
    // other wrappers are not.
    std::lock_guard<std::mutex> lock(m_cs);
    return CALL_OR_NOVXD(m_CANReadMulti, m_hClient, pMultiMsgBuff, nMaxMsgCount, &nMsgCount);
}

uint32_t TTARVOComm::Write(TCANMsg& msgbuff, TCANTimestamp& sendtime) {
    // Sends on the stored client and net handles; SetClientHandle and SetNetHandle must have been
    // called first.
    return CALL_OR_NOVXD(m_CANWrite, m_hClient, m_hNet, &msgbuff, &sendtime);
}

uint32_t TTARVOComm::GetSystemTime(TCANTimestamp& time) {
    return CALL_OR_NOVXD(m_CANGetSystemTime, &time);
}

uint32_t TTARVOComm::RegisterMsg(uint8_t hNet, TCANMsg& Msg1, TCANMsg& Msg2) {
    return CALL_OR_NOVXD(m_CANRegisterMsg, m_hClient, hNet, &Msg1, &Msg2);
}

uint32_t TTARVOComm::GetNetParam(uint8_t hNet, uint16_t wParam, void* pBuff, uint16_t wBuffLen) {
    return CALL_OR_NOVXD(m_CANGetNetParam, hNet, wParam, pBuff, wBuffLen);
}

uint32_t TTARVOComm::GetNetParam(uint8_t hNet, uint16_t wParam, uint32_t& pInt) {
    // The buffer is zeroed, so bytes the library does not write read as zero. The first four bytes
    // are combined whatever the returned code is. For example, bytes 13 00 00 00 give 19, and a
    // failed call that writes nothing gives 0.
    uint8_t buffer[256] = {};
    const uint32_t code = GetNetParam(hNet, wParam, buffer, sizeof buffer);
    pInt = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
           static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
    return code;
}

uint32_t TTARVOComm::GetHardwareParam(uint8_t hHw, uint16_t wParam, void* pBuff,
                                      uint16_t wBuffLen) {
    return CALL_OR_NOVXD(m_CANGetHwParam, hHw, wParam, pBuff, wBuffLen);
}

uint32_t TTARVOComm::GetDriverName(uint16_t i, char* lpszNameBuff) {
    return CALL_OR_NOVXD(m_CANGetDriverName, i, lpszNameBuff);
}

void TTARVOComm::GetErrorText(uint32_t dwErr, char* pszBuff) {
    // Without the entry point pszBuff is left untouched, so the caller must not rely on it being
    // filled.
    if (m_CANGetErrText)
        m_CANGetErrText(dwErr, pszBuff);
}

uint32_t TTARVOComm::HardwareStatus() {
    // Queries the stored hardware handle m_hHw, not a parameter.
    return CALL_OR_NOVXD(m_CANStatus, m_hHw);
}

uint32_t TTARVOComm::ResetClient(uint8_t hClient) {
    return CALL_OR_NOVXD(m_CANResetClient, hClient);
}

uint32_t TTARVOComm::ResetHardware(uint8_t hHw) {
    return CALL_OR_NOVXD(m_CANResetHardware, hHw);
}

void TTARVOComm::SetHardwareHandle(uint8_t value) {
    // An unchanged handle returns at once, so the library is not queried again.
    if (value == m_hHw)
        return;
    m_hHw = value;
    // Handle 0 means no hardware: the type is set to none and m_fPelican is set to true.
    if (value == 0) {
        m_HwType = htNone;
        m_fPelican = true;
    } else {
        uint32_t code = 0;
        // A failed type query clears both m_fPelican and the type.
        if (GetHardwareParam(m_hHw, can::hwparam::kType, &code, 0) != 0) {
            m_fPelican = false;
            m_HwType = htNone;
        } else {
            // Codes up to 0x100 are told apart by the reported name: a name containing "dongle" in
            // any case means htDongle, and anything else, including a failed name query, means a
            // plug-in card. Codes 0x101 to 0x200 mean a plug-in card, and 0x201 to 0x300 mean USB.
            // Larger codes leave m_HwType as it was.
            m_fPelican = code > 4;
            if (code <= 0x100) {
                char name[162] = {};
                if (GetHardwareParam(m_hHw, can::hwparam::kName, name, sizeof name) != 0) {
                    m_HwType = htPluginCard;
                } else {
                    // Forces a terminator in case the library filled all 162 bytes.
                    name[sizeof name - 1] = '\0';
                    m_HwType = common::AsciiLower(name).find("dongle") != std::string::npos
                                   ? htDongle
                                   : htPluginCard;
                }
            } else if (code <= 0x200) {
                m_HwType = htPluginCard;
            } else if (code <= 0x300) {
                m_HwType = htUSB;
            }
        }
    }
    // Runs after every real handle change, including a change to 0, so m_ListenOnly always matches
    // m_hHw.
    UpdateControllerOptions();
}

uint8_t TTARVOComm::DetectHardwareType(uint8_t hHw) {
    // Handle 0 means use the hardware behind the current net. It is read from net parameter 19 of
    // m_hNet and becomes 0 if that query fails.
    if (hHw == 0) {
        uint32_t netHw = 0;
        if (GetNetParam(m_hNet, 19, netHw) != 0)
            netHw = 0;
        hHw = static_cast<uint8_t>(netHw);
    }
    uint32_t code = 0;
    if (GetHardwareParam(hHw, can::hwparam::kType, &code, 0) != 0) {
        m_HwType = htNone;
        return hHw;
    }
    // Worked cases: 5 gives htDongle, 9 gives htPluginCard, 0x80 gives htNone, 0x250 gives htUSB
    // and 0x450 gives htPCCard. m_hHw itself is not changed.
    if (code == 0)
        m_HwType = htNone;
    else if (code == 1 || code == 4 || code == 9)
        m_HwType = htPluginCard;
    else if (code <= 8)
        m_HwType = htDongle;
    else if (code <= 0x100)
        m_HwType = htNone;
    else if (code <= 0x200)
        m_HwType = htPluginCard;
    else if (code <= 0x300)
        m_HwType = htUSB;
    else if (code <= 0x400)
        m_HwType = ht1394;
    else if (code <= 0x500)
        m_HwType = htPCCard;
    else
        m_HwType = htNone;
    // Returns the handle that was actually queried, also on failure, so the caller learns the
    // handle resolved from the net.
    return hHw;
}

void TTARVOComm::UpdateControllerOptions() {
    // Handles 0 and 255 mark the state as unknown without asking the library.
    if (m_hHw == 0 || m_hHw == 255) {
        m_ListenOnly = coUnknown;
        return;
    }
    uint32_t value = 0;
    if (GetHardwareParam(m_hHw, can::hwparam::kListenOnly, &value, 0) != 0)
        m_ListenOnly = coError;
    else
        m_ListenOnly = value == 0 ? coInactive : coActive;
}

uint32_t TTARVOComm::ClaimModule(uint16_t Address, std::string& Holder) {
    // Cleared first, so Holder is empty whenever the claim is granted or the entry point is
    // missing.
    Holder.clear();
    if (!m_CANClaimModule)
        return 0;
    char holder[160] = {};
    const uint32_t code = m_CANClaimModule(m_hClient, m_hNet, Address, holder);
    // strnlen bounds the copy to the 160-byte buffer even if the library leaves it unterminated.
    Holder.assign(holder, strnlen(holder, sizeof holder));
    return code;
}

uint32_t TTARVOComm::ReleaseModule(uint16_t Address) {
    // Without the entry point this reports 0, matching ClaimModule's behavior when it grants every
    // claim.
    return m_CANReleaseModule ? m_CANReleaseModule(m_hClient, m_hNet, Address) : 0;
}
