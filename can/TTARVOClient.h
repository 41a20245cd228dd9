// The program's CAN client: registers with the driver, finds or creates a net
// on the chosen hardware at the chosen bit rate, connects, sets the receive
// filter and tears it all down again.
#pragma once

#include "HardwareParams.h"
#include "TTARVOComm.h"

#include <cstdint>
#include <string>

class TTARVOClient : public TTARVOComm {
  public:
    TTARVOClient(const char* lpszClientName, uint32_t hWnd);
    ~TTARVOClient() override;

    bool Connect();
    bool Disconnect();
    std::string GetLastErrorText() const;
    // The text GetLastErrorText gives for a code.
    static std::string ErrorText(uint32_t code);
    uint32_t Reset();
    uint32_t ResetHW();
    int32_t GetNetClientCount(uint8_t hNet);
    bool IsClientConnectedToNet(uint8_t hNet);
    bool IsOtherClientConnectedToNet(uint8_t hNet);
    // Clients of other Calvo programs (not this client, not the system's
    // hold on an interface that is up) on the net.
    int32_t OtherProgramClientCount(uint8_t hNet);
    void RegisterErrorWarnings(int32_t ERR);

    // Why the last Connect made no connection when the user can fix it (an
    // interface that is down and may not be configured by this program), with
    // the command that does; "" otherwise.
    const std::string& ConnectionProblem() const { return m_strConnectionProblem; }
    // The connected hardware's bus state: 0 (error active), kErrBusLight,
    // kErrBusHeavy, kErrBusOff, or kErrIllHw while its interface is down or gone.
    uint32_t BusState();
    // The bus events the driver counted on the connected hardware and what
    // became of its link; false when the driver does not count them.
    bool BusEvents(can::hwparam::TBusEvents& Events);
    // The kernel's name of the connected (or last) hardware's interface; "" for others.
    std::string InterfaceName(uint8_t hHw);

    // Legacy hardware (ISA cards, parallel-port dongles) of the selected
    // family: registers it at the first free handle and records it in the
    // family's service key; 0 and the handle in hHw, else the driver's code.
    uint32_t AddLegacyHardware(uint16_t DriverNo, uint32_t Port, uint16_t Irq, uint8_t& hHw);
    // Removes the registration and its record; 0 or the driver's code.
    uint32_t DeleteLegacyHardware(uint8_t hHw);
    // Drops the records of the service key that name no hardware of the driver.
    void DropStaleRegistrations();

    // Whether the bit rate set with SetHwBaud was asked for (default): then
    // an interface that is already up at another rate is refused. Otherwise
    // such an interface is used at its own rate, which RunningRate then tells.
    void SetRateAsked(bool value) { m_fRateAsked = value; }
    // "CAN interface can0 is up at 250000 bit/s: used at that rate." after a
    // connection to an interface that was up at its own rate; "" otherwise.
    const std::string& RunningRate() const { return m_strRunningRate; }

    const std::string& NetName() const { return m_strNetName; }
    void SetNetName(const std::string& value) { m_strNetName = value; }
    bool IsConnected() const { return m_fIsConnect; }
    const std::string& Name() const { return m_strName; }
    const std::string& ConnectionString() const { return m_strConnection; }
    std::string NetBaudRateText();
    uint32_t LastError() const { return m_lwLastError; }
    int32_t ControllerErrors() const { return m_nControllerErrors; }
    void SetControllerErrors(int32_t value) { m_nControllerErrors = value; }
    int32_t QXmtFulls() const { return m_nQXmtFulls; }
    TTARVOComm* TARVOComm() const { return m_pOwner; }
    uint8_t HwHandle() const { return m_hHw; }
    void SetHwHandle(uint8_t value) {
        if (value != m_hHw)
            m_hHw = value;
    }
    uint8_t HwHandleLast() const { return m_hHwLast; }
    uint16_t HwBaud() const { return m_wBaud; }
    void SetHwBaud(uint16_t value) { m_wBaud = value; }
    uint16_t HwUserBaud() const { return m_wUserBaud; }
    void SetHwUserBaud(uint16_t value) { m_wUserBaud = value; }
    bool Extended() const { return m_fExtended; }
    void SetExtended(bool value) { m_fExtended = value; }
    uint32_t IDFrom() const { return m_dwIDFrom; }
    void SetIDFrom(uint32_t value) { m_dwIDFrom = value; }
    uint32_t IDTo() const { return m_dwIDTo; }
    void SetIDTo(uint32_t value) { m_dwIDTo = value; }
    void SetConnectionType(TConnectionType value);
    bool LightNet() const { return m_fLightNet; }

  private:
    bool GetClientNames(std::string& clientName, std::string& shortName) const;
    bool ReadNetName(uint8_t hNet, std::string& name);
    bool ReadClientList(uint8_t hNet, uint8_t (&list)[33]);
    void ExplainDownInterface();
    bool CheckInterfaceRate();

    TTARVOComm* m_pOwner = nullptr;
    uint32_t m_Hwnd = 0;
    std::string m_strName;
    std::string m_strNetName;
    std::string m_strConnection;
    uint16_t m_wBaud = 0x001C;
    uint16_t m_wUserBaud = 0;
    uint32_t m_dwIDFrom = 0x7E7;
    uint32_t m_dwIDTo = 0x7E7;
    bool m_fExtended = false;
    bool m_fIsConnect = false;
    bool m_fShouldConnect = false;
    bool m_fLightNet = false;
    uint32_t m_lwLastError = 0;
    int32_t m_nQXmtFulls = 0;
    int32_t m_nControllerErrors = 0;
    std::string m_strConnectionProblem;
    std::string m_strRunningRate;
    bool m_fRateAsked = true;
};
