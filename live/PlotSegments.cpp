/*
 * Picks the trace points for a plot window by binary search, which needs the trace in time order,
 * then thins them by a stride and splits them into runs at each gap.
 */
#include "live/PlotSegments.h"

#include <algorithm>

namespace live {

std::vector<QList<QPointF>> PlotSegments(const std::deque<TracePoint>& trace, int64_t startMs,
                                         int64_t fromMs, int64_t toMs, int maxPoints) {
    std::vector<QList<QPointF>> segments;
    if (trace.empty())
        return segments;
    auto first = std::lower_bound(trace.begin(), trace.end(), fromMs,
                                  [](const TracePoint& p, int64_t ms) { return p.nTimeMs < ms; });
    if (first != trace.begin())
        --first;
    auto last = std::upper_bound(trace.begin(), trace.end(), toMs,
                                 [](int64_t ms, const TracePoint& p) { return ms < p.nTimeMs; });
    if (last != trace.end())
        ++last;
    const auto count = std::distance(first, last);
    // Example: 5000 points and maxPoints 1000 give stride 5; fewer points than maxPoints give
    // stride 1, keeping all.
    const int64_t stride = std::max<int64_t>(1, count / std::max(maxPoints, 1));
    int64_t index = 0;
    bool gapPending = false;
    for (auto it = first; it != last; ++it, ++index) {
        gapPending = gapPending || it->fAfterGap;
        // A run's ends are kept, so a thinned curve still stops where the values did.
        const bool edge = it == first || std::next(it) == last || std::next(it)->fAfterGap;
        if (!edge && !gapPending && index % stride != 0)
            continue;
        // A point after a gap is always kept and opens a new segment, except as the window's first
        // point, where there is no earlier run to break from.
        if (segments.empty() || (gapPending && it != first))
            segments.emplace_back();
        segments.back().append(QPointF((it->nTimeMs - startMs) / 1000.0, it->dValue));
        gapPending = false;
    }
    return segments;
}

} // namespace live
