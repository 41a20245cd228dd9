#include "common/WholeFileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace common {

namespace {
// Unbuffered, because a short write (full disk) is otherwise lost inside the
// buffer's flush.
template <typename File>
WriteOutcome WriteAll(File& file, const std::function<bool(QIODevice&)>& write, QString& error) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return WriteOutcome::NotCreated;
    }
    if (!write(file)) {
        error = file.errorString();
        return WriteOutcome::NotWritten;
    }
    return WriteOutcome::Written;
}
} // namespace

WriteOutcome WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                            QString& error) {
    // exists() and isFile() look through symbolic links, as the write does.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile file(path);
        return WriteAll(file, write, error);
    }
    QSaveFile file(path);
    const WriteOutcome outcome = WriteAll(file, write, error);
    if (outcome != WriteOutcome::Written)
        return outcome;
    if (!file.commit()) {
        error = file.errorString();
        return WriteOutcome::NotWritten;
    }
    return WriteOutcome::Written;
}

WriteOutcome WriteWholeFile(const QString& path, const QByteArray& bytes, QString& error) {
    return WriteWholeFile(
        path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, error);
}

} // namespace common
