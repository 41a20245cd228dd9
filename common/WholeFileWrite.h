#pragma once
// Writing a file's whole content so that a failure is seen and nothing is
// destroyed on the way.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

namespace common {

enum class WriteOutcome { Written, NotCreated, NotWritten };

// A regular file (or a new one) is written beside itself and renamed over it
// only when complete, so that a failed write leaves its previous content.
// Anything else already there, such as a device or a named pipe, cannot be
// replaced by a rename without destroying it: it is written straight, and a
// named pipe that no program reads fails at once instead of waiting. A
// symbolic link is followed only where the kernel would follow it in a shared
// sticky folder (its owner is this user or the folder's owner); a link to
// nothing or another user's link there is refused with a message naming it.
// write puts the content on the open device and returns false if that
// failed. On failure, error gets the reason.
WriteOutcome WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                            QString& error);
WriteOutcome WriteWholeFile(const QString& path, const QByteArray& bytes, QString& error);

} // namespace common
