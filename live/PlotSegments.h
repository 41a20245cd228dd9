#pragma once
// The points of a channel's trace to draw over a span of time: runs without
// a silence between their points, so that a silence is a gap in the curve
// and never a line across it. x is seconds since watching began.

#include "live/ChannelWatch.h"

#include <QList>
#include <QPointF>
#include <vector>

namespace live {

// Points from fromMs to toMs (and the one just outside at each end, so the
// curve reaches the edges), at most about maxPoints of them: a longer run is
// thinned evenly, keeping its first and last point and every gap.
std::vector<QList<QPointF>> PlotSegments(const std::deque<TracePoint>& trace, int64_t startMs,
                                         int64_t fromMs, int64_t toMs, int maxPoints);

} // namespace live
