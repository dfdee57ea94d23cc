/*
 * Keeps the latest samples of one run in a ring of fixed size and serves them by index, by time,
 * as thinned curves and as CSV text. Once the ring is full, each new sample replaces the oldest.
 * Readers go through at(), which counts from the oldest kept sample, so the wrap stays hidden from
 * them. The time lookups bisect, so samples must be appended in order of time, and startRun comes
 * before a run whose times begin again.
 */
#include "samplestore.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

QString number(float v) {
    return QString::number(double(v), 'g', 9); // enough digits to read back the float
}

} // namespace

// Any series other than the three named ones yields the set point, which may be NaN.
float curveValue(const CurveSample &s, int series) {
    switch (series) {
    case PositionCurve:
        return s.position;
    case VelocityCurve:
        return s.velocity;
    case TorqueCurve:
        return s.torque;
    default:
        return s.setpoint;
    }
}

// At least one slot, even for a zero or negative capacity, because append and at index the ring
// without checking for an empty one.
SampleStore::SampleStore(int capacity)
    : ring(size_t(std::max(1, capacity))) {}

void SampleStore::startRun(const RunSettings &settings) {
    run = settings;
    // Old samples stay in the ring but are out of reach while count is 0.
    head = 0;
    count = 0;
    droppedCount = 0;
}

void SampleStore::append(const CurveSample &sample) {
    const int cap = capacity();
    if (count < cap) {
        ring[size_t((head + count) % cap)] = sample;
        ++count;
        return;
    }
    // With 3 slots and samples 0 to 3 appended, sample 3 lands in slot 0 and head becomes 1, where
    // sample 1 is now the oldest.
    ring[size_t(head)] = sample; // overwrite the oldest
    head = (head + 1) % cap;
    ++droppedCount;
}

// k must lie in 0 to count - 1; it is not checked here.
const CurveSample &SampleStore::at(int k) const {
    return ring[size_t((head + k) % capacity())];
}

std::optional<CurveSample> SampleStore::sampleAt(int index) const {
    // Widened before subtracting, so that a far-off index cannot overflow int.
    const qint64 k = qint64(index) - firstIndex();
    if (count == 0 || k < 0 || k >= count)
        return std::nullopt;
    return at(int(k));
}

// Times only grow within a run: the first sample at or after a time is
// found by bisection.
qint64 SampleStore::firstAtOrAfter(double seconds) const {
    qint64 lo = 0;
    qint64 hi = count;
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (at(int(mid)).timeMs / 1000.0 < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Equals count when every kept sample is earlier, so callers must check before passing it to
    // at().
    return lo;
}

std::optional<CurveSample> SampleStore::sampleNear(double seconds) const {
    if (count == 0)
        return std::nullopt;
    const qint64 k = firstAtOrAfter(seconds);
    if (k == count)
        return at(count - 1);
    if (k == 0)
        return at(0);
    const CurveSample &after = at(int(k));
    const CurveSample &before = at(int(k - 1));
    // A tie goes to the earlier sample. Between 1.00 and 1.05 s, a time of 1.02 gives the one at
    // 1.00.
    return seconds - before.timeMs / 1000.0 <= after.timeMs / 1000.0 - seconds ? before : after;
}

namespace {

void appendPoint(QList<QPointF> &list, const CurveSample &s, int series) {
    const float v = curveValue(s, series);
    if (!std::isnan(v))
        list.append(QPointF(s.timeMs / 1000.0, v));
}

} // namespace

std::array<QList<QPointF>, kCurveCount> SampleStore::curves(double t0, double t1,
                                                            int buckets) const {
    std::array<QList<QPointF>, kCurveCount> out;
    if (count == 0 || t1 < t0 || lastSeconds() < t0 || firstSeconds() > t1)
        return out;
    // One sample beyond each edge is taken where there is one, so that the lines run on to the
    // borders of the range.
    const qint64 k0 = std::max<qint64>(0, firstAtOrAfter(t0) - 1);
    const qint64 k1 = std::min<qint64>(count - 1, firstAtOrAfter(t1));
    if (k0 > k1)
        return out;
    const qint64 n = k1 - k0 + 1;
    buckets = std::max(1, buckets);
    // A bucket can yield two points, so thinning gains nothing up to this size.
    if (n <= 2 * qint64(buckets)) {
        for (QList<QPointF> &list : out)
            list.reserve(int(n));
        for (qint64 k = k0; k <= k1; ++k) {
            for (int i = 0; i < kCurveCount; ++i)
                appendPoint(out[size_t(i)], at(int(k)), i);
        }
        return out;
    }
    // Rounded up, so there are never more than the asked buckets: 1000 samples in 300 buckets give
    // a width of 4, hence 250 slices.
    const qint64 width = (n + buckets - 1) / buckets;
    for (QList<QPointF> &list : out)
        list.reserve(2 * buckets);
    for (qint64 b = k0; b <= k1; b += width) {
        const qint64 e = std::min(k1 + 1, b + width);
        for (int i = 0; i < kCurveCount; ++i) {
            qint64 lo = b;
            qint64 hi = b;
            for (qint64 k = b + 1; k < e; ++k) {
                const float v = curveValue(at(int(k)), i);
                // A NaN never wins a comparison, but one held from the start of the slice must
                // give way. If all are NaN, appendPoint drops the result.
                if (v < curveValue(at(int(lo)), i) || std::isnan(curveValue(at(int(lo)), i)))
                    lo = k;
                if (v > curveValue(at(int(hi)), i) || std::isnan(curveValue(at(int(hi)), i)))
                    hi = k;
            }
            // Lowest and highest go out in sample order, which keeps time rising along the curve
            // and peaks visible.
            appendPoint(out[size_t(i)], at(int(std::min(lo, hi))), i);
            if (lo != hi)
                appendPoint(out[size_t(i)], at(int(std::max(lo, hi))), i);
        }
    }
    return out;
}

bool SampleStore::writeCsv(QIODevice &out) const {
    QTextStream text(&out);
    text.setEncoding(QStringConverter::Utf8);
    text << "# Axelon Pro real-time run\n";
    text << "# started (UTC)," << run.startedUtc << '\n';
    text << "# mode," << run.controlMode << ',' << run.modeName << '\n';
    text << "# node," << run.nodeId << '\n';
    text << "# kt (Nm)," << number(run.kt) << '\n';
    text << "# fields at the start of the run\n";
    for (int i = 0; i < run.fieldNames.size() && i < run.fieldValues.size(); ++i)
        text << "# " << run.fieldNames.at(i) << ',' << run.fieldValues.at(i) << '\n';
    if (droppedCount)
        text << "# earlier samples not kept," << droppedCount << '\n';
    const QString setpoint =
        run.setpointColumn.isEmpty() ? QStringLiteral("setpoint") : run.setpointColumn;
    text << "index,time_s,position_rad,velocity_rad_s,torque_nm,winding_temp_c," << setpoint
         << '\n';
    for (int k = 0; k < count; ++k) {
        const CurveSample &s = at(k);
        // A NaN set point becomes an empty field, so the columns still line up.
        text << s.index << ',' << QString::number(s.timeMs / 1000.0, 'f', 3) << ','
             << number(s.position) << ',' << number(s.velocity) << ',' << number(s.torque) << ','
             << number(s.windingTemp) << ','
             << (std::isnan(s.setpoint) ? QString() : number(s.setpoint)) << '\n';
    }
    // The stream buffers its text, so a failed write may only show in the status after flushing.
    text.flush();
    return text.status() == QTextStream::Ok;
}
