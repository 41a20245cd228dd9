/*
 * Turns samples into CSV text in the long or wide form. The formatter keeps a reference to the
 * channel list, so the list must outlive it. Header comes first, then Add for each sample in time
 * order, then Finish for the wide form's last held-back row. Absolute times are the wall time at
 * start plus each sample's distance from startMs, formatted with a cache per second.
 */
#include "live/CsvFormat.h"

#include "live/ValueText.h"

#include <cmath>

namespace live {

QString CsvField(const QString& text) {
    // Quotes only when needed, and inner quotes are doubled: a"b becomes "a""b".
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

CsvFormat::CsvFormat(const WatchedChannels& channels, CsvForm form, int64_t startMs,
                     const QDateTime& wallAtStart)
    : m_channels(channels), m_form(form), m_startMs(startMs),
      m_wallStartMs(wallAtStart.toMSecsSinceEpoch()), m_row(channels.size()),
      m_filled(channels.size()) {}

QByteArray CsvFormat::Header() const {
    if (m_form == CsvForm::Long)
        return "time_s,channel,signal,value,unit,time\n";
    QByteArray header = "time_s,time";
    for (const WatchedChannel& channel : m_channels) {
        QString name = channel.Title();
        if (!channel.sUnit.isEmpty())
            name += " [" + channel.sUnit + ']';
        header += ',' + CsvField(name).toUtf8();
    }
    return header + '\n';
}

QByteArray CsvFormat::IsoTime(int64_t timeMs) {
    const qint64 wall = m_wallStartMs + (timeMs - m_startMs);
    // Floor division keeps the milliseconds in 0..999 for times before the epoch too: wall -1500
    // gives second -2 and millis 500.
    const qint64 second = wall >= 0 ? wall / 1000 : (wall - 999) / 1000;
    if (second != m_cachedSecond) {
        // Formatting a date is slow: once a second is enough.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        m_cachedPrefix = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
        // The offset is in seconds: 19800 gives +05:30.
        const int offset = local.offsetFromUtc();
        m_cachedOffset =
            offset == 0 ? QByteArray("Z")
                        : QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+',
                                            std::abs(offset) / 3600, std::abs(offset) % 3600 / 60)
                              .toLatin1();
        m_cachedSecond = second;
    }
    char millis[5];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(wall - second * 1000));
    return m_cachedPrefix + millis + m_cachedOffset;
}

void CsvFormat::AppendSeconds(int64_t timeMs, QByteArray& out) const {
    const int64_t since = timeMs - m_startMs;
    char seconds[32];
    // The sign is written apart from the magnitude, so -1500 ms prints -1.500 rather than -1.-500.
    std::snprintf(seconds, sizeof seconds, "%s%lld.%03lld", since < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(since) / 1000),
                  static_cast<long long>(std::llabs(since) % 1000));
    out += seconds;
}

void CsvFormat::Add(const Sample& sample, QByteArray& out) {
    if (m_form == CsvForm::Long) {
        const WatchedChannel& channel = m_channels[sample.nChannel];
        AppendSeconds(sample.nTimeMs, out);
        out += ',' + CsvField(channel.sNo).toUtf8() + ',' + CsvField(channel.sName).toUtf8() + ',' +
               ValueText(sample.dValue).toLatin1() + ',' + CsvField(channel.sUnit).toUtf8() + ',' +
               IsoTime(sample.nTimeMs) + '\n';
        return;
    }
    // A row closes when the time changes or when a channel already filled in it comes again, so
    // two values of one channel at one time give two rows instead of one overwriting the other.
    if (m_pending && (sample.nTimeMs != m_pendingMs || m_filled[sample.nChannel]))
        Finish(out);
    m_pending = true;
    m_pendingMs = sample.nTimeMs;
    m_row[sample.nChannel] = sample.dValue;
    m_filled[sample.nChannel] = 1;
}

void CsvFormat::Finish(QByteArray& out) {
    if (!m_pending)
        return;
    AppendSeconds(m_pendingMs, out);
    out += ',' + IsoTime(m_pendingMs);
    for (size_t i = 0; i < m_row.size(); ++i) {
        out += ',';
        if (m_filled[i])
            out += ValueText(m_row[i]).toLatin1();
        // Clearing the flags readies the row for the next time; a column left unfilled prints
        // empty.
        m_filled[i] = 0;
    }
    out += '\n';
    m_pending = false;
}

} // namespace live
