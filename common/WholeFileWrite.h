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
// replaced by a rename without destroying it: it is written straight. write
// puts the content on the open device and returns false if that failed. On
// failure, error gets the system's reason.
WriteOutcome WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                            QString& error);
WriteOutcome WriteWholeFile(const QString& path, const QByteArray& bytes, QString& error);

} // namespace common
