// Loads the CAN API library libkelda2.so, keeps its entry points and the
// handles of the current connection, and wraps each entry point.
#pragma once

#include "CanTypes.h"

#include <cstdint>
#include <mutex>
#include <string>

class TTARVOComm {
  public:
    TTARVOComm();
    virtual ~TTARVOComm();
    TTARVOComm(const TTARVOComm&) = delete;
    TTARVOComm& operator=(const TTARVOComm&) = delete;

    static std::string Baud2Text(uint16_t Baud);
    static uint16_t Text2Baud(const std::string& Str);

    uint32_t RegisterClient(const char* lpszName, uint32_t hWnd, uint8_t& hClient);
    uint32_t RegisterNet(uint8_t hNet, const char* lpszName, uint8_t hHw, uint16_t wBTR0BTR1);
    uint32_t RegisterHardware(uint8_t hHw, uint16_t wDriverNo, uint16_t wBusID, uint32_t dwPortBase,
                              uint16_t wIntNo);
    uint32_t RemoveNet(uint8_t hNet);
    uint32_t RemoveHardware(uint8_t hHw);
    uint32_t RemoveClient(uint8_t hClient);
    uint32_t ConnectToNet(uint8_t hClient, const char* lpszNetName, uint8_t& hNet);
    uint32_t DisconnectFromNet(uint8_t hClient, uint8_t hNet);
    uint32_t Read(TCANMsg& msgbuff, uint8_t& hNet, TCANTimestamp& rcvtime);
    uint32_t ReadMulti(void* pMultiMsgBuff, int32_t nMaxMsgCount, int32_t& nMsgCount);
    // The library's wait for a received frame, null when it has none. The
    // library is never unloaded, so the entry point may be called from any
    // thread for the rest of the run, also after this object is gone.
    TCANWaitForMessage WaitForMessageEntry() const { return m_CANWaitForMessage; }
    uint32_t Write(TCANMsg& msgbuff, TCANTimestamp& sendtime);
    uint32_t GetSystemTime(TCANTimestamp& time);
    uint32_t RegisterMsg(uint8_t hNet, TCANMsg& Msg1, TCANMsg& Msg2);
    uint32_t GetNetParam(uint8_t hNet, uint16_t wParam, void* pBuff, uint16_t wBuffLen);
    // Integer form: the number the library wrote, least significant byte first.
    uint32_t GetNetParam(uint8_t hNet, uint16_t wParam, uint32_t& pInt);
    uint32_t GetHardwareParam(uint8_t hHw, uint16_t wParam, void* pBuff, uint16_t wBuffLen);
    uint32_t GetDriverName(uint16_t i, char* lpszNameBuff);
    // One writer per module: 0 when this client may configure the module at
    // Address on its net (always, with a driver that doesn't keep writers);
    // otherwise the driver's code and, in Holder, who configures it.
    uint32_t ClaimModule(uint16_t Address, std::string& Holder);
    uint32_t ReleaseModule(uint16_t Address);
    void GetErrorText(uint32_t dwErr, char* pszBuff);
    void UpdateControllerOptions();

    TConnectionType ConnectionType() const { return m_ConnectType; }
    void SetConnectionType(TConnectionType value) { m_ConnectType = value; }
    std::string Device() const;
    void SetDevice(const std::string& name);
    uint8_t ClientHandle() const { return m_hClient; }
    void SetClientHandle(uint8_t value) { m_hClient = value; }
    uint8_t HardwareHandle() const { return m_hHw; }
    void SetHardwareHandle(uint8_t value);
    uint8_t HardwareHandleLast() const { return m_hHwLast; }
    uint32_t HardwareStatus();
    THwType HardwareType() const { return m_HwType; }
    uint8_t NetHandle() const { return m_hNet; }
    void SetNetHandle(uint8_t value) { m_hNet = value; }
    bool DriverInstalled() const { return m_hKeldaDLL != nullptr; }
    bool Pelican() const { return m_fPelican; }
    TControllerOption ListenOnly() const { return m_ListenOnly; }
    TTARVODevice CurrentDevice() const { return m_CurrentDevice; }

    static const char* DeviceName(TTARVODevice device);
    static const char* DeviceShortName(TTARVODevice device);

  protected:
    uint32_t ResetClient(uint8_t hClient);
    uint32_t ResetHardware(uint8_t hHw);
    uint8_t DetectHardwareType(uint8_t hHw);

    void* m_hKeldaDLL = nullptr;
    TConnectionType m_ConnectType = ctHardware;
    TTARVODevice m_CurrentDevice = tarvo_unknown;
    uint8_t m_hClient = 0;
    uint8_t m_hNet = 0;
    uint8_t m_hHw = 0;
    uint8_t m_hHwLast = 0;
    THwType m_HwType = htNone;
    bool m_fPelican = false;
    std::mutex m_cs;
    bool m_fMultiReadPossible = false;
    TControllerOption m_ListenOnly = coUnknown;

    TCANSetDeviceName m_CANSetDeviceName = nullptr;
    TCANGetDeviceName m_CANGetDeviceName = nullptr;
    TCANRegisterClient m_CANRegisterClient = nullptr;
    TCANRegisterHardware m_CANRegisterHardware = nullptr;
    TCANRegisterNet m_CANRegisterNet = nullptr;
    TCANRemoveNet m_CANRemoveNet = nullptr;
    TCANRemoveHardware m_CANRemoveHardware = nullptr;
    TCANRemoveClient m_CANRemoveClient = nullptr;
    TCANConnectToNet m_CANConnectToNet = nullptr;
    TCANDisconnectFromNet m_CANDisconnectFromNet = nullptr;
    TCANRead m_CANRead = nullptr;
    TCANReadMulti m_CANReadMulti = nullptr;
    TCANWrite m_CANWrite = nullptr;
    TCANGetSystemTime m_CANGetSystemTime = nullptr;
    TCANStatus m_CANStatus = nullptr;
    TCANRegisterMsg m_CANRegisterMsg = nullptr;
    TCANGetErrText m_CANGetErrText = nullptr;
    TCANGetHwParam m_CANGetHwParam = nullptr;
    TCANSetHwParam m_CANSetHwParam = nullptr;
    TCANGetNetParam m_CANGetNetParam = nullptr;
    TCANResetClient m_CANResetClient = nullptr;
    TCANResetHardware m_CANResetHardware = nullptr;
    TCANGetDriverName m_CANGetDriverName = nullptr;
    TCANVersionInfo m_CANVersionInfo = nullptr;
    // Optional: drivers without them don't keep one writer per module.
    TCANClaimModule m_CANClaimModule = nullptr;
    TCANReleaseModule m_CANReleaseModule = nullptr;
    TCANWaitForMessage m_CANWaitForMessage = nullptr;
};
