#pragma once
// Received values as CSV lines, with "." as the decimal separator and each
// value exactly as decoded. Every line carries the time since watching began
// (time_s) and the absolute time (ISO 8601 with the offset from UTC).
//
// Long form: one line per value,
//   time_s,channel,signal,value,unit,time
// Wide form: one line per time, one column per channel (empty when the
// channel brought no value then),
//   time_s,time,1A (Temperature1A) [degC],...

#include "live/ChannelWatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace live {

enum class CsvForm { Long, Wide };

class CsvFormat {
  public:
    // wallAtStart: the absolute time of startMs.
    CsvFormat(const WatchedChannels& channels, CsvForm form, int64_t startMs,
              const QDateTime& wallAtStart);

    QByteArray Header() const;
    // Appends the lines a value completes to out. The wide form holds a row
    // back until a value of another time, or a second one of a channel, comes.
    void Add(const Sample& sample, QByteArray& out);
    // Appends the row held back.
    void Finish(QByteArray& out);
    CsvForm Form() const { return m_form; }

  private:
    void AppendSeconds(int64_t timeMs, QByteArray& out) const;
    QByteArray IsoTime(int64_t timeMs);

    const WatchedChannels& m_channels;
    CsvForm m_form;
    int64_t m_startMs;
    qint64 m_wallStartMs;
    // The text up to the seconds of the newest second seen, and its offset.
    qint64 m_cachedSecond = -1;
    QByteArray m_cachedPrefix;
    QByteArray m_cachedOffset;
    // The wide form's row held back.
    bool m_pending = false;
    int64_t m_pendingMs = 0;
    std::vector<double> m_row;
    std::vector<char> m_filled;
};

// "Temperature1A" -> "Temperature1A"; a text with a comma, quote or line
// break in quotes.
QString CsvField(const QString& text);

} // namespace live
