// The modal dialog in which the user picks the type, I/O address and
// interrupt of a legacy CAN hardware (ISA card or parallel-port dongle).
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TTARVOComm;

class TAddHwDlg : public QDialog {
    Q_OBJECT

  public:
    // Comm names the hardware types (CAN_GetDriverName).
    TAddHwDlg(TTARVOComm& Comm, QWidget* Owner = nullptr);

    // Results, valid after the dialog closed with Accepted.
    uint32_t Port() const { return m_dwPort; }
    uint16_t Interrupt() const { return m_wInterrupt; }
    uint16_t DriverNo() const { return m_wDriverNo; }

    // The description of a hardware type ("" for numbers without one).
    static QString Description(uint16_t DriverNo);
    // The picture of a hardware type in the connected-hardware images.
    static int ImageIndex(uint16_t DriverNo);

    // Fills the type list; runs whenever the dialog is shown.
    void FormShow();
    void TypeListViewSelectItem();
    // Checks the input; closes with Accepted when it is complete.
    void OkButtonClick();

    QListWidget* TypeListView() const { return m_TypeListView; }
    QComboBox* PortComboBox() const { return m_PortComboBox; }
    QComboBox* IntComboBox() const { return m_IntComboBox; }
    QLabel* DescriptionLabel() const { return m_lbDescription; }
    QPushButton* OkButton() const { return m_OkButton; }
    QPushButton* CancelButton() const { return m_CancelButton; }

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    TTARVOComm& m_Comm;
    QLabel* m_Label4 = nullptr;
    QListWidget* m_TypeListView = nullptr;
    QGroupBox* m_GroupBox1 = nullptr;
    QLabel* m_lbDescription = nullptr;
    QLabel* m_Label3 = nullptr;
    QComboBox* m_PortComboBox = nullptr;
    QLabel* m_Label2 = nullptr;
    QComboBox* m_IntComboBox = nullptr;
    QPushButton* m_OkButton = nullptr;
    QPushButton* m_CancelButton = nullptr;

    uint32_t m_dwPort = 0;
    uint16_t m_wInterrupt = 0;
    uint16_t m_wDriverNo = 0;
};
