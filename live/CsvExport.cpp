/*
 * Writes a watch's whole history as CSV through a whole-file writer, handing lines over in chunks
 * of about 256 KiB so the full text never sits in memory at once.
 */
#include "live/CsvExport.h"

#include "common/WholeFileWrite.h"

namespace live {

bool WriteCsv(const QString& path, const ChannelWatch& watch, CsvForm form,
              const QDateTime& wallAtStart, QString& error) {
    const auto write = [&](QIODevice& device) {
        CsvFormat format(watch.Channels(), form, watch.StartMs(), wallAtStart);
        QByteArray chunk = format.Header();
        for (const Sample& sample : watch.History()) {
            format.Add(sample, chunk);
            // A short write makes the lambda return false, so the outcome is not Written and
            // WriteCsv returns false.
            if (chunk.size() >= 256 * 1024) {
                if (device.write(chunk) != chunk.size())
                    return false;
                chunk.clear();
            }
        }
        format.Finish(chunk);
        return device.write(chunk) == chunk.size();
    };
    return common::WriteWholeFile(path, write, error) == common::WriteOutcome::Written;
}

} // namespace live
