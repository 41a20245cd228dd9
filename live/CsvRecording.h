#pragma once
// Records received values into a CSV file while they come: nothing is held
// in memory beyond a short buffer, so a recording may run for days. When the
// file can't take more (a full disk), the recording stops with the reason
// and the file keeps every whole line written before.

#include "live/CsvFormat.h"

#include <QFile>
#include <QString>
#include <memory>

namespace live {

class CsvRecording {
  public:
    CsvRecording(const WatchedChannels& channels, CsvForm form, int64_t startMs,
                 const QDateTime& wallAtStart);
    ~CsvRecording();

    // Creates (or empties) the file and writes the header.
    bool Open(const QString& path, QString& error);
    // Writes to an open descriptor, such as standard output.
    bool OpenDescriptor(int fd, QString& error);

    // Buffers the value's lines; writes them out once the buffer is full.
    void Add(const Sample& sample);
    // Writes what is buffered. False when the recording stopped on an error.
    bool Flush();
    // Writes the rest and closes the file. False when it stopped on an error.
    bool Stop();

    bool Active() const { return m_file.isOpen(); }
    bool Failed() const { return !m_error.isEmpty(); }
    // Why the recording stopped early.
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    uint64_t Values() const { return m_values; }
    uint64_t BytesWritten() const { return m_written; }

  private:
    static constexpr int kBufferBytes = 256 * 1024;
    bool WriteOut(const QByteArray& bytes);

    CsvFormat m_format;
    QFile m_file;
    QString m_path;
    QByteArray m_buffer;
    QString m_error;
    uint64_t m_values = 0;
    qint64 m_written = 0; // whole lines on the file
    bool m_truncatable = false;
};

} // namespace live
