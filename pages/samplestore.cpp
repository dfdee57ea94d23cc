#include "samplestore.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

float value(const CurveSample &s, int series) {
    return series == 0 ? s.position : series == 1 ? s.velocity : s.torque;
}

QString number(float v) {
    return QString::number(double(v), 'g', 9); // enough digits to read back the float
}

} // namespace

SampleStore::SampleStore(int capacity)
    : ring(size_t(std::max(1, capacity))) {}

void SampleStore::startRun(const RunSettings &settings) {
    run = settings;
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
    ring[size_t(head)] = sample; // overwrite the oldest
    head = (head + 1) % cap;
    ++droppedCount;
}

const CurveSample &SampleStore::at(int k) const {
    return ring[size_t((head + k) % capacity())];
}

std::optional<CurveSample> SampleStore::sampleAt(int index) const {
    const qint64 k = qint64(index) - firstIndex();
    if (count == 0 || k < 0 || k >= count)
        return std::nullopt;
    return at(int(k));
}

std::array<QList<QPointF>, 3> SampleStore::curves(double x0, double x1, int buckets) const {
    std::array<QList<QPointF>, 3> out;
    if (count == 0 || x1 < x0)
        return out;
    const double first = firstIndex();
    const qint64 k0 = std::max<qint64>(0, qint64(std::floor(x0 - first)) - 1);
    const qint64 k1 = std::min<qint64>(count - 1, qint64(std::ceil(x1 - first)) + 1);
    if (k0 > k1)
        return out;
    const qint64 n = k1 - k0 + 1;
    buckets = std::max(1, buckets);
    if (n <= 2 * qint64(buckets)) {
        for (QList<QPointF> &list : out)
            list.reserve(int(n));
        for (qint64 k = k0; k <= k1; ++k) {
            const CurveSample &s = at(int(k));
            for (int i = 0; i < 3; ++i)
                out[size_t(i)].append(QPointF(s.index, value(s, i)));
        }
        return out;
    }
    const qint64 width = (n + buckets - 1) / buckets;
    for (QList<QPointF> &list : out)
        list.reserve(2 * buckets);
    for (qint64 b = k0; b <= k1; b += width) {
        const qint64 e = std::min(k1 + 1, b + width);
        for (int i = 0; i < 3; ++i) {
            qint64 lo = b;
            qint64 hi = b;
            for (qint64 k = b + 1; k < e; ++k) {
                const float v = value(at(int(k)), i);
                if (v < value(at(int(lo)), i))
                    lo = k;
                if (v > value(at(int(hi)), i))
                    hi = k;
            }
            QList<QPointF> &list = out[size_t(i)];
            for (qint64 k : {std::min(lo, hi), std::max(lo, hi)}) {
                const CurveSample &s = at(int(k));
                if (list.isEmpty() || list.last().x() != s.index)
                    list.append(QPointF(s.index, value(s, i)));
            }
        }
    }
    return out;
}

std::pair<double, double> SampleStore::valueRange() const {
    double lo = 0;
    double hi = 0;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 3; ++i) {
            const double v = value(at(k), i);
            lo = k == 0 && i == 0 ? v : std::min(lo, v);
            hi = k == 0 && i == 0 ? v : std::max(hi, v);
        }
    }
    return {lo, hi};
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
    text << "index,time_s,position_rad,velocity_rad_s,torque_nm,winding_temp_c\n";
    for (int k = 0; k < count; ++k) {
        const CurveSample &s = at(k);
        text << s.index << ',' << QString::number(s.timeMs / 1000.0, 'f', 3) << ','
             << number(s.position) << ',' << number(s.velocity) << ',' << number(s.torque) << ','
             << number(s.windingTemp) << '\n';
    }
    text.flush();
    return text.status() == QTextStream::Ok;
}
