#pragma once
// The values a watch still holds, written to a CSV file at once.

#include "live/CsvFormat.h"

#include <QString>

namespace live {

// Writes the whole history; false with a reason when the file can't be written.
bool WriteCsv(const QString& path, const ChannelWatch& watch, CsvForm form,
              const QDateTime& wallAtStart, QString& error);

} // namespace live
