#include "TTARVOClient.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kLightPrefix = "TARVOLight_";

struct ErrorName {
    uint32_t mask;
    uint32_t value;
    const char* name;
};
const ErrorName kErrorNames[] = {
    {0x0001, 0x0001, "XMTFULL"},  {0x0002, 0x0002, "OVERRUN"},      {0x0004, 0x0004, "BUSLIGHT"},
    {0x0008, 0x0008, "BUSHEAVY"}, {0x0010, 0x0010, "BUSOFF"},       {0x0020, 0x0020, "QRCVEMPTY"},
    {0x0040, 0x0040, "QOVERRUN"}, {0x0080, 0x0080, "QXMTFULL"},     {0x0100, 0x0100, "REGTEST"},
    {0x0200, 0x0200, "NOVXD"},    {0x1C00, 0x0400, "HWINUSE"},      {0x1C00, 0x0800, "NETINUSE"},
    {0x1C00, 0x1400, "ILLHW"},    {0x1C00, 0x1800, "ILLNET"},       {0x1C00, 0x1C00, "ILLCLIENT"},
    {0x2000, 0x2000, "RESOURCE"}, {0x4000, 0x4000, "ILLPARAMTYPE"}, {0x8000, 0x8000, "ILLPARAMVAL"},
};

bool hasLightPrefix(const std::string& name) {
    return name.compare(0, std::strlen(kLightPrefix), kLightPrefix) == 0;
}

} // namespace

TTARVOClient::TTARVOClient(const char* lpszClientName, uint32_t hWnd) {
    m_pOwner = this;
    m_Hwnd = hWnd;
    m_ConnectType = ctHardware;
    if (DriverInstalled())
        m_strName = lpszClientName ? lpszClientName : "";
}

TTARVOClient::~TTARVOClient() {
    if (DriverInstalled() && m_hClient != 0) {
        Disconnect();
        if (m_hClient != 0)
            RemoveClient(m_hClient);
    }
}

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
    char buffer[41] = {};
    if (GetNetParam(hNet, 3, buffer, sizeof buffer) != 0)
        return false;
    name.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

bool TTARVOClient::ReadClientList(uint8_t hNet, uint8_t (&list)[33]) {
    std::memset(list, 0, sizeof list);
    return GetNetParam(hNet, 20, list, sizeof list) == 0;
}

bool TTARVOClient::Connect() {
    bool result = true;
    if (m_fIsConnect) {
        result = Disconnect();
        if (!result)
            return false;
    }
    m_hNet = 0;
    m_fLightNet = false;
    std::string clientName, shortName;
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
            TCANMsg msg1;
            msg1.dwID = m_dwIDFrom;
            TCANMsg msg2;
            msg2.dwID = m_dwIDTo;

            uint32_t hwNet = 0;
            if (GetHardwareParam(m_hHw, 6, &hwNet, 0) == 0 && hwNet != 0) {
                m_hNet = static_cast<uint8_t>(hwNet);
                std::string name;
                if (ReadNetName(m_hNet, name) && hasLightPrefix(name))
                    m_fLightNet = true;
            }
            for (uint8_t net = 1; m_hNet == 0 && net <= 32; ++net) {
                std::string name;
                uint32_t netHw = 0;
                if (ReadNetName(net, name) && hasLightPrefix(name) &&
                    GetNetParam(net, 19, netHw) == 0 && netHw == m_hHw) {
                    m_hNet = net;
                    m_fLightNet = true;
                }
            }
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
                } else {
                    m_lwLastError = code;
                }
            }
            std::string netName;
            if (m_hNet == 0 && m_lwLastError == 0)
                m_lwLastError = 0x1800; // ILLNET: no net to be had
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
                    if (GetHardwareParam(m_hHw, 3, hwName, sizeof hwName) == 0)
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
    m_fShouldConnect = m_fIsConnect;
    return result;
}

bool TTARVOClient::Disconnect() {
    if (!m_fIsConnect)
        return true;
    m_lwLastError = DisconnectFromNet(m_hClient, m_hNet);
    if (m_lwLastError != 0)
        return false;
    if (m_ConnectType == ctNet) {
        m_hNet = 0;
    } else {
        if (m_fLightNet && GetNetClientCount(m_hNet) == 0)
            RemoveNet(m_hNet);
        m_hNet = 0;
        m_hHwLast = m_hHw;
        m_hHw = 0;
    }
    m_HwType = htNone;
    m_lwLastError = RemoveClient(m_hClient);
    m_fIsConnect = m_fShouldConnect = m_lwLastError != 0;
    if (m_lwLastError != 0)
        return false;
    m_hClient = 0;
    return true;
}

void TTARVOClient::SetConnectionType(TConnectionType value) {
    if (value != m_ConnectType && Disconnect())
        m_ConnectType = value;
}

std::string TTARVOClient::GetLastErrorText() const {
    return ErrorText(m_lwLastError);
}

std::string TTARVOClient::ErrorText(uint32_t code) {
    std::string text = "Error:";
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
    return m_fIsConnect ? ResetClient(m_hClient) : can::kErrIllClient;
}

uint32_t TTARVOClient::ResetHW() {
    return m_fIsConnect ? ResetHardware(m_hHw) : can::kErrIllClient;
}

int32_t TTARVOClient::GetNetClientCount(uint8_t hNet) {
    uint8_t list[33];
    if (!ReadClientList(hNet, list))
        return 0;
    int32_t count = 0;
    for (uint8_t c : list)
        count += c != 0;
    return count;
}

bool TTARVOClient::IsClientConnectedToNet(uint8_t hNet) {
    uint8_t list[33];
    if (!m_fIsConnect || !ReadClientList(hNet, list))
        return false;
    for (uint8_t c : list)
        if (c != 0 && c == m_hClient)
            return true;
    return false;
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
    ERR &= ~static_cast<int32_t>(can::kErrQRcvEmpty);
    if (ERR == 0)
        return;
    if (ERR & static_cast<int32_t>(can::kErrQXmtFull))
        ++m_nQXmtFulls;
    m_nControllerErrors |= ERR;
}

std::string TTARVOClient::NetBaudRateText() {
    uint32_t code = 0;
    if (GetNetParam(m_hNet, 7, code) != 0)
        return "";
    return Baud2Text(static_cast<uint16_t>(code));
}
