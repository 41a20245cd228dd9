/*
 * Turns a channel watch's silences and never-received channels into one-line messages. Each moment
 * is given as seconds since the watch's StartMs plus a clock time found by shifting wallAtStart by
 * the same offset. Each message ends with the channel's cycle time, or says the message is not
 * sent cyclically.
 */
#include "live/WatchReport.h"

namespace live {
namespace {

// Milliseconds to seconds with three decimals: 5255 gives "5.255 s".
QString Seconds(int64_t ms) {
    return QString::number(ms / 1000.0, 'f', 3) + QStringLiteral(" s");
}

QString CycleText(const WatchedChannel& channel) {
    return channel.nPeriodMs > 0 ? QString("cycle time %1 ms").arg(channel.nPeriodMs)
                                 : QStringLiteral("not sent cyclically");
}

} // namespace

QString MomentText(const ChannelWatch& watch, int64_t timeMs, const QDateTime& wallAtStart) {
    // wallAtStart is the clock time at StartMs, so a time 1500 ms after the start reads 1.5 s
    // later on the clock.
    const QDateTime wall = wallAtStart.addMSecs(timeMs - watch.StartMs());
    return QString("%1 (%2)").arg(Seconds(timeMs - watch.StartMs()),
                                  wall.toString(QStringLiteral("HH:mm:ss.zzz")));
}

QString SilenceText(const ChannelWatch& watch, const Silence& silence,
                    const QDateTime& wallAtStart) {
    const WatchedChannel& channel = watch.Channels()[silence.nChannel];
    const QString from = silence.fAtStart ? QStringLiteral("the start ") +
                                                MomentText(watch, silence.nFromMs, wallAtStart)
                                          : MomentText(watch, silence.nFromMs, wallAtStart);
    QString text =
        channel.Title() + QStringLiteral(": no value for ") + Seconds(silence.LengthMs());
    // A silence that has not ended has no end time yet, so it reads "since" its start.
    if (silence.fEnded)
        text += QStringLiteral(", from ") + from + QStringLiteral(" to ") +
                MomentText(watch, silence.nToMs, wallAtStart);
    else
        text += QStringLiteral(", since ") + from;
    return text + QStringLiteral("; ") + CycleText(channel);
}

QString NeverReceivedText(const ChannelWatch& watch, size_t channel) {
    const WatchedChannel& c = watch.Channels()[channel];
    return c.Title() + QStringLiteral(": never received (") + CycleText(c) + ')';
}

} // namespace live
