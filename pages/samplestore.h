// Every feedback sample of a real-time run, kept beside the 300-point live
// view so that a run can be paused, zoomed and exported. A ring of fixed
// capacity: appending never allocates once the ring is full, and the oldest
// samples give way after more than half an hour at the 20 Hz tick.
//
// Samples carry their sample number (consecutive within a run), so the
// sample of a number is found without a search, and their time since the
// start of the run, by which the curves are drawn.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <limits>
#include <optional>
#include <vector>

class QIODevice;

struct CurveSample {
    int index = 0;                                            // sample number
    qint32 timeMs = 0;                                        // since the start of the run
    float position = 0;                                       // rad
    float velocity = 0;                                       // rad/s
    float torque = 0;                                         // Nm
    float windingTemp = 0;                                    // °C
    float setpoint = std::numeric_limits<float>::quiet_NaN(); // last sent; NaN: none yet
};

// The values of a sample the curves draw, in this order.
enum CurveSeries { PositionCurve, VelocityCurve, TorqueCurve, SetpointCurve, kCurveCount };
float curveValue(const CurveSample &s, int series);

// What the run was started with, written into the export's header.
struct RunSettings {
    int controlMode = 0;
    QString modeName;
    uint nodeId = 0;
    float kt = 1;
    QStringList fieldNames;    // the page's field captions ...
    QList<double> fieldValues; // ... and their values at the start
    QString startedUtc;        // ISO 8601
    QString setpointColumn;    // the CSV's name of the set point, with its unit
};

class SampleStore {
public:
    static constexpr int kCapacity = 40000; // 33 min 20 s at 20 Hz
    static_assert(kCapacity >= 30 * 60 * 20, "half an hour at the 50 ms tick");

    explicit SampleStore(int capacity = kCapacity);

    // Forgets the previous run.
    void startRun(const RunSettings &settings);
    void append(const CurveSample &sample);

    int size() const { return count; }
    int capacity() const { return int(ring.size()); }
    qint64 dropped() const { return droppedCount; } // older than the ring
    bool isEmpty() const { return count == 0; }
    const RunSettings &settings() const { return run; }

    // k = 0 is the oldest kept sample.
    const CurveSample &at(int k) const;
    std::optional<CurveSample> sampleAt(int index) const;
    int firstIndex() const { return count ? at(0).index : 0; }
    int lastIndex() const { return count ? at(count - 1).index : 0; }
    double firstSeconds() const { return count ? at(0).timeMs / 1000.0 : 0; }
    double lastSeconds() const { return count ? at(count - 1).timeMs / 1000.0 : 0; }
    // The kept sample nearest a time since the start; none when empty.
    std::optional<CurveSample> sampleNear(double seconds) const;

    // The curves (x in seconds) between t0 and t1 (plus one sample either
    // side, so the lines run on past the edges), at most about 2 × buckets
    // points each: wider spans keep each bucket's smallest and largest value
    // in their order, so no peak is lost however far the view is zoomed
    // out. A set point not yet sent (NaN) gives no point.
    std::array<QList<QPointF>, kCurveCount> curves(double t0, double t1, int buckets) const;

    // CSV with the run's settings as '#' comment lines; false when the
    // device fails to take it.
    bool writeCsv(QIODevice &out) const;

private:
    qint64 firstAtOrAfter(double seconds) const;

    std::vector<CurveSample> ring;
    int head = 0; // slot of the oldest sample
    int count = 0;
    qint64 droppedCount = 0;
    RunSettings run;
};
