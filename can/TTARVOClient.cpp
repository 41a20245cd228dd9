/*
 * Connects a CAN client to a net and tears the connection down again, and keeps the driver's last
 * error code so it can be named. In hardware mode, Connect registers a client and then looks for a
 * net on the chosen hardware. It tries the hardware's own net first, then an existing
 * "TARVOLight_" net bound to that hardware, and finally registers such a net in the first free
 * slot. Before connecting it checks an interface that is already up against the requested
 * bus-timing code, and a client that gets no net is removed again. Disconnect drops a self-made
 * net once no client is left on it, and legacy hardware registrations are mirrored in the family's
 * service key.
 */
#include "TTARVOClient.h"

#include "HardwareText.h"
#include "KeyStore.h"

#include <cstdio>
#include <cstring>

namespace {

// Marks nets this client creates. A net with this prefix that is bound to the chosen hardware is
// reused, and it is removed once no client remains on it.
const char* const kLightPrefix = "TARVOLight_";

struct ErrorName {
    uint32_t mask;
    uint32_t value;
    const char* name;
};
// Each entry matches when code & mask == value. Bits 0x1C00 form one three-bit field, so only one
// of its five names can match. For example, 0x1410 gives "Error: BUSOFF | ILLHW", and not HWINUSE.
const ErrorName kErrorNames[] = {
    {0x0001, 0x0001, "XMTFULL"},  {0x0002, 0x0002, "OVERRUN"},      {0x0004, 0x0004, "BUSLIGHT"},
    {0x0008, 0x0008, "BUSHEAVY"}, {0x0010, 0x0010, "BUSOFF"},       {0x0020, 0x0020, "QRCVEMPTY"},
    {0x0040, 0x0040, "QOVERRUN"}, {0x0080, 0x0080, "QXMTFULL"},     {0x0100, 0x0100, "REGTEST"},
    {0x0200, 0x0200, "NOVXD"},    {0x1C00, 0x0400, "HWINUSE"},      {0x1C00, 0x0800, "NETINUSE"},
    {0x1C00, 0x1400, "ILLHW"},    {0x1C00, 0x1800, "ILLNET"},       {0x1C00, 0x1C00, "ILLCLIENT"},
    {0x2000, 0x2000, "RESOURCE"}, {0x4000, 0x4000, "ILLPARAMTYPE"}, {0x8000, 0x8000, "ILLPARAMVAL"},
};

// compare is 0 only when the first strlen(prefix) characters are equal, so a name shorter than the
// prefix never matches.
bool hasLightPrefix(const std::string& name) {
    return name.compare(0, std::strlen(kLightPrefix), kLightPrefix) == 0;
}

// The bit rate of a bus-timing code (16 MHz SJA1000 clock), and the sample
// point option of "ip link" when it is not the kernel's default of 87.5 %.
struct TBusTimingBitrate {
    unsigned bitrate;
    std::string samplePointOption;
};

// The high byte is BTR0 and the low byte is BTR1. The bit has nq = tseg1 + tseg2 + 3 quanta and
// the prescaler is brp + 1, giving a rate of 8 MHz / (nq·(brp+1)) rounded to the nearest unit. For
// 0x001C, tseg1 = 12, tseg2 = 1, nq = 16 and brp = 0, so the rate is 500000 and the sample point
// is (14000+8)/16 = 875, so no option is added. nq is at least 3, so the rate never divides by
// zero.
TBusTimingBitrate BitrateOfCode(uint16_t code) {
    const unsigned btr0 = code >> 8, btr1 = code & 0xFF;
    const unsigned tseg1 = btr1 & 0x0F, nq = tseg1 + ((btr1 >> 4) & 7) + 3;
    const unsigned brp = btr0 & 0x3F;
    TBusTimingBitrate rate{static_cast<unsigned>(8000000.0 / (nq * (brp + 1)) + 0.5), ""};
    const unsigned permille = ((tseg1 + 2) * 1000 + nq / 2) / nq;
    if (permille != 875) {
        char option[32];
        std::snprintf(option, sizeof option, " sample-point 0.%03u", permille);
        rate.samplePointOption = option;
    }
    return rate;
}

} // namespace

// m_pOwner points at this object, which TARVOComm() returns. The name is kept only when the driver
// is installed and stays "" otherwise.
TTARVOClient::TTARVOClient(const char* lpszClientName, uint32_t hWnd) {
    m_pOwner = this;
    m_Hwnd = hWnd;
    m_ConnectType = ctHardware;
    if (DriverInstalled())
        m_strName = lpszClientName ? lpszClientName : "";
}

TTARVOClient::~TTARVOClient() {
    // The client is removed only after Disconnect, and only if its handle is still set.
    if (DriverInstalled() && m_hClient != 0) {
        Disconnect();
        if (m_hClient != 0)
            RemoveClient(m_hClient);
    }
}

// False when no device family is selected. Connect then returns true without connecting. shortName
// is the device's short text with every space removed.
bool TTARVOClient::GetClientNames(std::string& clientName, std::string& shortName) const {
    if (m_CurrentDevice == tarvo_unknown)
        return false;
    const std::string shortText = DeviceShortName(m_CurrentDevice);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "MURIX-RAVIKTC %s", shortText.c_str());
    clientName = buffer;
    shortName.clear();
    for (char c : shortText)
        if (c != ' ')
            shortName += c;
    return true;
}

bool TTARVOClient::ReadNetName(uint8_t hNet, std::string& name) {
    // strnlen bounds the name to the 41-byte buffer even when the driver fills it completely.
    char buffer[41] = {};
    if (GetNetParam(hNet, 3, buffer, sizeof buffer) != 0)
        return false;
    name.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

bool TTARVOClient::ReadClientList(uint8_t hNet, uint8_t (&list)[33]) {
    // Zeroing first means entries the driver does not write count as empty slots.
    std::memset(list, 0, sizeof list);
    return GetNetParam(hNet, 20, list, sizeof list) == 0;
}

bool TTARVOClient::Connect() {
    bool result = true;
    // An existing connection is dropped first. If that fails, Connect returns false and keeps the
    // old state.
    if (m_fIsConnect) {
        result = Disconnect();
        if (!result)
            return false;
    }
    m_hNet = 0;
    m_fLightNet = false;
    m_strConnectionProblem.clear();
    m_strRunningRate.clear();
    std::string clientName, shortName;
    // result only reports the disconnect step, so callers must read IsConnected to learn whether a
    // connection was made.
    if (!GetClientNames(clientName, shortName))
        return true;

    // The code of the step that failed stays in LastError, so that a
    // connection that could not be made is reported with the driver's reason.
    m_lwLastError = RegisterClient(clientName.c_str(), m_Hwnd, m_hClient);
    if (m_lwLastError == 0) {
        if (m_ConnectType == ctNet) {
            m_lwLastError = ConnectToNet(m_hClient, m_strNetName.c_str(), m_hNet);
            if (m_lwLastError == 0) {
                m_strConnection = m_strNetName;
                m_fIsConnect = true;
                SetHardwareHandle(DetectHardwareType(0));
            } else {
                m_fIsConnect = false;
            }
        } else {
            // The ID range m_dwIDFrom..m_dwIDTo becomes the receive filter through RegisterMsg
            // once the net is connected.
            TCANMsg msg1;
            msg1.dwID = m_dwIDFrom;
            TCANMsg msg2;
            msg2.dwID = m_dwIDTo;

            // First choice is the net the hardware already belongs to. It counts as a light net
            // only if its name has the prefix.
            uint32_t hwNet = 0;
            if (GetHardwareParam(m_hHw, can::hwparam::kNet, &hwNet, 0) == 0 && hwNet != 0) {
                m_hNet = static_cast<uint8_t>(hwNet);
                std::string name;
                if (ReadNetName(m_hNet, name) && hasLightPrefix(name))
                    m_fLightNet = true;
            }
            // Second choice is a prefixed net whose net parameter 19 equals this hardware handle.
            for (uint8_t net = 1; m_hNet == 0 && net <= 32; ++net) {
                std::string name;
                uint32_t netHw = 0;
                if (ReadNetName(net, name) && hasLightPrefix(name) &&
                    GetNetParam(net, 19, netHw) == 0 && netHw == m_hHw) {
                    m_hNet = net;
                    m_fLightNet = true;
                }
            }
            // Third choice is the first slot whose name cannot be read, treated as free. There a
            // net named "TARVOLight_<shortName>_<hHw>" is registered at m_wBaud.
            for (uint8_t net = 1; m_hNet == 0 && net <= 32; ++net) {
                std::string name;
                if (ReadNetName(net, name))
                    continue;
                char netName[64];
                std::snprintf(netName, sizeof netName, "TARVOLight_%s_%d", shortName.c_str(),
                              m_hHw);
                const uint32_t code = RegisterNet(net, netName, m_hHw, m_wBaud);
                if (code == 0) {
                    m_hNet = net;
                    m_fLightNet = true;
                } else if ((code & 0x1C00) != 0x0800) { // anything but "slot taken"
                    m_lwLastError = code;
                    ExplainDownInterface();
                    break;
                }
            }
            std::string netName;
            if (m_hNet == 0 && m_lwLastError == 0)
                m_lwLastError = 0x1800; // ILLNET: no net to be had
            // If the interface's rate is refused, a light net with no clients is removed so it
            // does not outlive the attempt.
            if (m_hNet != 0 && !CheckInterfaceRate()) {
                if (m_fLightNet && GetNetClientCount(m_hNet) == 0)
                    RemoveNet(m_hNet);
                m_hNet = 0;
                m_lwLastError = can::kErrHwInUse;
            }
            // Connecting goes by the net's name, so a net whose name cannot be read is never
            // connected and ends in the ILLNET default.
            if (m_hNet != 0 && ReadNetName(m_hNet, netName)) {
                m_lwLastError = ConnectToNet(m_hClient, netName.c_str(), m_hNet);
                if (m_lwLastError != 0) {
                    if (m_fLightNet && GetNetClientCount(m_hNet) == 0)
                        RemoveNet(m_hNet);
                    m_hNet = 0;
                    m_fIsConnect = false;
                } else {
                    RegisterMsg(m_hNet, msg1, msg2);
                    DetectHardwareType(m_hHw);
                    char hwName[33] = {};
                    if (GetHardwareParam(m_hHw, can::hwparam::kName, hwName, sizeof hwName) == 0)
                        m_strConnection.assign(hwName, strnlen(hwName, sizeof hwName));
                    else
                        m_strConnection.clear();
                    m_fIsConnect = true;
                }
            }
        }
    }
    if (!m_fIsConnect && m_lwLastError == 0)
        m_lwLastError = 0x1800; // ILLNET: the net could not be read
    // A client that got no net is not kept: the next Connect registers anew.
    if (!m_fIsConnect && m_hClient != 0 && RemoveClient(m_hClient) == 0)
        m_hClient = 0;
    // m_fShouldConnect follows the outcome of this attempt.
    m_fShouldConnect = m_fIsConnect;
    return result;
}

// An interface that is up runs at its own bit rate: a node at another rate
// destroys every frame on the bus, so a rate that was asked for must be the
// one it runs at. A down interface the driver did not bring up (a virtual bus)
// carries nothing.
bool TTARVOClient::CheckInterfaceRate() {
    // Returns true when there is no interface name or the link state cannot be read, so those nets
    // are not checked at all.
    const std::string iface = InterfaceName(m_hHw);
    uint32_t up = 0;
    if (iface.empty() || GetHardwareParam(m_hHw, can::hwparam::kLinkUp, &up, 0) != 0)
        return true;
    char text[512];
    if (!up) {
        std::snprintf(text, sizeof text,
                      "The CAN interface %s is down.\nBring it up with: sudo ip link set %s up",
                      iface.c_str(), iface.c_str());
        m_strConnectionProblem = text;
        return false;
    }
    uint32_t bitrate = 0;
    // A failed or zero rate read also returns true, without any check.
    if (GetHardwareParam(m_hHw, can::hwparam::kBitrate, &bitrate, 0) != 0 || bitrate == 0)
        return true; // a virtual bus has no rate of its own
    const unsigned asked = BitrateOfCode(m_wBaud).bitrate;
    // The kernel runs a rate within a few per mille of the one it was given.
    const bool same = asked * 1000ull >= bitrate * 995ull && asked * 1000ull <= bitrate * 1005ull;
    uint32_t code = 0;
    const bool hasCode = GetHardwareParam(m_hHw, can::hwparam::kBusTiming, &code, 0) == 0;
    // When no rate was asked, any running rate is accepted. The interface's bus-timing code, if
    // readable, replaces m_wBaud, and RunningRate reports the rate.
    if (!m_fRateAsked || same) {
        if (!m_fRateAsked) {
            std::snprintf(text, sizeof text,
                          "CAN interface %s is up at %u bit/s: used at that rate.", iface.c_str(),
                          bitrate);
            m_strRunningRate = text;
            if (hasCode)
                m_wBaud = static_cast<uint16_t>(code);
        }
        return true;
    }
    char codeText[48] = "";
    if (hasCode)
        std::snprintf(codeText, sizeof codeText, " (bus timing %04X)", code);
    std::snprintf(text, sizeof text,
                  "The CAN interface %s is up at %u bit/s, not at the %u bit/s asked for: a node "
                  "at the wrong bit rate destroys every frame on the bus.\n"
                  "Connect at %u bit/s%s, or, when nothing else uses the bus, take the interface "
                  "down first: sudo ip link set %s down",
                  iface.c_str(), bitrate, asked, bitrate, codeText, iface.c_str());
    m_strConnectionProblem = text;
    return false;
}

void TTARVOClient::ExplainDownInterface() {
    uint32_t up = 1;
    const std::string iface = InterfaceName(m_hHw);
    // Only an interface that is known, readable and down gets an explanation; otherwise
    // ConnectionProblem stays as Connect cleared it.
    if (iface.empty() || GetHardwareParam(m_hHw, can::hwparam::kLinkUp, &up, 0) != 0 || up)
        return;
    const TBusTimingBitrate rate = BitrateOfCode(m_wBaud);
    char text[512];
    // What the kernel said, when it was not a matter of rights.
    char failure[can::hwparam::kLongText] = {};
    if (GetHardwareParam(m_hHw, can::hwparam::kConfigError, failure, sizeof failure) == 0 &&
        failure[0] != '\0') {
        // Forcing the last byte to zero keeps %s inside the buffer when the kernel's text fills
        // it.
        failure[sizeof failure - 1] = '\0';
        std::snprintf(text, sizeof text,
                      "The CAN interface %s could not be set to %u bit/s%s: the kernel answered "
                      "\"%s\".",
                      iface.c_str(), rate.bitrate, rate.samplePointOption.c_str(), failure);
        m_strConnectionProblem = text;
        return;
    }
    std::snprintf(text, sizeof text,
                  "The CAN interface %s is down, and this program may not configure it.\n"
                  "Bring it up with: sudo ip link set %s up type can bitrate %u%s",
                  iface.c_str(), iface.c_str(), rate.bitrate, rate.samplePointOption.c_str());
    m_strConnectionProblem = text;
}

// Handle 0 or a failed read gives "".
std::string TTARVOClient::InterfaceName(uint8_t hHw) {
    char name[33] = {};
    if (hHw == 0 || GetHardwareParam(hHw, can::hwparam::kInterface, name, sizeof name) != 0)
        return "";
    return std::string(name, strnlen(name, sizeof name));
}

uint32_t TTARVOClient::BusState() {
    if (!m_fIsConnect)
        return 0;
    const uint32_t status = HardwareStatus();
    // The three-bit field is compared as a whole first. Then the states are tested from worst to
    // mildest, so bus-off wins over heavy and heavy over light.
    if ((status & 0x1C00) == can::kErrIllHw)
        return can::kErrIllHw;
    if (status & can::kErrBusOff)
        return can::kErrBusOff;
    if (status & can::kErrBusHeavy)
        return can::kErrBusHeavy;
    return status & can::kErrBusLight;
}

bool TTARVOClient::BusEvents(can::hwparam::TBusEvents& Events) {
    // Events is zeroed first, so a false return always leaves zeros.
    Events = {};
    if (!m_fIsConnect)
        return false;
    can::hwparam::TBusEvents read;
    if (GetHardwareParam(m_hHw, can::hwparam::kBusEvents, &read, sizeof read) != 0)
        return false;
    Events = read;
    return true;
}

// Returns true when not connected, which lets SetConnectionType switch freely.
bool TTARVOClient::Disconnect() {
    if (!m_fIsConnect)
        return true;
    m_lwLastError = DisconnectFromNet(m_hClient, m_hNet);
    if (m_lwLastError != 0)
        return false;
    if (m_ConnectType == ctNet) {
        m_hNet = 0;
    } else {
        // In hardware mode the handle moves to HwHandleLast. A light net is removed only when its
        // client list shows no one, and an unreadable list also counts as empty.
        if (m_fLightNet && GetNetClientCount(m_hNet) == 0)
            RemoveNet(m_hNet);
        m_hNet = 0;
        m_hHwLast = m_hHw;
        m_hHw = 0;
    }
    m_HwType = htNone;
    m_lwLastError = RemoveClient(m_hClient);
    // If RemoveClient fails, both flags stay true and the handle is kept, so the object still
    // counts as connected.
    m_fIsConnect = m_fShouldConnect = m_lwLastError != 0;
    if (m_lwLastError != 0)
        return false;
    m_hClient = 0;
    return true;
}

void TTARVOClient::SetConnectionType(TConnectionType value) {
    // The type changes only after a successful disconnect.
    if (value != m_ConnectType && Disconnect())
        m_ConnectType = value;
}

std::string TTARVOClient::GetLastErrorText() const {
    return ErrorText(m_lwLastError);
}

std::string TTARVOClient::ErrorText(uint32_t code) {
    std::string text = "Error:";
    // Code 0 yields "Error: OK". A nonzero code that matches no name, such as 0x0C00, stays
    // "Error:" because nothing is erased.
    if (code == 0) {
        text += " OK |";
    } else {
        for (const auto& e : kErrorNames)
            if ((code & e.mask) == e.value)
                text += std::string(" ") + e.name + " |";
    }
    if (text.size() > std::strlen("Error:"))
        text.erase(text.size() - 2);
    return text;
}

uint32_t TTARVOClient::Reset() {
    // kErrIllClient is returned while not connected, without calling the driver.
    return m_fIsConnect ? ResetClient(m_hClient) : can::kErrIllClient;
}

uint32_t TTARVOClient::ResetHW() {
    return m_fIsConnect ? ResetHardware(m_hHw) : can::kErrIllClient;
}

// Counts the nonzero entries among 33 slots. An unreadable list gives 0.
int32_t TTARVOClient::GetNetClientCount(uint8_t hNet) {
    uint8_t list[33];
    if (!ReadClientList(hNet, list))
        return 0;
    int32_t count = 0;
    for (uint8_t c : list)
        count += c != 0;
    return count;
}

// False while not connected, even if the old handle is still listed.
bool TTARVOClient::IsClientConnectedToNet(uint8_t hNet) {
    uint8_t list[33];
    if (!m_fIsConnect || !ReadClientList(hNet, list))
        return false;
    for (uint8_t c : list)
        if (c != 0 && c == m_hClient)
            return true;
    return false;
}

// Unlike IsOtherClientConnectedToNet, this leaves out the system holder. Its own handle counts as
// another client only while not connected.
int32_t TTARVOClient::OtherProgramClientCount(uint8_t hNet) {
    uint8_t list[33];
    if (!ReadClientList(hNet, list))
        return 0;
    int32_t count = 0;
    for (uint8_t c : list)
        count += c != 0 && c != can::hwparam::kSystemHolder && (c != m_hClient || !m_fIsConnect);
    return count;
}

bool TTARVOClient::IsOtherClientConnectedToNet(uint8_t hNet) {
    uint8_t list[33];
    if (!ReadClientList(hNet, list))
        return false;
    for (uint8_t c : list)
        if (c != 0 && (c != m_hClient || !m_fIsConnect))
            return true;
    return false;
}

void TTARVOClient::RegisterErrorWarnings(int32_t ERR) {
    // The empty-receive-queue bit is never recorded. The remaining bits are ORed in, so they
    // accumulate until SetControllerErrors resets them, and each call with QXMTFULL adds one to
    // the count.
    ERR &= ~static_cast<int32_t>(can::kErrQRcvEmpty);
    if (ERR == 0)
        return;
    if (ERR & static_cast<int32_t>(can::kErrQXmtFull))
        ++m_nQXmtFulls;
    m_nControllerErrors |= ERR;
}

// Net parameter 7 holds the net's bus-timing code, and only its low 16 bits are used. The result
// is "" when it cannot be read.
std::string TTARVOClient::NetBaudRateText() {
    uint32_t code = 0;
    if (GetNetParam(m_hNet, 7, code) != 0)
        return "";
    return Baud2Text(static_cast<uint16_t>(code));
}

namespace {

// Handle 3 gives "Hardware3", the value name under the family's service key.
std::string hardwareValueName(uint8_t hHw) {
    return "Hardware" + std::to_string(hHw);
}

} // namespace

uint32_t TTARVOClient::AddLegacyHardware(uint16_t DriverNo, uint32_t Port, uint16_t Irq,
                                         uint8_t& hHw) {
    // Handles 1..16 are tried in order. The first one without a hardware name is taken, and
    // kErrResource is returned when all are named.
    hHw = 0;
    for (int candidate = 1; candidate <= 16 && hHw == 0; ++candidate)
        if (!can::HardwareName(*this, static_cast<uint8_t>(candidate)))
            hHw = static_cast<uint8_t>(candidate);
    if (hHw == 0)
        return can::kErrResource;
    const uint32_t code = RegisterHardware(hHw, DriverNo, 0, Port, Irq);
    if (code != 0)
        return code;
    const std::string key = can::serviceKey(Device());
    if (can::keyWritable(key)) {
        char data[48];
        // Driver 2, port 0x378, IRQ 7 gives "2,0x378,7". %.3X pads to three hex digits, so port
        // 0x80 becomes "0x080". The record is written only when the key is writable, and the
        // result is 0 either way.
        std::snprintf(data, sizeof data, "%d,0x%.3X,%d", DriverNo, Port, Irq);
        can::writeValue(key, hardwareValueName(hHw), data);
    }
    return 0;
}

uint32_t TTARVOClient::DeleteLegacyHardware(uint8_t hHw) {
    const uint32_t code = RemoveHardware(hHw);
    if (code != 0)
        return code;
    // The record is deleted only after the driver removed the hardware, and only if the record
    // exists.
    const std::string key = can::serviceKey(Device());
    if (can::keyWritable(key) && can::readValue(key, hardwareValueName(hHw)))
        can::deleteValue(key, hardwareValueName(hHw));
    return 0;
}

void TTARVOClient::DropStaleRegistrations() {
    const std::string key = can::serviceKey(Device());
    if (!can::keyWritable(key))
        return;
    // Any handle 1..16 that the driver no longer names loses its record, if one exists.
    for (int hHw = 1; hHw <= 16; ++hHw) {
        const auto handle = static_cast<uint8_t>(hHw);
        if (!can::HardwareName(*this, handle) && can::readValue(key, hardwareValueName(handle)))
            can::deleteValue(key, hardwareValueName(handle));
    }
}
