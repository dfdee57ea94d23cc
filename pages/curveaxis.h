// The ranges and ticks of the curves' axes, as pure functions: a range is
// widened to whole steps of 1, 2 or 5 × 10ⁿ, so that every tick reads as a
// round number and the range only moves when the data crosses a tick.
#pragma once

#include <QList>
#include <QString>

namespace CurveAxis {

struct Range {
    double lo = 0;
    double hi = 1;
    double step = 1; // between ticks
    bool operator==(const Range &o) const { return lo == o.lo && hi == o.hi && step == o.step; }
    bool operator!=(const Range &o) const { return !(*this == o); }
};

// The smallest step of 1, 2 or 5 × 10ⁿ that cuts span into at most
// maxIntervals parts.
double niceStep(double span, int maxIntervals);

// lo … hi (either order) at least minSpan wide around its middle, widened
// to whole steps, with at most maxIntervals steps (never fewer than two).
Range fit(double lo, double hi, double minSpan, int maxIntervals);

// A fixed range (the time axis): lo … hi as given, ticks at every whole step
// inside it.
Range ticksOver(double lo, double hi, int maxIntervals);

// The ticks of a range, lo first, each rounded to its step.
QList<double> ticks(const Range &r);

// A tick as text, with as many decimals as its step needs.
QString label(double value, double step);

} // namespace CurveAxis
