// The device-identifier scan under random events: starts of any length,
// frames of any bytes from any identifier, time moving on, stray expiries.
// Every result is ascending, each identifier once, made only of scan
// replies heard while that scan collected; each scan sends one request and
// reports once, unless a new scan replaced it first.
#include "fuzzinput.h"
#include "scancore.h"
#include "virtualclock.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>

#include <algorithm>

namespace {

using Clock = VirtualClock<ScanFinished>;

struct Model {
    bool scanning = false;
    QSet<uint8_t> heard;
    int starts = 0;
    int reports = 0;
};

bool isScanReply(const QByteArray &d) {
    return d.size() >= 3 && uint8_t(d[0]) == 0x02 && uint8_t(d[1]) == 0x10;
}

QByteArray someFrame(FuzzedDataProvider &in) {
    if (in.ConsumeBool()) { // most often a reply, so that scans find motors
        QByteArray d(3 + in.ConsumeIntegralInRange(0, 5), '\0');
        d[0] = 0x02;
        d[1] = 0x10;
        d[2] = char(in.ConsumeIntegral<uint8_t>());
        return d;
    }
    const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 8));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// What the core reported since `from`, checked against the model.
void checkReports(const Clock &clock, qsizetype &from, Model &m) {
    for (; from < clock.done.size(); ++from) {
        const auto &a = clock.done[from].action;
        FUZZ_REQUIRE(a.kind != ScanCore::Action::Log);
        if (a.kind == ScanCore::Action::Send)
            continue; // counted where the start is
        const QList<uint8_t> &ids = a.event.ids;
        FUZZ_REQUIRE(std::adjacent_find(ids.cbegin(), ids.cend(), std::greater_equal<>()) ==
                     ids.cend());
        FUZZ_REQUIRE(QSet<uint8_t>(ids.cbegin(), ids.cend()) == m.heard);
        FUZZ_REQUIRE(m.scanning);
        m.scanning = false;
        ++m.reports;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    ScanCore core;
    Clock clock([&](OnlyTimer t) { return core.expired(t); });
    Model m;
    qsizetype seen = 0;
    int replaced = 0;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const qsizetype sentBefore = clock.of(ScanCore::Action::Send).size();
            replaced += m.scanning ? 1 : 0;
            clock.run(core.start(in.ConsumeIntegralInRange(1, 1000)));
            m.scanning = true;
            m.heard.clear();
            ++m.starts;
            const auto sent = clock.of(ScanCore::Action::Send);
            FUZZ_REQUIRE(sent.size() == sentBefore + 1 && sent.last().action.canId == 0x3FF);
            FUZZ_REQUIRE(clock.isArmed(OnlyTimer::Reply));
            break;
        }
        case 1: {
            const QByteArray frame = someFrame(in);
            if (m.scanning && isScanReply(frame))
                m.heard.insert(uint8_t(frame[2]));
            FUZZ_REQUIRE(core.frame(in.ConsumeIntegral<uint16_t>() & 0x7FF, frame).isEmpty());
            break;
        }
        case 2:
            clock.advanceBy(in.ConsumeIntegralInRange(0, 400));
            break;
        case 3: // an expiry that was already on its way when the scan restarted or ended
            if (!m.scanning)
                FUZZ_REQUIRE(core.expired(OnlyTimer::Reply).isEmpty());
            break;
        }
        checkReports(clock, seen, m);
        FUZZ_REQUIRE(core.isScanning() == m.scanning);
        FUZZ_REQUIRE(!m.scanning || clock.isArmed(OnlyTimer::Reply));
    }
    clock.advanceBy(1001);
    checkReports(clock, seen, m);
    FUZZ_REQUIRE(!core.isScanning() && m.reports == m.starts - replaced);
    return 0;
}
