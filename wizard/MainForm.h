#pragma once
// The program's only window: the wizard with its ten pages, the start-up and
// close of the program and the rules of the navigation buttons.
//
// Pages 1-5 (welcome, open, temperature, reference temperature, save) are
// built in MainForm.cpp and MainFormFiles.cpp. The CAN connection, bit-rate,
// detection, transmission and finish pages and their operations live in
// MainFormDevicePages.cpp.

#include "components/TorviWizardTypes.h"
#include "wizard/WizardPages.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShortcut;
class QTreeWidget;
class LiveValuesWindow;
class TChannelGrid;
class TConnectFrame;
class TDetectNode;
class TGridNotice;
class TorviEdit;
class TorviListBox;
class TorviPanel;
enum TOutputStyle : uint8_t;
class TorviWizard;
class TorviWizardPage;
namespace can {
class TBusStateWatch;
}
namespace wizard {
struct TTransmissionOutcome;
}
namespace moduleio {
class TTransmitWorkflow;
struct TTransmitOutcome;
} // namespace moduleio

class TMainForm : public QWidget, private wizard::IWizardOperations {
    Q_OBJECT

  public:
    // Builds the pages and runs the start-up (FormCreate). When the start-up
    // fails (no CAN driver, no CAN device) Started() is false and the
    // globals are already released: the program should end.
    explicit TMainForm(QWidget* Parent = nullptr);
    ~TMainForm() override;

    bool Started() const { return m_fStarted; }

    TorviWizard* WizardCtrl() const { return m_pWizardCtrl; }
    TorviWizardPage* Page(wizard::TWizardPage Index) const;
    TorviWizardPage* PageWelcome() const { return Page(wizard::wpWelcome); }
    TorviWizardPage* PageOpen() const { return Page(wizard::wpOpen); }
    TorviWizardPage* PageTemp() const { return Page(wizard::wpTemp); }
    TorviWizardPage* PageRefTemp() const { return Page(wizard::wpRefTemp); }
    TorviWizardPage* PageSave() const { return Page(wizard::wpSave); }
    TorviWizardPage* PageCAN() const { return Page(wizard::wpCAN); }
    TorviWizardPage* PageBaudrate() const { return Page(wizard::wpBaudrate); }
    TorviWizardPage* PageDetect() const { return Page(wizard::wpDetect); }
    TorviWizardPage* PageSend() const { return Page(wizard::wpSend); }
    TorviWizardPage* PageFinish() const { return Page(wizard::wpFinish); }
    // Index of the active page, -1 for none.
    int32_t ActivePageIndex() const;

    // Controls, for the pages that build on them and for tests.
    QLabel* lbVersion() const { return m_lbVersion; }
    QLabel* lbVersion2() const { return m_lbVersion2; }
    QRadioButton* rbOpenFile() const { return m_rbOpenFile; }
    QRadioButton* rbNewFile() const { return m_rbNewFile; }
    QLineEdit* eOpenFilePath() const { return m_eOpenFilePath; }
    QPushButton* btnOpenBrowse() const { return m_btnOpenBrowse; }
    QRadioButton* rbSaveFile() const { return m_rbSaveFile; }
    QRadioButton* rbNotSaveFile() const { return m_rbNotSaveFile; }
    QLineEdit* eSaveFilePath() const { return m_eSaveFilePath; }
    QPushButton* btnSaveBrowse() const { return m_btnSaveBrowse; }
    TChannelGrid* TempGrid() const { return m_TempGrid; }
    TChannelGrid* RefTempGrid() const { return m_RefTempGrid; }
    // What the last edit in a grid was told (a refusal or a note).
    TGridNotice* TempNotice() const { return m_TempNotice; }
    TGridNotice* RefTempNotice() const { return m_RefTempNotice; }
    QAction* DetectMenuItem() const { return m_DetectMenuItem; }
    QAction* TransmitMenuItem() const { return m_TransmitMenuItem; }
    QMenu* DetectPopup() const { return m_DetectPopup; }
    QMenu* TransmitPopup() const { return m_TransmitPopup; }
    TConnectFrame* ConnectFrame() const { return m_ConnectFrame; }
    TorviListBox* lbBaudrate() const { return m_lbBaudrate; }
    TorviEdit* eBaudrateVal() const { return m_eBaudrateVal; }
    QLabel* lSelectedBaudrate() const { return m_lSelectedBaudrate; }
    QWidget* BaudrateBottomPanel() const { return m_BaudrateBottomPanel; }
    QLabel* lbHint() const { return m_lbHint; }
    QTreeWidget* lvDetectedNodes() const { return m_lvDetectedNodes; }
    QPlainTextEdit* DetectMemo() const { return m_DetectMemo; }
    QLabel* DetectInfo() const { return m_DetectInfo; }
    QWidget* DetectBottomPanel() const { return m_DetectBottomPanel; }
    QLabel* lbError() const { return m_lbError; }
    QPlainTextEdit* SendMemo() const { return m_SendMemo; }
    QProgressBar* SendProgress() const { return m_SendProgress; }
    QLabel* lbFinishText() const { return m_lbFinishText; }
    QLabel* imgFinish() const { return m_imgFinish; }
    // How the last transmission ended: success or failure and why, what the
    // module holds, which module, the bit rate sent; null before the first
    // has ended and while one runs.
    const moduleio::TTransmitOutcome* TransmissionOutcome() const;
    QPushButton* btnLiveValues() const { return m_btnLiveValues; }
    QAction* LiveValuesAction() const { return m_LiveValuesAction; }
    // The live view last opened, null when closed.
    LiveValuesWindow* LiveValues() const;

    // The picture of the welcome and finish pages, and the finish page's
    // picture after a failed transmission.
    static QPixmap WizardPicture();
    static QPixmap FailurePicture();

    // The finish page (title, picture, text, Live values button) and the
    // transmission's progress bar for the outcome of a transmission.
    void ShowFinishPage(const wizard::TTransmissionOutcome& Outcome);

    // The save file the save page proposes for a new configuration (empty
    // until one was proposed).
    QString ProposedSavePath() const { return m_sProposedSavePath; }

    // The transmission's progress bar (the I/O object moves it).
    void SetProgressPos(int32_t Pos, bool AVisible);

    // Version text of a file's version record, "" without one.
    static QString GetFileVersionText(const QString& FileName);
    // Where the protocol library was loaded from.
    static QString ProtocolLibraryFile();

  public slots:
    // "&Detect" (F5) and "&Transmit" (Ctrl+T).
    void DetectMenuItemClick();
    void TransmitMenuItemClick();
    // Opens the live view for the configuration currently open, on the
    // wizard's CAN connection when there is one (MainFormLiveValues.cpp).
    void OpenLiveValues();

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    // Start-up and end.
    void BuildForm();
    void BuildWelcomePage(TorviWizardPage* Page);
    void BuildOpenPage(TorviWizardPage* Page);
    void BuildTempPage(TorviWizardPage* Page, TChannelGrid*& Grid, TGridNotice*& Notice,
                       const QString& Name);
    void BuildSavePage(TorviWizardPage* Page);
    void BuildMenus();
    void FormCreate();
    void FormClose();
    // Grid edits made after the configuration was last opened or saved.
    bool HasUnsavedEdits() const;
    // The configuration on screen is now the one in its file.
    void ChannelsSaved();
    // Before the window closes: "Save changes?" when there are unsaved
    // edits. False when the window must stay (Cancel, or saving failed).
    bool ConfirmCloseWithUnsavedEdits();
    // Saves to the save page's file, or to one the user picks when that is
    // empty. False when nothing was saved.
    bool SaveBeforeClose();
    // F5 on the form: a detection, but only on the detection page.
    void FormShortCut();
    // Ctrl+T on the form: transmits again, but only on the transmission page
    // and while its menu item is enabled.
    void TransmitShortCut();

    // Navigation.
    void OnPageChanging(TorviWizardPage*& ToPage);
    void OnPageChanged();
    void OnStartButtonClick(bool& Stop);
    void OnNextButtonClick(bool& Stop);
    void OnBackButtonClick(bool& Stop);
    void OnCancelButtonClick(bool& Stop);
    void OnFinishButtonClick(bool& Stop);
    void EnablePageButtons(TorviWizardPage* Page, bool Enabled,
                           std::initializer_list<TorviWizardButtonKind> Kinds);
    static void SetBusyCursor(bool Busy);
    // Runs a Next or Back check; an error it raises is reported and stops.
    bool GuardedStops(bool (*Rule)(int32_t, wizard::IWizardOperations&));

    // wizard::IWizardOperations
    bool OpenConfiguration() override;
    bool SaveConfiguration() override;
    bool PrepareBitratePage() override;
    bool StartDetection() override;
    bool StartTransmission() override;
    bool ConfirmBackFromTemp() override;
    bool DisconnectHardware() override;

    // Open and save pages.
    void rbOpenFileClick();
    void rbSaveFileClick();
    void btnOpenBrowseClick();
    void btnSaveBrowseClick();
    // Initial folder of the file dialogs for Path: its folder when it has
    // one, else the folder of the file last used, else the documents folder.
    QString DialogFolder(const QString& Path) const;
    // A file the user last opened or saved.
    void FileUsed(const QString& Path);
    // A file name in the last used or documents folder that names no file yet.
    QString ProposeSavePath();
    // Fractional offsets of a loaded file become what the module holds;
    // one line per change for the load message.
    QStringList RoundLoadedOffsets();

    // Channel grids.
    void FillTempGrid();
    void FillRefTempGrid();
    void ClearTempGrid();
    void ClearRefTempGrid();

    // CAN connection, bit rate, detection, transmission and finish pages
    // (MainFormDevicePages.cpp).
    void BuildCanPage(TorviWizardPage* Page);
    void BuildBaudratePage(TorviWizardPage* Page);
    void BuildDetectPage(TorviWizardPage* Page);
    void BuildSendPage(TorviWizardPage* Page);
    void BuildFinishPage(TorviWizardPage* Page);
    // Start-up steps 6 and 7: the hardware selection frame on the CAN page
    // and its check for installed CAN devices; false ends the program.
    bool CreateConnectFrame();
    void FreeConnectFrame();
    bool ShowConnectFrame();
    bool ConnectHardware();
    void OnConnectionSelect(bool IsOneSelected);

    // Target bit-rate page.
    void lbBaudrateClick();
    void eBaudrateValChange();
    // Takes Value as the target bit rate when the module can run it; shows
    // why not otherwise. True when the configuration now holds Value.
    bool ApplyTargetBitrate(uint16_t Value);
    void ShowSelectedBaudrate(uint16_t Value);

    // Detection and transmission.
    void IODetectOutput(const QString& AOutput, TOutputStyle Style);
    void WMAddDetectedNode(int32_t Index);
    void IODetectFinished();
    void lvDetectedNodesSelectItem();
    TDetectNode* GetDetectedNode(int32_t Index) const;
    int32_t SelectedNodeIndex() const;
    bool CheckSelectedModule();
    void IOSendFinished(bool FinishedSucceeded);
    // The outcome of the transmission that just ended, from the workflow's
    // outcome, the selected module and the configuration (MainFormFinish.cpp).
    wizard::TTransmissionOutcome CurrentOutcome(bool Succeeded) const;
    void ShowProgressFailed(bool Failed);
    // Shows bus-state changes in Memo while a detection uses the bus (the
    // transmission's steps watch it themselves).
    void WatchBusStates(QPlainTextEdit* Memo);
    void StopBusWatch();
    // Undoes the busy state of a transmission that could not start: the menu
    // item and the transmission page's buttons get back the states they had.
    void AbortTransmissionStart(bool MenuWasEnabled, TorviWizardButtonSet SendButtons);

    bool m_fStarted = false;
    bool m_fClosed = false;
    // The grids show a configuration, and how it was when last opened or saved.
    bool m_fChannelsShown = false;
    QByteArray m_SavedChannels;
    // The channels as the open page's Next left them: Back to it loses only
    // edits made since.
    QByteArray m_OpenedChannels;
    // Folder of the file last opened or saved; the save file last proposed.
    QString m_sLastFolder;
    QString m_sProposedSavePath;
    // The module selected when a detection started, found again at its end.
    QStringList m_ReselectModule;
    // True only while the form fills the hardware frame on entering the CAN page.
    bool m_fAutomatic = false;

    TorviWizard* m_pWizardCtrl = nullptr;
    TorviWizardPage* m_Pages[wizard::kWizardPageCount] = {};
    // The hardware selection frame (placed on the CAN page).
    TConnectFrame* m_ConnectFrame = nullptr;
    // Set while the bit-rate list is filled by the program, not the user.
    bool m_fFillingBaudrates = false;

    QLabel* m_lbVersion = nullptr;
    QLabel* m_lbVersion2 = nullptr;
    QRadioButton* m_rbOpenFile = nullptr;
    QRadioButton* m_rbNewFile = nullptr;
    QLineEdit* m_eOpenFilePath = nullptr;
    QPushButton* m_btnOpenBrowse = nullptr;
    QRadioButton* m_rbSaveFile = nullptr;
    QRadioButton* m_rbNotSaveFile = nullptr;
    QLineEdit* m_eSaveFilePath = nullptr;
    QPushButton* m_btnSaveBrowse = nullptr;
    TChannelGrid* m_TempGrid = nullptr;
    TChannelGrid* m_RefTempGrid = nullptr;
    TGridNotice* m_TempNotice = nullptr;
    TGridNotice* m_RefTempNotice = nullptr;

    QMenu* m_DetectPopup = nullptr;
    QAction* m_DetectMenuItem = nullptr;
    QMenu* m_TransmitPopup = nullptr;
    QAction* m_TransmitMenuItem = nullptr;
    QShortcut* m_DetectShortCut = nullptr;
    QShortcut* m_TransmitShortCut = nullptr;

    TorviListBox* m_lbBaudrate = nullptr;
    QWidget* m_BaudrateBottomPanel = nullptr;
    TorviPanel* m_BaudrateHintPanel = nullptr;
    QLabel* m_lbHint = nullptr;
    QWidget* m_UserBitratePanel = nullptr;
    TorviEdit* m_eBaudrateVal = nullptr;
    QLabel* m_lSelectedBaudrate = nullptr;
    TorviPanel* m_BitrateErrorPanel = nullptr;
    QLabel* m_lbBitrateError = nullptr;

    QTreeWidget* m_lvDetectedNodes = nullptr;
    QPlainTextEdit* m_DetectMemo = nullptr;
    QLabel* m_DetectInfo = nullptr;
    QWidget* m_DetectBottomPanel = nullptr;
    TorviPanel* m_DetectErrorPanel = nullptr;
    QLabel* m_lbError = nullptr;

    QPlainTextEdit* m_SendMemo = nullptr;
    can::TBusStateWatch* m_BusWatch = nullptr;
    // The transmission's steps, shared with calvo-cli.
    moduleio::TTransmitWorkflow* m_Workflow = nullptr;
    QProgressBar* m_SendProgress = nullptr;
    bool m_fProgressFailed = false;
    QLabel* m_lbFinishText = nullptr;
    QLabel* m_imgFinish = nullptr;
    QPushButton* m_btnLiveValues = nullptr;
    QAction* m_LiveValuesAction = nullptr;
    QPointer<LiveValuesWindow> m_LiveValues;
    // Adds the "Live values" button to the finish page and its short cut.
    void AddLiveValuesHook(QWidget* FinishPage, QLayout* Layout);
};
