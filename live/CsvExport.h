#pragma once
// Received values as CSV: one line per value, time in seconds since watching
// began.

#include "live/ChannelWatch.h"

#include <QString>

namespace live {

QString CsvHeader(); // "time_s,channel,signal,value,unit"
QString CsvLine(const ChannelWatch& watch, const Sample& sample);
// The value as the channel's scale resolves it.
QString FormatValue(const WatchedChannel& channel, double value);
// Writes the whole history; false with a reason when the file can't be written.
bool WriteCsv(const QString& path, const ChannelWatch& watch, QString& error);

} // namespace live
