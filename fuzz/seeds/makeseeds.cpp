// Writes the seed corpora of the fuzz targets into <dir>/<target>/: the
// requests the program sends, encoded by its own codecs, and what the
// simulated motors answer to them, laid out the way each target reads its
// input. Deterministic, so that regenerating changes no file.
//
//   axelon_fuzz_seeds fuzz/corpus
#include "advancedpidcodec.h"
#include "bootloadercore.h"
#include "calibrationcodec.h"
#include "functioncode.h"
#include "motorcodec.h"
#include "motorsim.h"
#include "realtimeframes.h"
#include "servicerequests.h"
#include "shellframes.h"
#include "tracewriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

namespace Fn = CanProtocol::Fn;
using motorsim::MotorSim;
using motorsim::SimFrame;

// Combined with base identifiers by a bitwise or, as in 0x380 | 1 = 0x381, and also written as one
// byte into several seed layouts, so it must fit the low bits those bases leave clear.
constexpr quint8 kMotor = 1;

class Corpus {
public:
    explicit Corpus(const QString &root)
        : root(root) {}

    // One seed; the file is named after its contents.
    void add(const char *target, const QByteArray &seed) {
        // The target's name is the directory name, so a misspelt one makes a new directory instead
        // of an error.
        const QString dir = root + QLatin1Char('/') + QLatin1String(target);
        QDir().mkpath(dir);
        // Sixteen hex digits are 64 bits of the SHA-1. Equal bytes always give the same name, so a
        // repeated run rewrites the same files instead of adding new ones.
        const QByteArray name = QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex();
        QFile file(dir + QLatin1Char('/') + QString::fromLatin1(name.left(16)));
        // WriteOnly truncates, so a file left by an earlier run is replaced whole. A failed open
        // or a short write ends the program with status 1; files written before that stay in
        // place.
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        ++written;
    }
    int count() const { return written; }

private:
    QString root;
    int written = 0;
};

QByteArray be16(uint16_t v) {
    return MotorCodec::be16(v);
}

// The float's bit pattern, high byte first, as FuzzInput::anyFloat puts it together again: 1.0f is
// 0x3F800000 and becomes 3F 80 00 00. Copying with memcpy avoids reading the float through a
// pointer of another type.
QByteArray floatBytes(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return MotorCodec::be32(bits);
}

// A length byte, then the frame. The length must fit one byte, which CAN frames of up to 8 bytes
// do; an empty frame becomes a single zero byte.
QByteArray sized(const QByteArray &frame) {
    return QByteArray(1, char(frame.size())) + frame;
}

// The first reply of the simulated motor to one request.
QByteArray answerOf(MotorSim &sim, const QByteArray &request) {
    // Requests go to 0x380 | id, here 0x381. A motor that stays silent gives an empty array, which
    // callers store as it is rather than treat as an error.
    const QList<SimFrame> replies = sim.handleFrame(SimFrame{0x380u | kMotor, request});
    return replies.isEmpty() ? QByteArray() : replies.first().data;
}

// The fuzz_replies target takes its whole input as one reply, so each answer is stored bare,
// without a length or a header.
void replySeeds(Corpus &c, MotorSim &sim) {
    using MotorCodec::request;
    for (uint8_t code :
         {Fn::Version, Fn::TorqueLimit12bit, Fn::SpeedAccelLimit, Fn::PolePairs, Fn::GearRatio,
          Fn::Inductance, Fn::Kt, Fn::Resistance, Fn::CurrentPid, Fn::MaxVelocity, Fn::ControlMode})
        c.add("fuzz_replies", answerOf(sim, request(MotorCodec::kRead, code)));
    c.add("fuzz_replies", answerOf(sim, request(MotorCodec::kWrite, Fn::CurrentPid,
                                                MotorCodec::pidPayload(2.5f, 1.25f, 0.5f))));
    c.add("fuzz_replies", answerOf(sim, request(MotorCodec::kWrite, Fn::Enable)));
}

void serviceSeeds(Corpus &c, MotorSim &sim) {
    using namespace ServiceRequests;
    // The request's bytes after its first two are appended to each answer. fuzz_services reads its
    // input a second time as encoder arguments, and those take more than 8 bytes: after an 8-byte
    // answer, the float for the filter starts at byte 7 and ends in the appended part.
    for (const QByteArray &req :
         {zeroCalibration(3000, 1000), gearAging(), slidingModeRead(), slidingModeWrite(120, 40),
          sweepConfig(1, 2, 300, 50), sweepStart(100, 1, 0, 5), variablePidRead()})
        for (const SimFrame &f : sim.handleFrame(SimFrame{0x380u | kMotor, req}))
            c.add("fuzz_services", f.data + req.mid(2));
    for (const SimFrame &f :
         sim.handleFrame(SimFrame{ShellFrames::kScanId, ShellFrames::scanRequest()}))
        c.add("fuzz_services", f.data);
    for (const SimFrame &f : sim.statusFrames())
        c.add("fuzz_services", f.data);
}

void calibrationSeeds(Corpus &c, MotorSim &sim) {
    // The same 13-byte tail follows every answer. The two-byte literal is appended as a C string,
    // which ends at its first zero byte, so values that may hold zeros go through be16, be32 or
    // char instead.
    const QByteArray run = QByteArray(1, char(kMotor)) + char(1) + "\x07\x15" + be16(42) +
                           MotorCodec::be32(1000) + char(3) + be16(500);
    for (const SimFrame &f : sim.handleFrame(SimFrame{0x380u | kMotor, CalibCodec::startCommand()}))
        c.add("fuzz_calibration", sized(f.data) + run);
}

void realtimeSeeds(Corpus &c, MotorSim &sim) {
    // One row for each control mode, indexed by the mode; the columns are in the order of the
    // members of RealtimeFrames::Fields as initialised below.
    const float fields[5][5] = {{1.0f, 0.5f, 0.1f, 0, 0},
                                {5.0f, 2.0f, 0.3f, 0, 0.2f},
                                {1.5f, 20.0f, 0, 0.4f, 0.1f},
                                {0.8f, 30.0f, 1.0f, 2.0f, 0.3f},
                                {0.5f, 1.0f, 20.0f, 0.4f, 0.1f}};
    for (int mode = 0; mode <= 4; ++mode) {
        // The mode is written before its command is sent, so that the motor is already in the mode
        // the command is encoded for. The answer to this write is not used.
        sim.handleFrame(
            SimFrame{0x380u | kMotor, MotorCodec::request(MotorCodec::kWrite, Fn::ControlMode,
                                                          QByteArray(1, char(mode)))});
        const RealtimeFrames::Fields f{fields[mode][0], fields[mode][1], fields[mode][2],
                                       fields[mode][3], fields[mode][4]};
        const QByteArray command = RealtimeFrames::command(mode, f);
        // The tail repeats what the command was made from: the mode, five floats and the motor, 1
        // + 20 + 1 = 22 bytes.
        QByteArray tail = QByteArray(1, char(mode));
        for (float v : fields[mode])
            tail += floatBytes(v);
        tail += char(kMotor);
        sim.advance(0.05);
        // Each feedback frame becomes its own seed: identifier, motor, a float, the sized frame
        // and the tail. For 8 data bytes that is 2 + 1 + 4 + 9 + 22 = 38 bytes.
        for (const SimFrame &fb :
             sim.handleFrame(SimFrame{RealtimeFrames::commandId(mode, kMotor), command}))
            c.add("fuzz_realtime",
                  be16(uint16_t(fb.id)) + char(kMotor) + floatBytes(0.1f) + sized(fb.data) + tail);
    }
}

void advancedPidSeeds(Corpus &c, MotorSim &sim) {
    // Zero bytes that hold the place between the three leading bytes and the sized answer; the
    // answer's length byte must stay at offset 3 + 33 = 36.
    const QByteArray params(33, '\0');
    for (int loop = 0; loop < 3; ++loop) {
        for (int frame = 1; frame <= 3; ++frame) {
            const QByteArray req = AdvancedPIDCodec::request(loop, frame, {}, false);
            c.add("fuzz_advancedpid", QByteArray(1, char(loop)) + char(frame) + char(0) + params +
                                          sized(answerOf(sim, req)));
        }
    }
}

// One upgrade of a small image against the simulated motor, written as the
// bootloader target's steps: each reply is step 0 from 0x780|id with its
// bytes, a silent motor is a timeout (step 5), a delay running out step 6.
void bootloaderSeeds(Corpus &c, int imageSize, bool resync) {
    // A simulator of its own, so the upgrade neither depends on nor changes the state of the one
    // that main shares among the other functions.
    MotorSim sim({kMotor});
    BootloaderCore core;
    QByteArray image(imageSize, '\0');
    // Bytes 3, 10, 17 and so on, wrapping at 256. As 7 is odd, no value repeats within the first
    // 256 bytes, so the groups of these small images differ from each other.
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    // Only the motor and the image size go into the seed, not the image bytes.
    QByteArray steps = QByteArray(1, char(kMotor)) + be16(uint16_t(imageSize));
    // The callable refers to the local image, which must live as long as the core may call it.
    QList<BootloaderAction> pending =
        core.start(QStringLiteral("seed.bin"), kMotor, [&image] { return image; });
    // Here `timer` means the reply timer is running and `waiting` the restart delay; `dropped`
    // limits the lost answer to one.
    bool dropped = false, timer = false, waiting = false;
    // The bound keeps an upgrade that never ends from looping forever; the phase check after the
    // loop then reports it.
    for (int guard = 0; guard < 2000 && core.isRunning(); ++guard) {
        QList<SimFrame> replies;
        for (const BootloaderAction &a : pending) {
            // Picks the flag that belongs to the action's timer; start and stop actions then set
            // or clear it. Send actions leave both alone.
            bool &running = a.timer == BootloaderTimer::Reply ? timer : waiting;
            if (a.kind == BootloaderAction::Send)
                replies += sim.handleFrame(SimFrame{a.canId, a.data});
            else if (a.kind == BootloaderAction::StartTimer ||
                     a.kind == BootloaderAction::StopTimer)
                running = a.kind == BootloaderAction::StartTimer;
        }
        // The simulator has already handled the frames sent; only its answer is thrown away. With
        // the reply timer running, the step then ends in the timeout branch. Without `dropped`,
        // the answer to a repeat of the same group would be discarded too.
        if (resync && !dropped && core.phase() == UpgradePhase::TransferData &&
            core.currentGroup() == 2) {
            dropped = true; // one group lost: the motor asks for it again
            replies.clear();
        }
        // Only the first reply is recorded and given to the core, so that the seed and the core
        // see the same events in the same order.
        if (!replies.isEmpty()) {
            const QByteArray &data = replies.first().data;
            steps += QByteArray(1, char(0)) + char(2) + sized(data);
            pending = core.frame(replies.first().id, data, timer);
        } else if (waiting) {
            // The restart delay is looked at before the reply timer. The flag is cleared because
            // an expired timer no longer runs; left set, it would lead back here until a stop
            // action came.
            sim.advance(4.0);
            steps += QByteArray(1, char(6)) + char(1);
            waiting = false;
            pending = core.expired(BootloaderTimer::Restart);
        } else if (timer) {
            sim.advance(0.1);
            steps += char(5);
            timer = false;
            pending = core.expired(BootloaderTimer::Reply);
        } else {
            // No answer and no timer running means nothing can move the core on, so the loop ends.
            break;
        }
    }
    // A seed is written only for a completed upgrade; otherwise the program stops with status 1,
    // so a change that breaks the exchange is noticed here.
    if (core.phase() != UpgradePhase::Completed) {
        std::fprintf(stderr, "the seed upgrade of %d bytes did not complete\n", imageSize);
        std::exit(1);
    }
    c.add("fuzz_bootloader", steps);
}

// Sparse images at the group limit, as the bootloader target reads them: one
// a group too many, one at the limit taken to its transfer by the motor's
// good answers and through a long run of acknowledged groups (to 65536).
void sparseBootloaderSeeds(Corpus &c) {
    // The same head as above: motor 1, then the two-byte size field, 0x8001 here and 0x8000 in the
    // next seed. No steps follow this one.
    c.add("fuzz_bootloader", QByteArray::fromHex("018001"));
    // After the head come pairs of a step and its argument. The last has argument 0x10 = 16, and
    // 2^16 is 65536 groups.
    c.add("fuzz_bootloader", QByteArray::fromHex("018000"
                                                 "0201"    // connection
                                                 "0201"    // jump to the loader
                                                 "0601"    // its start
                                                 "0201"    // prepared
                                                 "0810")); // 2^16 groups
}

void typedTextSeeds(Corpus &c, MotorSim &sim) {
    c.add("fuzz_typedtext", "01 2 zz 1FF");
    c.add("fuzz_typedtext", "181, 781 0x7FF");
    // The separator is the full-width comma, three bytes in UTF-8 where the ASCII comma is one.
    c.add("fuzz_typedtext", "181，781");
    // The transmit list's identifiers at the edges of both ranges.
    for (const char *id : {"0x7FF", "800", "1FFFFFFF", "0x20000000"})
        c.add("fuzz_typedtext", id);
    // A real answer written as hex pairs with spaces between them.
    c.add("fuzz_typedtext", answerOf(sim, MotorCodec::request(0, Fn::Version)).toHex(' '));
}

// The simulator's own frames in a fixed order: status, scan answers, the answer to a read, then
// the feedback to a mode 0 command sent to 0x081. The requests themselves are not in the list.
QList<SimFrame> traffic(MotorSim &sim) {
    QList<SimFrame> frames = sim.statusFrames();
    frames += sim.handleFrame(SimFrame{ShellFrames::kScanId, ShellFrames::scanRequest()});
    frames += sim.handleFrame(
        SimFrame{0x380u | kMotor, MotorCodec::request(MotorCodec::kRead, Fn::CurrentPid)});
    frames += sim.handleFrame(SimFrame{0x080u | kMotor, RealtimeFrames::command(0, {})});
    return frames;
}

void traceSeeds(Corpus &c, MotorSim &sim) {
    const QList<SimFrame> frames = traffic(sim);
    // The numbers 0 to 2 are also what fuzz_trace takes from its first byte to choose the format,
    // so both must keep the same order.
    for (int format = 0; format < 3; ++format) {
        TraceWriter writer{TraceFormat(format)};
        // A constant instead of the clock: the time ends up in the text, and a changing one would
        // rename the seeds on every run.
        const qint64 startUs = 1702000000123456;
        QByteArray text = writer.header(startUs);
        qint64 t = startUs;
        for (const SimFrame &f : frames) {
            TraceFrame frame;
            // Frames are 1500 microseconds apart, and the first already comes 1500 after the start
            // time.
            frame.timeUs = (t += 1500);
            frame.canId = f.id;
            frame.data = f.data;
            // Direction follows from the identifier alone: 0x780 and above is marked as received.
            frame.rx = f.id >= 0x780;
            text += writer.line(frame);
        }
        // The second byte sets how many frames the target keeps: 1 + 4 % 8 = 5.
        c.add("fuzz_trace", QByteArray(1, char(format)) + char(4) + text);
        // The reader's bounds within reach: a byte order mark, and a comment
        // near the longest line read, which mutations carry past it.
        if (format == int(TraceFormat::CandumpLog))
            c.add("fuzz_trace", QByteArray(1, char(format)) + char(4) + "\xEF\xBB\xBF" + text);
        if (format == int(TraceFormat::Trc))
            c.add("fuzz_trace", QByteArray(1, char(format)) + char(4) + ';' +
                                    QByteArray(4000, '-') + '\n' + text);
    }
}

// The motorsim target's layout: one motor, no failing code, then frames as
// step 0x80 (a frame), pick 0x80 + base index with the motor, 8 data bytes.
QByteArray simStep(int base, const QByteArray &data) {
    // The data must be at most 8 bytes: leftJustified pads shorter data but does not cut longer
    // data, and the extra bytes would be read as further steps.
    return QByteArray(1, char(0x80)) + char(0x80 + base) + char(8) + data.leftJustified(8, '\0');
}

void motorsimSeeds(Corpus &c) {
    // Each seed is a separate run, so each starts with this head. The motor is written as its
    // identifier less one.
    const QByteArray head = QByteArray(1, char(0)) + char(kMotor - 1) + char(0);
    using MotorCodec::request;
    QByteArray reads = head;
    for (uint8_t code : {Fn::Version, Fn::PolePairs, Fn::CurrentPid, Fn::SpeedAccelLimit})
        reads += simStep(0, request(MotorCodec::kRead, code));
    c.add("fuzz_motorsim", reads);
    // The read comes after the identifier change, so the run includes a request to a motor that
    // has just been told to change its identifier.
    c.add("fuzz_motorsim", head + simStep(0, ShellFrames::deviceIdChangeRequest(5)) +
                               simStep(0, request(MotorCodec::kRead, Fn::Version)));
    QByteArray realtime = head;
    for (int mode = 0; mode <= 4; ++mode) {
        realtime +=
            simStep(0, request(MotorCodec::kWrite, Fn::ControlMode, QByteArray(1, char(mode)))) +
            simStep(0, request(MotorCodec::kWrite, Fn::Enable));
        // Modes 0 and 1 share base 3; modes 2, 3 and 4 take bases 4, 5 and 6, so the pick byte
        // runs from 0x83 to 0x86.
        const int base = mode <= 1 ? 3 : mode + 2;
        realtime += simStep(base, RealtimeFrames::command(mode, {1.0f, 2.0f, 0.1f, 0.4f, 0.2f})) +
                    QByteArray(1, char(10));
    }
    c.add("fuzz_motorsim", realtime);
    QByteArray upgrade = head;
    for (const QByteArray &req :
         {BootloaderFrames::checkConnectionRequest(),
          BootloaderFrames::jumpToBootloaderRequest(BootloaderFrames::kDefaultGuardWord)})
        upgrade += simStep(0, req);
    upgrade += QByteArray(30, char(15)); // the restart
    // Prepare has to follow the steps for the restart, as the jump request before them is what
    // leads to the loader.
    upgrade += simStep(0, BootloaderFrames::prepareRequest());
    const QByteArray image("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // Both groups carry the same 8 bytes and differ only in their number, which starts at 0.
    for (uint32_t g = 0; g < 2; ++g)
        upgrade += simStep(0, BootloaderFrames::dataFrame(g, image));
    upgrade += simStep(0, BootloaderFrames::finishRequest()) +
               simStep(0, BootloaderFrames::jumpToAppRequest());
    c.add("fuzz_motorsim", upgrade);
    QByteArray services = head;
    for (const QByteArray &req :
         {CalibCodec::startCommand(), ServiceRequests::zeroCalibration(3000, 1000),
          ServiceRequests::slidingModeWrite(120, 40), ServiceRequests::sweepStart(100, 1, 0, 5)})
        services += simStep(0, req) + QByteArray(1, char(15));
    c.add("fuzz_motorsim", services);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    Corpus c(QString::fromLocal8Bit(argv[1]));
    // One simulator serves most of the calls below, so the state one function leaves is what the
    // next starts from. Changing their order can change the answers, and with them the seeds'
    // names.
    MotorSim sim({kMotor});
    replySeeds(c, sim);
    serviceSeeds(c, sim);
    calibrationSeeds(c, sim);
    realtimeSeeds(c, sim);
    advancedPidSeeds(c, sim);
    // The 6-byte image is sent without loss; the 17-byte one loses one answer on the way.
    for (int size : {6, 17})
        bootloaderSeeds(c, size, size == 17);
    sparseBootloaderSeeds(c);
    typedTextSeeds(c, sim);
    traceSeeds(c, sim);
    motorsimSeeds(c);
    std::printf("%d seeds written to %s\n", c.count(), argv[1]);
    return 0;
}
