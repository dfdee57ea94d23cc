// The simulator's request handling: any sequence of frames, as a bus would
// deliver them, to one to three simulated motors, with time passing between
// them. Invariants: no crash; every frame a motor sends is a classic data
// frame of at most 8 bytes from one of its own identifiers (a reply on
// 0x780|id to a request on 0x380|id, real-time feedback on 0x400+id or
// 0x480/0x500/0x580/0x600|id, the status frame on 0x180+id); the motors'
// identifiers stay distinct and within 1..127.
#include "fuzzinput.h"
#include "motorsim.h"

#include <QSet>

namespace {

using motorsim::MotorSim;
using motorsim::SimFrame;

struct Bus {
    MotorSim sim;
    QList<quint8> ids;

    explicit Bus(const QList<quint8> &motorIds)
        : sim(motorIds)
        , ids(motorIds) {}

    bool hasMotor(quint32 id) const { return id >= 1 && id <= 127 && ids.contains(quint8(id)); }
};

QList<quint8> motorIds(FuzzInput &in) {
    QList<quint8> ids;
    const int count = 1 + in.byte() % 3;
    while (ids.size() < count) {
        const quint8 id = quint8(1 + in.byte() % 127);
        if (!ids.contains(id))
            ids.append(id);
        else if (in.empty())
            break;
    }
    return ids;
}

bool isFeedbackFrom(quint32 id, quint32 motor) {
    if (id == 0x400 + motor)
        return true;
    for (quint32 base : {0x480u, 0x500u, 0x580u, 0x600u})
        if (id == (base | motor))
            return true;
    return false;
}

void checkSent(const SimFrame &f) {
    FUZZ_REQUIRE(f.data.size() <= 8 && !f.extended && !f.remote && f.delayMs >= 0);
}

void checkIds(Bus &bus) {
    FUZZ_REQUIRE(QSet<quint8>(bus.ids.begin(), bus.ids.end()).size() == bus.ids.size());
    for (quint8 id : bus.ids)
        FUZZ_REQUIRE(id >= 1 && id <= 127 && bus.sim.motor(id));
}

// A frame the motors may be interested in, now and then any frame at all.
SimFrame anyFrame(FuzzInput &in, const Bus &bus) {
    static const quint32 bases[] = {0x380, 0x380, 0x380, 0x080, 0x100, 0x180, 0x200, 0x780};
    SimFrame f;
    const quint8 pick = in.byte();
    const quint32 motor = bus.ids[pick % bus.ids.size()];
    if (pick < 16)
        f.id = in.be16() & 0x7FF;
    else if (pick < 32)
        f.id = MotorSim::kScanId;
    else
        f.id = bases[pick % 8] | (pick & 0x40 ? in.byte() & 0x7F : motor);
    const quint8 flags = in.byte();
    f.extended = flags == 0xFF;
    f.remote = flags == 0xFE;
    f.data = in.bytes(flags % 9);
    return f;
}

void deliver(Bus &bus, const SimFrame &frame) {
    const bool request = (frame.id & ~0x7Fu) == MotorSim::kRequestBase;
    const quint8 target = quint8(frame.id & 0x7F);
    for (const SimFrame &reply : bus.sim.handleFrame(frame)) {
        checkSent(reply);
        const quint32 from = reply.id & 0x7F;
        const bool isReply = (reply.id & ~0x7Fu) == MotorSim::kReplyBase;
        if (isReply && request && !bus.hasMotor(from)) {
            // Only a device-identifier change answers from elsewhere: the new one.
            FUZZ_REQUIRE(bus.hasMotor(target) && bus.sim.motor(quint8(from)) &&
                         !bus.sim.motor(target));
            bus.ids[bus.ids.indexOf(target)] = quint8(from);
        }
        FUZZ_REQUIRE(bus.hasMotor(from));
        FUZZ_REQUIRE(isReply || isFeedbackFrom(reply.id, from));
    }
    checkIds(bus);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    Bus bus(motorIds(in));
    if (in.byte() & 1)
        bus.sim.setFailing(in.byte());
    while (!in.empty()) {
        const quint8 op = in.byte();
        if (op < 16) {
            bus.sim.advance(op / 100.0);
        } else if (op < 24) {
            for (const SimFrame &f : bus.sim.statusFrames()) {
                checkSent(f);
                FUZZ_REQUIRE(bus.hasMotor(f.id - MotorSim::kStatusBase));
            }
        } else if (op < 28) {
            bus.sim.setSilent(bus.ids[op % bus.ids.size()], op & 1);
        } else {
            deliver(bus, anyFrame(in, bus));
        }
    }
    return 0;
}
