/*
 * Translates between motor frames and lists of raw words, so that a configuration can be read,
 * stored and written back unscaled. A group goes through readRequest, decodeRead and later
 * writeRequest, which expects the words in the order decodeRead returned them. Byte order differs
 * between groups and has to agree in both directions. advancedWords and advancedParams do the
 * matching conversion for a whole advanced parameter set, whose gains are scaled.
 */
#include "configframes.h"

#include "functioncode.h"
#include "motorcodec.h"
#include "servicerequests.h"

using namespace MotorCodec;
namespace Fn = CanProtocol::Fn;

namespace ConfigFrames {

namespace {

constexpr int kFullReply = 8;
constexpr int kWordReply = 6; // status, code and a 32-bit or two 16-bit values

// Low byte first: E8 03 (hex) reads as 1000.
uint16_t readLe16(const QByteArray &data, int pos) {
    return uint16_t(byteAt(data, pos + 1) << 8 | byteAt(data, pos));
}

// The upper half is widened before the shift, so a set top bit cannot turn the value negative.
quint64 readBe32(const QByteArray &data, int pos) {
    return quint64(readBe16(data, pos)) << 16 | readBe16(data, pos + 2);
}

// Length is tested first, so the status is judged only on a frame that can hold the expected
// values.
bool successOf(const QByteArray &reply, int minLength) {
    return reply.size() >= minLength && isSuccess(reply);
}

} // namespace

QByteArray readRequest(uint8_t func) {
    // Relies on the codes from PolePairs to Resistance being contiguous; a new code inside that
    // range would also be asked with the write type.
    const bool parameterRead = func >= Fn::PolePairs && func <= Fn::Resistance;
    return request(parameterRead ? kWrite : kRead, func);
}

std::optional<Words> decodeRead(uint8_t func, const QByteArray &reply) {
    // An answer to another request is rejected here, before its bytes could be taken for this
    // group's values.
    if (functionCode(reply) != func)
        return std::nullopt;
    switch (func) {
    case Fn::Version:
        if (!successOf(reply, kFullReply))
            return std::nullopt;
        return Words{byteAt(reply, 2), byteAt(reply, 3), byteAt(reply, 4), byteAt(reply, 5)};
    case Fn::FirmwareStatus:
    case Fn::PolePairs:
        if (!successOf(reply, 3))
            return std::nullopt;
        return Words{byteAt(reply, 2)};
    case Fn::GearRatio:
    case Fn::Inductance:
    case Fn::Kt:
    case Fn::Resistance:
    case Fn::MaxVelocity:
        if (!successOf(reply, kWordReply))
            return std::nullopt;
        return Words{readBe32(reply, 2)};
    case Fn::CurrentPid:
        if (!successOf(reply, kFullReply))
            return std::nullopt;
        return Words{readBe16(reply, 2), readBe16(reply, 4), readBe16(reply, 6)};
    // These two limits travel low byte first, unlike the other 16-bit groups here; writeRequest
    // mirrors this with le16.
    case Fn::TorqueLimit12bit:
    case Fn::SpeedAccelLimit:
        if (!successOf(reply, kWordReply))
            return std::nullopt;
        return Words{readLe16(reply, 2), readLe16(reply, 4)};
    case Fn::SlidingMode:
        // A read answer is a full frame; the write's is cut short.
        if (!successOf(reply, kFullReply))
            return std::nullopt;
        return Words{readBe16(reply, 2), readBe16(reply, 4)};
    case Fn::VariablePid: {
        const auto answer = ServiceRequests::variablePidReply(reply);
        // An answer can be recognised and still carry no values; it then yields no words.
        if (!answer || !answer->values)
            return std::nullopt;
        return Words{answer->values->indownlmt, answer->values->inuplmt, answer->values->outUplmt};
    }
    default:
        return std::nullopt;
    }
}

QByteArray writeRequest(uint8_t func, const Words &w) {
    // Keeps the low 16 bits, so 65537 would be written as 1. Each case checks the word count
    // before using this, because QList::at requires a valid index.
    const auto at16 = [&w](int i) { return uint16_t(w.at(i)); };
    switch (func) {
    case Fn::CurrentPid:
        if (w.size() != 3)
            return {};
        return request(kWrite, func, be16(at16(0)) + be16(at16(1)) + be16(at16(2)));
    case Fn::TorqueLimit12bit:
        if (w.size() != 2)
            return {};
        return request(kWrite, func, le16(at16(0)) + le16(at16(1)));
    case Fn::SpeedAccelLimit:
        // The plain form: the S-curve choice is not part of what reads back.
        if (w.size() != 2)
            return {};
        return request(kLimitWrite, func, le16(at16(0)) + le16(at16(1)));
    // Of the groups read as one 32-bit value, only this one can be written.
    case Fn::MaxVelocity:
        if (w.size() != 1)
            return {};
        return request(kWrite, func, be32(uint32_t(w.at(0))));
    case Fn::SlidingMode:
        if (w.size() != 2)
            return {};
        return ServiceRequests::slidingModeWrite(at16(0), at16(1));
    case Fn::VariablePid:
        if (w.size() != 3)
            return {};
        return ServiceRequests::variablePidWrite(at16(0), at16(1), at16(2));
    default:
        return {};
    }
}

// The code is not checked; the caller must pass one that names a save command.
QByteArray saveRequest(uint8_t func) {
    return request(kWrite, func);
}

// A refusal matches too, since only the length and the code are compared; success has to be tested
// separately.
bool answers(const QByteArray &reply, uint8_t func) {
    return reply.size() >= 2 && functionCode(reply) == func;
}

// The order is fixed: advancedParams reads the words back by position, with the same scales.
Words advancedWords(const CanProtocol::AdvancedPIDParams &p) {
    const auto word = [](float v, float scale) { return quint64(gainWord(v, scale)); };
    return {word(p.Kp, 16.0f),
            word(p.Ki, 4.0f),
            word(p.Kd, 1024.0f),
            word(p.Kd_fc, 1.0f),
            word(p.Kd_fp, 1.0f),
            word(p.Kd_fz, 1.0f),
            word(p.Out_fc, 1.0f),
            p.KiLmt,
            p.OutLmt,
            p.PidMode};
}

CanProtocol::AdvancedPIDParams advancedParams(const Words &w) {
    CanProtocol::AdvancedPIDParams p;
    // A list of the wrong length gives a default-constructed set rather than a partly filled one.
    if (w.size() != 10)
        return p;
    // Undoes the scales of advancedWords: a Kp word of 40 becomes 2.5, and a Kd word of 1 becomes
    // 1/1024.
    p.Kp = float(w.at(0)) / 16.0f;
    p.Ki = float(w.at(1)) / 4.0f;
    p.Kd = float(w.at(2)) / 1024.0f;
    p.Kd_fc = float(w.at(3));
    p.Kd_fp = float(w.at(4));
    p.Kd_fz = float(w.at(5));
    p.Out_fc = float(w.at(6));
    p.KiLmt = uint16_t(w.at(7));
    p.OutLmt = uint16_t(w.at(8));
    p.PidMode = uint8_t(w.at(9));
    return p;
}

} // namespace ConfigFrames
