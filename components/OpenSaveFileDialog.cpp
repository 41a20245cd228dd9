/*
 * Turns a pipe-separated filter string and an option set into a file dialog request and runs it.
 * BuildRequest copies the object's fields into a TOpenSaveFileRequest. Execute hands that request
 * to the installed hook if there is one, or otherwise configures and shows a modal QFileDialog.
 * Only an accepted, non-empty name that fits kMaxFileName is written back, together with the
 * filter index. The hook is one shared static, so setting it affects every instance.
 */
#include "components/OpenSaveFileDialog.h"

#include <QRegularExpression>

namespace {

TOpenSaveFileDialog::TDialogHook& DialogHook() {
    static TOpenSaveFileDialog::TDialogHook hook;
    return hook;
}

} // namespace

namespace components {

QStringList FileDialogFilters(const QString& Filter) {
    QStringList result;
    if (Filter.isEmpty())
        return result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    // Parts are taken in description and pattern pairs, and a last description with no patterns is
    // dropped; "Logs (*.asc)|*.asc;*.blf" becomes "Logs (*.asc *.blf)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // "CANdb files (*.dbc)" already names its patterns; name them once.
        description.remove(trailingPatterns);
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << p.trimmed();
        result << QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns.join(' '));
    }
    return result;
}

} // namespace components

TOpenSaveFileDialog::TOpenSaveFileDialog(QWidget* AParent) : m_parent(AParent) {}

void TOpenSaveFileDialog::SetDialogHook(TDialogHook Hook) {
    DialogHook() = std::move(Hook);
}

TOpenSaveFileRequest TOpenSaveFileDialog::BuildRequest(bool Save) const {
    TOpenSaveFileRequest r;
    r.pParent = m_parent ? m_parent->window() : nullptr;
    r.fSave = Save;
    r.sTitle = m_strTitle;
    r.sInitialDir = m_strInitialDir;
    r.sFileName = m_strFileName.left(kMaxFileName);
    r.lFilters = components::FileDialogFilters(m_strFilter);
    // m_nFilterIndex is 1-based and the request is 0-based: 0 maps to the first filter, and 5 with
    // two filters maps to the last one.
    r.nFilterIndex = r.lFilters.isEmpty()
                         ? 0
                         : qBound(0, m_nFilterIndex - 1, static_cast<int>(r.lFilters.size()) - 1);
    r.sDefaultSuffix = m_strDefaultExt;
    // Every leading dot is stripped, so ".dbc" and "..dbc" both become "dbc".
    while (r.sDefaultSuffix.startsWith(QLatin1Char('.')))
        r.sDefaultSuffix.remove(0, 1);
    r.eAcceptMode = Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
    r.eFileMode =
        m_options.Contains(osMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile;
    if (!m_options.Contains(osOverwritePrompt))
        r.eOptions |= QFileDialog::DontConfirmOverwrite;
    r.fShowReadOnly = !m_options.Contains(osHideReadOnly);
    return r;
}

void TOpenSaveFileDialog::ConfigureDialog(QFileDialog& Dialog,
                                          const TOpenSaveFileRequest& Request) {
    Dialog.setAcceptMode(Request.eAcceptMode);
    Dialog.setFileMode(Request.eFileMode);
    // setOptions replaces the whole option set, so only what BuildRequest put in eOptions is
    // active.
    Dialog.setOptions(Request.eOptions);
    Dialog.setSizeGripEnabled(true);
    if (!Request.sTitle.isEmpty())
        Dialog.setWindowTitle(Request.sTitle);
    if (!Request.sInitialDir.isEmpty())
        Dialog.setDirectory(Request.sInitialDir);
    if (!Request.lFilters.isEmpty()) {
        Dialog.setNameFilters(Request.lFilters);
        Dialog.selectNameFilter(Request.lFilters.value(Request.nFilterIndex));
    }
    Dialog.setDefaultSuffix(Request.sDefaultSuffix);
    if (!Request.sFileName.isEmpty())
        Dialog.selectFile(Request.sFileName);
}

bool TOpenSaveFileDialog::DoFileOpen() {
    return Execute(false);
}

bool TOpenSaveFileDialog::DoFileSave() {
    return Execute(true);
}

bool TOpenSaveFileDialog::Execute(bool Save) {
    const TOpenSaveFileRequest request = BuildRequest(Save);
    TOpenSaveFileAnswer answer;
    bool ok = false;
    if (DialogHook()) {
        ok = DialogHook()(request, answer);
    } else {
        QFileDialog dialog(request.pParent);
        ConfigureDialog(dialog, request);
        ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (ok) {
            answer.sFileName = dialog.selectedFiles().constFirst();
            // indexOf gives -1 when the selected filter is not in the list; the write-back below
            // turns that into 1.
            answer.nFilterIndex =
                static_cast<int32_t>(request.lFilters.indexOf(dialog.selectedNameFilter()));
        }
    }
    // A name that does not fit the dialog's buffer is never handed back.
    if (!ok || answer.sFileName.isEmpty() || answer.sFileName.size() > kMaxFileName)
        return false;
    m_strFileName = answer.sFileName;
    // Stored 1-based again, in the form BuildRequest reads.
    m_nFilterIndex = qMax(0, answer.nFilterIndex) + 1;
    // The read-only flag is taken only for an open, and it only adds osReadOnly, never clears it.
    if (!Save && answer.fReadOnly)
        m_options.Include(osReadOnly);
    return true;
}
