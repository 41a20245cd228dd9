#pragma once
// What the watch saw, in words for the user: when a channel stayed away and
// for how long. Shared by the live view and calvo-cli monitor.

#include "live/ChannelWatch.h"

#include <QDateTime>
#include <QString>

namespace live {

// "12.345 s (15:40:02.123)": since watching began, and the clock time.
QString MomentText(const ChannelWatch& watch, int64_t timeMs, const QDateTime& wallAtStart);

// "3A (Temperature3A): no value for 5.255 s, from 12.345 s (15:40:02.123)
// to 17.600 s (15:40:07.378); cycle time 300 ms". One that lasts says
// "since ..." instead; one before the first value "from the start".
QString SilenceText(const ChannelWatch& watch, const Silence& silence,
                    const QDateTime& wallAtStart);

// "3A (Temperature3A): never received (cycle time 300 ms)"
QString NeverReceivedText(const ChannelWatch& watch, size_t channel);

} // namespace live
