// The open and save pages: which .dbc file the configuration comes from and
// goes to.

#include "components/OpenSaveFileDialog.h"
#include "components/TorviWizardPage.h"
#include "config/SymbolsObject.h"
#include "wizard/ChannelSnapshot.h"
#include "wizard/Globals.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"

#include "common/CheckedNarrow.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const char* const kDbcFilter = "CANdb Network (*.dbc)|*.dbc";
const char* const kDbcExtension = "dbc";
constexpr int kIndent = 22;
// File name proposed for a new configuration.
const char* const kProposedName = "Thermocouple";

// A radio button with its path edit and Browse button on the line below.
void AddFileChoice(QVBoxLayout* Layout, QRadioButton* Radio, QLineEdit* Edit, QPushButton* Browse) {
    Layout->addWidget(Radio);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(kIndent, 0, 0, 0);
    row->addWidget(Edit, 1);
    row->addWidget(Browse);
    Layout->addLayout(row);
}

} // namespace

void TMainForm::BuildOpenPage(TorviWizardPage* Page) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(8);
    m_rbOpenFile = new QRadioButton(QStringLiteral("&Open file"), Page);
    m_rbOpenFile->setObjectName(QStringLiteral("rbOpenFile"));
    m_eOpenFilePath = new QLineEdit(Page);
    m_eOpenFilePath->setObjectName(QStringLiteral("eOpenFilePath"));
    m_eOpenFilePath->setAccessibleName(QStringLiteral("File to open"));
    m_btnOpenBrowse = new QPushButton(QStringLiteral("Bro&wse..."), Page);
    m_btnOpenBrowse->setObjectName(QStringLiteral("btnOpenBrowse"));
    m_btnOpenBrowse->setAccessibleDescription(QStringLiteral("Choose the file to open"));
    m_rbNewFile = new QRadioButton(QStringLiteral("N&ew file"), Page);
    m_rbNewFile->setObjectName(QStringLiteral("rbNewFile"));
    AddFileChoice(layout, m_rbOpenFile, m_eOpenFilePath, m_btnOpenBrowse);
    layout->addSpacing(6);
    layout->addWidget(m_rbNewFile);
    layout->addStretch(1);
    setTabOrder(m_rbOpenFile, m_eOpenFilePath);
    setTabOrder(m_eOpenFilePath, m_btnOpenBrowse);
    setTabOrder(m_btnOpenBrowse, m_rbNewFile);

    // New file is checked before the handlers below are connected, so its toggle reaches none of
    // them and rbOpenFileClick is called directly to disable the path row to match.
    m_rbNewFile->setChecked(true);
    rbOpenFileClick();
    // Both radios are wired because checking one unchecks the other and each emits toggled; the
    // handler reads only the current state, so running twice per switch does no harm.
    connect(m_rbOpenFile, &QRadioButton::toggled, this, [this] { rbOpenFileClick(); });
    connect(m_rbNewFile, &QRadioButton::toggled, this, [this] { rbOpenFileClick(); });
    connect(m_btnOpenBrowse, &QPushButton::clicked, this, [this] { btnOpenBrowseClick(); });
}

void TMainForm::BuildSavePage(TorviWizardPage* Page) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(8);
    m_rbSaveFile = new QRadioButton(QStringLiteral("&Save File"), Page);
    m_rbSaveFile->setObjectName(QStringLiteral("rbSaveFile"));
    m_eSaveFilePath = new QLineEdit(Page);
    m_eSaveFilePath->setObjectName(QStringLiteral("eSaveFilePath"));
    m_eSaveFilePath->setAccessibleName(QStringLiteral("File to save"));
    m_btnSaveBrowse = new QPushButton(QStringLiteral("Bro&wse..."), Page);
    m_btnSaveBrowse->setObjectName(QStringLiteral("btnSaveBrowse"));
    m_btnSaveBrowse->setAccessibleDescription(QStringLiteral("Choose the file to save to"));
    m_rbNotSaveFile = new QRadioButton(QStringLiteral("Do no&t save File"), Page);
    m_rbNotSaveFile->setObjectName(QStringLiteral("rbNotSaveFile"));
    AddFileChoice(layout, m_rbSaveFile, m_eSaveFilePath, m_btnSaveBrowse);
    layout->addSpacing(6);
    layout->addWidget(m_rbNotSaveFile);
    layout->addStretch(1);
    setTabOrder(m_rbSaveFile, m_eSaveFilePath);
    setTabOrder(m_eSaveFilePath, m_btnSaveBrowse);
    setTabOrder(m_btnSaveBrowse, m_rbNotSaveFile);

    // Save File is the default and is checked before any handler is connected, so the direct call
    // sets the enabled state of the path row.
    m_rbSaveFile->setChecked(true);
    rbSaveFileClick();
    connect(m_rbSaveFile, &QRadioButton::toggled, this, [this] { rbSaveFileClick(); });
    connect(m_rbNotSaveFile, &QRadioButton::toggled, this, [this] { rbSaveFileClick(); });
    connect(m_btnSaveBrowse, &QPushButton::clicked, this, [this] { btnSaveBrowseClick(); });
}

// The path edit and Browse are usable only while Open file is checked; reading isChecked gives the
// right state whichever radio toggled.
void TMainForm::rbOpenFileClick() {
    const bool open = m_rbOpenFile->isChecked();
    m_eOpenFilePath->setEnabled(open);
    m_btnOpenBrowse->setEnabled(open);
}

void TMainForm::rbSaveFileClick() {
    const bool save = m_rbSaveFile->isChecked();
    m_eSaveFilePath->setEnabled(save);
    m_btnSaveBrowse->setEnabled(save);
}

// Picks the folder a file dialog opens in, taking the first that exists: the folder of Path (the
// file itself need not exist), the last folder used, Documents, then home. For Path "C:/cfg/a.dbc"
// with C:/cfg present the result is C:/cfg; if C:/cfg is gone it moves on to m_sLastFolder.
QString TMainForm::DialogFolder(const QString& Path) const {
    if (!Path.isEmpty()) {
        const QFileInfo file(Path);
        if (file.absoluteDir().exists())
            return file.absolutePath();
    }
    if (!m_sLastFolder.isEmpty() && QDir(m_sLastFolder).exists())
        return m_sLastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

// An empty path keeps the folder already remembered.
void TMainForm::FileUsed(const QString& Path) {
    if (!Path.isEmpty())
        m_sLastFolder = QFileInfo(Path).absolutePath();
}

// With no path, DialogFolder gives the last folder, Documents or home. Thermocouple.dbc is tried
// first, then Thermocouple-2.dbc up to Thermocouple-999.dbc; with the first two present the result
// is Thermocouple-3.dbc.
QString TMainForm::ProposeSavePath() {
    const QDir folder(DialogFolder(QString()));
    QString path = folder.filePath(QString::fromLatin1(kProposedName) + QStringLiteral(".dbc"));
    // Never a file that is already there: Next would overwrite it unasked.
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = folder.filePath(
            QStringLiteral("%1-%2.dbc").arg(QString::fromLatin1(kProposedName)).arg(n));
    // If Thermocouple-999.dbc exists too, the loop stops at n = 1000 and the proposal is empty, so
    // no existing file is named.
    m_sProposedSavePath = QFileInfo::exists(path) ? QString() : path;
    return m_sProposedSavePath;
}

// Makes each loaded offset a whole number and returns one line per offset changed. Null symbols
// and variables are skipped.
QStringList TMainForm::RoundLoadedOffsets() {
    QStringList changed;
    for (const auto& sym : gSymbolsObject->Symbols()) {
        if (!sym)
            continue;
        for (const auto& var : sym->pVars) {
            if (!var)
                continue;
            const auto held = common::RoundToInt32(var->dOffset);
            // An offset with no result from RoundToInt32 is left unchanged and unreported; one
            // already whole, such as 3.0, is skipped, while 3.7 is rewritten and listed.
            if (!held || static_cast<double>(*held) == var->dOffset)
                continue;
            changed << QStringLiteral("Channel %1 (\"%2\"): offset %3 becomes %4, the whole number "
                                      "the module holds.")
                           .arg(var->sNo.isEmpty() ? var->sName : var->sNo, var->sName)
                           .arg(var->dOffset, 0, 'g', 15)
                           .arg(*held);
            var->dOffset = *held;
        }
    }
    return changed;
}

// Cancelling leaves the path edit and the remembered folder as they were.
void TMainForm::btnOpenBrowseClick() {
    TOpenSaveFileDialog dialog(this);
    dialog.SetFilter(QString::fromLatin1(kDbcFilter));
    dialog.SetDefaultExt(QString::fromLatin1(kDbcExtension));
    dialog.SetOptions({osHideReadOnly, osMustExist});
    dialog.SetFileName(m_eOpenFilePath->text());
    dialog.SetInitialDir(DialogFolder(m_eOpenFilePath->text()));
    if (dialog.DoFileOpen()) {
        m_eOpenFilePath->setText(dialog.FileName());
        FileUsed(dialog.FileName());
    }
}

void TMainForm::btnSaveBrowseClick() {
    TOpenSaveFileDialog dialog(this);
    dialog.SetFilter(QString::fromLatin1(kDbcFilter));
    dialog.SetDefaultExt(QString::fromLatin1(kDbcExtension));
    dialog.SetOptions({osHideReadOnly, osOverwritePrompt});
    // Starts from the file the page names, else the one that was opened.
    const QString current =
        !m_eSaveFilePath->text().isEmpty() ? m_eSaveFilePath->text() : m_eOpenFilePath->text();
    // With both paths empty the dialog suggests Thermocouple.dbc in the last folder, Documents or
    // home.
    dialog.SetFileName(
        current.isEmpty() ? QString::fromLatin1(kProposedName) + QStringLiteral(".dbc") : current);
    dialog.SetInitialDir(DialogFolder(current));
    if (dialog.DoFileSave()) {
        m_eSaveFilePath->setText(dialog.FileName());
        FileUsed(dialog.FileName());
    }
}

// Loads the chosen file or starts a new configuration, refills both grids, sets the save path and
// records the channel state as opened and saved. A failed load shows the error and returns false
// before anything is refilled.
bool TMainForm::OpenConfiguration() {
    QByteArray asInFile;
    if (m_rbOpenFile->isChecked()) {
        QString error;
        if (!gSymbolsObject->LoadFromFile(m_eOpenFilePath->text(), error)) {
            wizard::ShowMessage(this, error, wizard::TMessageIcon::Error);
            return false;
        }
        FileUsed(m_eOpenFilePath->text());
        // Taken before RoundLoadedOffsets changes anything, so it holds the channels as the file
        // has them.
        asInFile = wizard::ChannelSnapshot(gSymbolsObject->Symbols());
        // What the file has beyond the configuration, and what the module
        // can't hold as written, said once.
        const QStringList notTaken = gSymbolsObject->LoadWarnings() + RoundLoadedOffsets();
        if (!notTaken.isEmpty()) {
            // With 23 entries the message lists 20 and ends with "... and 3 more."
            constexpr qsizetype kShown = 20;
            QString text = QStringLiteral("Not everything in the file was taken:\n") +
                           notTaken.mid(0, kShown).join(QLatin1Char('\n'));
            if (notTaken.size() > kShown)
                text += QStringLiteral("\n... and %1 more.").arg(notTaken.size() - kShown);
            wizard::ShowMessage(this, text, wizard::TMessageIcon::Warning);
        }
    } else {
        gSymbolsObject->New();
    }
    FillTempGrid();
    FillRefTempGrid();
    // A new configuration gets a file name to save to, so Next on the save
    // page writes it where the user sees.
    m_eSaveFilePath->setText(m_rbOpenFile->isChecked() ? m_eOpenFilePath->text()
                                                       : ProposeSavePath());
    ChannelsSaved();
    // Both start from the state ChannelsSaved left in m_SavedChannels.
    m_OpenedChannels = m_SavedChannels;
    // Offsets made whole differ from the file until it is saved.
    if (!asInFile.isEmpty())
        m_SavedChannels = asInFile;
    return true;
}

// Do not save File returns true with nothing written. On failure the error is shown, the
// remembered folder and saved state stay unchanged, and false is returned.
bool TMainForm::SaveConfiguration() {
    if (!m_rbSaveFile->isChecked())
        return true;
    QString path = m_eSaveFilePath->text();
    QString error;
    if (gSymbolsObject->SaveToFile(path, error)) {
        m_eSaveFilePath->setText(path);
        FileUsed(path);
        ChannelsSaved();
        return true;
    }
    wizard::ShowMessage(this, error, wizard::TMessageIcon::Error);
    return false;
}

// Saves whichever save radio is checked. With no save path it asks for one, suggesting
// Thermocouple.dbc in the open file's folder; cancelling returns false without writing.
bool TMainForm::SaveBeforeClose() {
    QString path = m_eSaveFilePath->text();
    if (path.isEmpty()) {
        TOpenSaveFileDialog dialog(this);
        dialog.SetFilter(QString::fromLatin1(kDbcFilter));
        dialog.SetDefaultExt(QString::fromLatin1(kDbcExtension));
        dialog.SetOptions({osHideReadOnly, osOverwritePrompt});
        dialog.SetFileName(QString::fromLatin1(kProposedName) + QStringLiteral(".dbc"));
        dialog.SetInitialDir(DialogFolder(m_eOpenFilePath->text()));
        if (!dialog.DoFileSave())
            return false;
        path = dialog.FileName();
    }
    QString error;
    if (!gSymbolsObject->SaveToFile(path, error)) {
        wizard::ShowMessage(this, error, wizard::TMessageIcon::Error);
        return false;
    }
    m_eSaveFilePath->setText(path);
    FileUsed(path);
    ChannelsSaved();
    return true;
}
