#include "live/CsvExport.h"

#include "common/WholeFileWrite.h"
#include "live/ConfigChannels.h"

#include <QTextStream>

namespace live {
namespace {

QString Field(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

} // namespace

QString CsvHeader() {
    return QStringLiteral("time_s,channel,signal,value,unit");
}

QString FormatValue(const WatchedChannel& channel, double value) {
    return QString::number(value, 'f', DecimalsFor(channel.layout.dScale));
}

QString CsvLine(const ChannelWatch& watch, const Sample& sample) {
    const WatchedChannel& channel = watch.Channels()[sample.nChannel];
    return QStringList{QString::number((sample.nTimeMs - watch.StartMs()) / 1000.0, 'f', 3),
                       Field(channel.sNo), Field(channel.sName),
                       FormatValue(channel, sample.dValue), Field(channel.sUnit)}
        .join(',');
}

bool WriteCsv(const QString& path, const ChannelWatch& watch, QString& error) {
    const auto write = [&watch](QIODevice& device) {
        QTextStream out(&device);
        out << CsvHeader() << '\n';
        for (const Sample& sample : watch.History())
            out << CsvLine(watch, sample) << '\n';
        out.flush();
        return out.status() == QTextStream::Ok;
    };
    return common::WriteWholeFile(path, write, error) == common::WriteOutcome::Written;
}

} // namespace live
