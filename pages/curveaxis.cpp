#include "curveaxis.h"

#include <algorithm>
#include <cmath>

namespace CurveAxis {

double niceStep(double span, int maxIntervals) {
    maxIntervals = std::max(1, maxIntervals);
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / maxIntervals;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            // A hair of slack: 0.3 / 3 must give 0.1, not 0.2.
            if (m * power >= raw * (1 - 1e-9))
                return m * power;
        }
        power *= 10;
    }
}

Range fit(double lo, double hi, double minSpan, int maxIntervals) {
    maxIntervals = std::max(2, maxIntervals); // a range across zero needs two
    if (!std::isfinite(lo) || !std::isfinite(hi))
        lo = hi = 0;
    if (lo > hi)
        std::swap(lo, hi);
    if (hi - lo < minSpan) {
        const double mid = (lo + hi) / 2;
        lo = mid - minSpan / 2;
        hi = mid + minSpan / 2;
    }
    // Widening to whole steps can need one step more than the span: grow
    // the step until the widened range fits the count.
    double step = niceStep(hi - lo, maxIntervals);
    for (;;) {
        const double a = std::floor(lo / step + 1e-9) * step;
        const double b = std::ceil(hi / step - 1e-9) * step;
        if (std::lround((b - a) / step) <= maxIntervals)
            return {a, b, step};
        step = niceStep(step * maxIntervals * 1.001, maxIntervals); // the next one up
    }
}

Range ticksOver(double lo, double hi, int maxIntervals) {
    if (lo > hi)
        std::swap(lo, hi);
    return {lo, hi, niceStep(hi - lo, maxIntervals)};
}

QList<double> ticks(const Range &r) {
    QList<double> out;
    if (!(r.step > 0) || !(r.hi >= r.lo))
        return out;
    const double first = std::ceil(r.lo / r.step - 1e-9);
    const double last = std::floor(r.hi / r.step + 1e-9);
    for (double n = first; n <= last && out.size() < 1000; ++n) {
        const double v = n * r.step;
        out.append(std::abs(v) < r.step * 1e-9 ? 0.0 : v); // no "-0"
    }
    return out;
}

QString label(double value, double step) {
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', decimals);
}

} // namespace CurveAxis
