// The CAN connection panel: one tab per installed driver family, the CAN
// hardware of the selected family, the bus bit rate (a standard rate or a
// typed bus-timing code), a warning when another program already runs the
// selected hardware, and registration of legacy hardware. It keeps its own
// copy of the connection settings; the main form copies them to and from the
// CAN client.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
class TAddHwDlg;
class TorviEdit;
class TorviListBox;
class TorviPanel;
class TTARVOClient;

class TConnectFrame : public QWidget {
    Q_OBJECT

  public:
    // Raised after the hardware list was filled and after every selection in it.
    using TConnectionSelect = std::function<void(TConnectFrame* Sender, bool IsOneSelected)>;
    // Whether the user may register hardware (isNT: see can::CheckAdminRights).
    using TAdminCheck = std::function<bool(bool& isNT)>;
    // Shows the add-hardware dialog modally and returns its result.
    using TDialogRunner = std::function<int(TAddHwDlg& Dialog)>;

    // Client is the program's CAN client; the frame selects drivers and reads
    // hardware and net parameters through it, but never connects.
    explicit TConnectFrame(TTARVOClient& Client, QWidget* Parent = nullptr);
    ~TConnectFrame() override;

    // Whether at least one driver family is installed; shows a message when none is.
    bool CheckDevices();
    // Builds the tabs and fills the lists; false (after a message) when no
    // driver family is installed.
    bool Init();

    const TConnectionSelect& OnSelectConnection() const { return m_OnConnectSel; }
    void SetOnSelectConnection(TConnectionSelect Value) { m_OnConnectSel = std::move(Value); }

    uint8_t HwHandle() const { return m_hHw; }
    void SetHwHandle(uint8_t Value) { m_hHw = Value; }
    uint8_t HwHandleLast() const { return m_hHwLast; }
    void SetHwHandleLast(uint8_t Value) { m_hHwLast = Value; }
    // The code in the bus-timing edit (its low 16 bits; 0 when it is no hex
    // number). While the edit is enabled this is also the user's own code.
    uint16_t HwBaud();
    // Whether the bus-timing edit holds a code 0..FFFF.
    bool BusTimingTyped() const;
    void SetHwBaud(uint16_t Value) { m_wBaud = Value; }
    uint16_t HwUserBaud() const { return m_wUserBaud; }
    void SetHwUserBaud(uint16_t Value) { m_wUserBaud = Value; }
    bool Extended() const { return m_fExtended; }
    void SetExtended(bool Value) { m_fExtended = Value; }
    uint32_t IDFrom() const { return m_dwIDFrom; }
    void SetIDFrom(uint32_t Value) { m_dwIDFrom = Value; }
    uint32_t IDTo() const { return m_dwIDTo; }
    void SetIDTo(uint32_t Value) { m_dwIDTo = Value; }
    const std::string& NetName() const { return m_strNetName; }
    void SetNetName(const std::string& Value) { m_strNetName = Value; }
    // The driver selected when the tabs were last built, and the one selected now.
    const std::string& DeviceOriginal() const { return m_strDeviceOriginal; }
    const std::string& DeviceCurrent() const { return m_strDevice; }
    bool DeviceDifference() const;
    // The selected hardware runs for another program at a bit rate of its own.
    bool HardwareOccupied() const { return m_fHardwareOccupied; }

    // Replaces the administrator check (default can::CheckAdminRights).
    void SetAdminCheck(TAdminCheck Value) { m_AdminCheck = std::move(Value); }
    // Replaces the modal run of the add-hardware dialog (default: exec()).
    void SetDialogRunner(TDialogRunner Value) { m_DialogRunner = std::move(Value); }

    // Handlers of the controls, callable as if the user acted.
    void DeviceTabControlChange();
    int DeviceTabControlGetImageIndex(int TabIndex) const;
    void HwListBoxClick();
    void cbBaudrateChange();
    void btnAddHwClick();
    void btnDeleteHwClick();

    QTabBar* DeviceTabControl() const { return m_DeviceTabControl; }
    TorviListBox* HwListBox() const { return m_HwListBox; }
    QPushButton* btnAddHw() const { return m_btnAddHw; }
    QPushButton* btnDeleteHw() const { return m_btnDeleteHw; }
    TorviPanel* WarningPanel() const { return m_WarningPanel; }
    QComboBox* cbBaudrate() const { return m_cbBaudrate; }
    TorviEdit* eBaudrateVal() const { return m_eBaudrateVal; }

  private:
    struct TDeviceTab {
        std::string Name;
        int ImageIndex;
    };

    std::string SelectedDevice() const;
    bool FillDeviceTabs();
    void FillHardwareList();
    void AddHardwareItem(uint8_t hHw);
    void RemoveStaleRegistrations();
    void ShowDriverProblem();
    void ShowNoDeviceMessage();
    void RaiseSelectConnection();
    int BaudrateIndexOf(uint16_t Code) const;
    int CustomIndex() const;
    uint8_t SelectedHandle() const;

    TTARVOClient& m_Client;
    TAdminCheck m_AdminCheck;
    TDialogRunner m_DialogRunner;
    int m_nFilling = 0;

    QTabBar* m_DeviceTabControl = nullptr;
    QWidget* m_TabPage = nullptr;
    QLabel* m_Label2 = nullptr;
    TorviListBox* m_HwListBox = nullptr;
    QPushButton* m_btnAddHw = nullptr;
    QPushButton* m_btnDeleteHw = nullptr;
    TorviPanel* m_WarningPanel = nullptr;
    QLabel* m_imgError = nullptr;
    QLabel* m_Label1 = nullptr;
    QLabel* m_Label3 = nullptr;
    QComboBox* m_cbBaudrate = nullptr;
    QLabel* m_lBaudrateVal = nullptr;
    TorviEdit* m_eBaudrateVal = nullptr;

    TConnectionSelect m_OnConnectSel;
    std::vector<TDeviceTab> m_devices;
    std::string m_strDevice;
    std::string m_strDeviceOriginal;
    std::string m_strNetName;
    uint8_t m_hHw = 0;
    uint8_t m_hHwLast = 0;
    uint16_t m_wBaud = 0;
    uint16_t m_wUserBaud = 0;
    uint32_t m_dwIDFrom = 0;
    uint32_t m_dwIDTo = 0;
    bool m_fExtended = false;
    bool m_fHardwareOccupied = false;
    QString m_DriverProblem; // why the driver lists nothing, "" when it can
};
