/*
 * Streams a recording's CSV into a file or descriptor: Open or OpenDescriptor writes the header,
 * Add formats into a buffer written out at kBufferBytes, and Stop emits the held-back row and
 * closes. A failed write stores its reason in m_error and closes the file, after which Add does
 * nothing and Flush and Stop return false.
 */
#include "live/CsvRecording.h"

#include <QFileInfo>

namespace live {

CsvRecording::CsvRecording(const WatchedChannels& channels, CsvForm form, int64_t startMs,
                           const QDateTime& wallAtStart)
    : m_format(channels, form, startMs, wallAtStart) {}

CsvRecording::~CsvRecording() {
    Stop();
}

bool CsvRecording::Open(const QString& path, QString& error) {
    m_path = path;
    m_file.setFileName(path);
    // Unbuffered: a write that fails is seen at once and tells how far it got.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = m_file.errorString();
        return false;
    }
    // Only a regular file can be cut back after a failed write; a pipe or device can't.
    m_truncatable = QFileInfo(path).isFile();
    if (!WriteOut(m_format.Header())) {
        error = m_error;
        return false;
    }
    return true;
}

bool CsvRecording::OpenDescriptor(int fd, QString& error) {
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = m_file.errorString();
        return false;
    }
    if (!WriteOut(m_format.Header())) {
        error = m_error;
        return false;
    }
    return true;
}

void CsvRecording::Add(const Sample& sample) {
    if (!m_file.isOpen())
        return;
    m_format.Add(sample, m_buffer);
    ++m_values;
    if (m_buffer.size() >= kBufferBytes)
        Flush();
}

bool CsvRecording::Flush() {
    // After a failure the file is closed, so this returns false; before any Open it returns true.
    if (!m_file.isOpen())
        return !Failed();
    if (m_buffer.isEmpty())
        return true;
    const bool written = WriteOut(m_buffer);
    m_buffer.clear();
    return written;
}

bool CsvRecording::Stop() {
    if (m_file.isOpen()) {
        m_format.Finish(m_buffer);
        Flush();
        m_file.close();
    }
    return !Failed();
}

bool CsvRecording::WriteOut(const QByteArray& bytes) {
    const qint64 n = m_file.write(bytes);
    if (n == bytes.size()) {
        m_written += n;
        return true;
    }
    m_error = m_file.errorString();
    if (m_error.isEmpty() || m_file.error() == QFileDevice::NoError)
        m_error = QStringLiteral("the file takes no more data");
    // A line cut short would be read as a value that was never sent.
    if (m_truncatable)
        m_file.resize(m_written);
    m_file.close();
    return false;
}

} // namespace live
