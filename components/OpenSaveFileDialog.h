#pragma once
// Open and save dialogs for files, over QFileDialog. Tests (and scripted
// runs) can answer them without a window through SetDialogHook.

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

enum TOpenSaveFileOption : uint8_t {
    osMustExist,
    osOverwritePrompt,
    osNoChangeDir,
    osReadOnly,
    osHideReadOnly
};

// A set of TOpenSaveFileOption, one bit per option.
class TOpenSaveFileOptions {
  public:
    constexpr TOpenSaveFileOptions() = default;
    constexpr TOpenSaveFileOptions(std::initializer_list<TOpenSaveFileOption> Options) {
        for (TOpenSaveFileOption o : Options)
            Include(o);
    }
    constexpr bool Contains(TOpenSaveFileOption Option) const {
        return (m_bits & (1u << Option)) != 0;
    }
    constexpr TOpenSaveFileOptions& Include(TOpenSaveFileOption Option) {
        m_bits = static_cast<uint8_t>(m_bits | (1u << Option));
        return *this;
    }
    constexpr TOpenSaveFileOptions& Exclude(TOpenSaveFileOption Option) {
        m_bits = static_cast<uint8_t>(m_bits & ~(1u << Option));
        return *this;
    }
    friend constexpr bool operator==(TOpenSaveFileOptions a, TOpenSaveFileOptions b) {
        return a.m_bits == b.m_bits;
    }
    friend constexpr bool operator!=(TOpenSaveFileOptions a, TOpenSaveFileOptions b) {
        return a.m_bits != b.m_bits;
    }

  private:
    uint8_t m_bits = 0;
};

// What a dialog is asked to show: the options of TOpenSaveFileDialog turned
// into QFileDialog's terms.
struct TOpenSaveFileRequest {
    QWidget* pParent = nullptr;
    bool fSave = false;
    QString sTitle;           // empty: the dialog's own caption
    QString sInitialDir;      // empty: the dialog's own choice
    QString sFileName;        // at most kMaxFileName characters
    QStringList lFilters;     // "Description (pattern pattern)"
    int32_t nFilterIndex = 0; // 0-based index into lFilters
    QString sDefaultSuffix;   // without the dot
    QFileDialog::AcceptMode eAcceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode eFileMode = QFileDialog::AnyFile;
    QFileDialog::Options eOptions;
    bool fShowReadOnly = false; // a read-only check box is wanted
};

// What the user chose.
struct TOpenSaveFileAnswer {
    QString sFileName;
    int32_t nFilterIndex = 0; // 0-based
    bool fReadOnly = false;   // the read-only box was ticked
};

class TOpenSaveFileDialog {
  public:
    // Answers instead of a window: returns true with Answer filled for "OK",
    // false for "Cancel". Process-wide; an empty hook shows the real dialog.
    using TDialogHook =
        std::function<bool(const TOpenSaveFileRequest& Request, TOpenSaveFileAnswer& Answer)>;

    // Longest file name the dialog takes and returns.
    static constexpr int32_t kMaxFileName = 260;

    explicit TOpenSaveFileDialog(QWidget* AParent);

    // Show the dialog; true when the user chose a file (FileName, FilterIndex
    // and, for Open, osReadOnly are then updated), false when cancelled.
    bool DoFileOpen();
    bool DoFileSave();

    TOpenSaveFileOptions Options() const { return m_options; }
    void SetOptions(TOpenSaveFileOptions Value) { m_options = Value; }
    QString FileName() const { return m_strFileName; }
    void SetFileName(const QString& Value) { m_strFileName = Value; }
    // Kept for the caller; the dialog does not use it.
    QString FileExt() const { return m_strFileExt; }
    void SetFileExt(const QString& Value) { m_strFileExt = Value; }
    // Added when the user types no extension.
    QString DefaultExt() const { return m_strDefaultExt; }
    void SetDefaultExt(const QString& Value) { m_strDefaultExt = Value; }
    QString InitialDir() const { return m_strInitialDir; }
    void SetInitialDir(const QString& Value) { m_strInitialDir = Value; }
    // Description and pattern pairs, all separated by "|", e.g.
    // "CANdb files (*.dbc)|*.dbc|All files|*".
    QString Filter() const { return m_strFilter; }
    void SetFilter(const QString& Value) { m_strFilter = Value; }
    // 1-based index of the filter chosen (and preselected).
    int32_t FilterIndex() const { return m_nFilterIndex; }
    QString Title() const { return m_strTitle; }
    void SetTitle(const QString& Value) { m_strTitle = Value; }

    // The request DoFileOpen/DoFileSave would show.
    TOpenSaveFileRequest BuildRequest(bool Save) const;
    // Sets up a QFileDialog as the request says.
    static void ConfigureDialog(QFileDialog& Dialog, const TOpenSaveFileRequest& Request);

    static void SetDialogHook(TDialogHook Hook);

  private:
    bool Execute(bool Save);

    QWidget* m_parent;
    TOpenSaveFileOptions m_options{osHideReadOnly};
    QString m_strFileName;
    QString m_strFileExt;
    QString m_strDefaultExt;
    QString m_strInitialDir;
    QString m_strFilter;
    int32_t m_nFilterIndex = 1;
    QString m_strTitle;
};

namespace components {

// "Desc|*.a;*.b|All|*" as QFileDialog filters: "Desc (*.a *.b)", "All (*)".
QStringList FileDialogFilters(const QString& Filter);

} // namespace components
