/*
 * Builds the calibration start command and turns the motor's progress replies into display text
 * and per-item results. A reply passes isProgressReply first; its state is then read from byte 0,
 * its item from byte 2, and the item decides how bytes 3 to 7 are read. ItemBoard folds successive
 * replies into one state and one detail per item, while Run holds the board together with the
 * serial word and the silence clock. Run::accepts changes nothing, so its caller has to update
 * lastReplyMs and the board.
 */
#include "calibrationcodec.h"

#include "hexdigits.h"
#include "motorcodec.h"

#include <QStringList>

#include <algorithm>

namespace CalibCodec {

namespace {

using MotorCodec::byteAt;

// Indexed by fault bit number, so the order is the bit layout and the size must match the loop
// bound in hardwareFaults.
const char *const kFaultTexts[14] = {
    "A相电流传感器幅值错误", "B相电流传感器幅值错误",  "C相电流传感器幅值错误",
    "A相电流传感器噪声错误", "B相电流传感器噪声错误",  "C相电流传感器噪声错误",
    "MOS温度传感器信号错误", "绕组温度传感器信号错误", "编码器错误",
    "编码器噪声错误",        "扩展编码器错误",         "母线电压错误",
    "霍尔a传感器错误",       "霍尔b传感器错误",
};

uint32_t be24(const QByteArray &data, int pos) {
    return (uint32_t(byteAt(data, pos)) << 16) | (uint32_t(byteAt(data, pos + 1)) << 8) |
           byteAt(data, pos + 2);
}

// Three unsigned 12-bit values are packed without gaps from byte 3 on; the low half of byte 7 is
// unused. Bytes 12 34 56 78 90 (hex) give 0x123, 0x456 and 0x789, shown as 291, 1110 and 1929.
QString currents(const QByteArray &d) {
    const uint b3 = byteAt(d, 3), b4 = byteAt(d, 4), b5 = byteAt(d, 5), b6 = byteAt(d, 6),
               b7 = byteAt(d, 7);
    const uint ia = (b3 << 4) | (b4 >> 4);
    const uint ib = ((b4 & 0x0F) << 8) | b5;
    const uint ic = (b6 << 4) | (b7 >> 4);
    return QStringLiteral("Ia=%1, Ib=%2, Ic=%3").arg(ia).arg(ib).arg(ic);
}

QString rawBytes(const QByteArray &d) {
    QStringList parts;
    for (int i = 3; i <= 7; ++i)
        parts << hexDigits(byteAt(d, i), 2);
    // The label counts bytes from one, so data4-8 are the indices 3 to 7 read above.
    return QStringLiteral("data4-8: ") + parts.join(QLatin1Char(' '));
}

} // namespace

QByteArray startCommand() {
    return MotorCodec::request(MotorCodec::kWrite, kFunction);
}

// Widened before shifting so that a large month cannot reach the sign bit of an int. Month 3, day
// 15 and count 42 give 0x030F002A; ranges are not checked.
uint32_t serialWord(uint8_t month, uint8_t day, uint16_t count) {
    return (uint32_t(month) << 24) | (uint32_t(day) << 16) | count;
}

// The length test covers byte 7, the highest index the detail decoders read.
bool isProgressReply(const QByteArray &data) {
    return data.size() >= 8 && byteAt(data, 1) == kFunction;
}

QString stateText(uint8_t state) {
    switch (state) {
    case 2:
        return QStringLiteral("接受指令");
    case 3:
        return QStringLiteral("标定进行中");
    case kStateSuccess:
        return QStringLiteral("标定成功");
    case kStateFailure:
        return QStringLiteral("标定失败");
    default:
        return QStringLiteral("未知状态");
    }
}

QString itemText(uint8_t item) {
    switch (item) {
    case 0:
        return QStringLiteral("等待中");
    case 2:
        return QStringLiteral("硬件检测");
    case 3:
        return QStringLiteral("相序辨识");
    case 5:
        return QStringLiteral("角度线性化");
    case 6:
        return QStringLiteral("扩展编码器线性化");
    case 9:
        return QStringLiteral("参数辨识");
    default:
        return QStringLiteral("未知项");
    }
}

// Byte 3 supplies bits 0 to 7 and byte 4 bits 8 to 13. With b3 = 0x01 and b4 = 0x02, bits 0 and 9
// are set and the first and tenth texts are joined.
QString hardwareFaults(uint8_t b3, uint8_t b4) {
    const uint bits = uint(b3) | (uint(b4) << 8);
    QStringList faults;
    for (int bit = 0; bit < 14; ++bit) {
        if (bits & (1u << bit))
            faults << QString::fromUtf8(kFaultTexts[bit]);
    }
    return faults.isEmpty() ? QStringLiteral("无错误") : faults.join(QStringLiteral("; "));
}

QString detailText(const QByteArray &data) {
    switch (byteAt(data, 2)) {
    case 2:
        return hardwareFaults(byteAt(data, 3), byteAt(data, 4));
    case 3:
    case 9:
        return currents(data);
    case 5:
        return QStringLiteral("主编码器角度=%1").arg(be24(data, 3));
    case 6:
        // This angle sits in bytes 5 to 7, while the main encoder's sits in bytes 3 to 5.
        return QStringLiteral("扩展编码器角度=%1").arg(be24(data, 5));
    default:
        return rawBytes(data);
    }
}

// Does not check the frame itself; callers test isProgressReply first.
Progress decodeProgress(const QByteArray &data) {
    Progress p;
    p.state = byteAt(data, 0);
    p.stateText = stateText(p.state);
    p.itemText = itemText(byteAt(data, 2));
    p.detailText = detailText(data);
    return p;
}

int ItemBoard::indexOf(uint8_t item) {
    for (int i = 0; i < kCount; ++i) {
        if (kItems[i] == item)
            return i;
    }
    return -1;
}

void ItemBoard::settleRunning(State to) {
    for (State &s : states) {
        if (s == State::Running)
            s = to;
    }
}

void ItemBoard::apply(const QByteArray &data) {
    if (!isProgressReply(data))
        return;
    const uint8_t state = byteAt(data, 0);
    const int at = indexOf(byteAt(data, 2));
    const bool failed = state == kStateFailure;
    if (state != kStateRunning && !endsRun(state))
        return;
    // An end reply naming an unlisted item settles whatever was running; a running reply for such
    // an item leaves the board as it was.
    if (at < 0) {
        if (endsRun(state))
            settleRunning(failed ? State::Failed : State::Passed);
        return;
    }
    settleRunning(State::Passed); // also the item itself, set again below
    // Example: item 2 is running and a running reply names item 3, so 2 becomes passed and 3
    // running. A failure reply for 3 then marks only 3 as failed.
    states[at] = state == kStateRunning ? State::Running : failed ? State::Failed : State::Passed;
    details[at] = detailText(data);
}

void ItemBoard::interrupt() {
    settleRunning(State::Interrupted);
}

int ItemBoard::done() const {
    return int(std::count_if(std::begin(states), std::end(states),
                             [](State s) { return s == State::Passed || s == State::Failed; }));
}

QString ItemBoard::stateText(State state) {
    switch (state) {
    case State::Running:
        return QStringLiteral("进行中");
    case State::Passed:
        return QStringLiteral("通过");
    case State::Failed:
        return QStringLiteral("失败");
    case State::Interrupted:
        return QStringLiteral("中断");
    case State::Waiting:
        break;
    }
    return QStringLiteral("待测");
}

// The clock starts at nowMs, so a motor that never replies also runs into the silence limit.
void Run::start(uint8_t code, uint8_t month, uint8_t day, uint16_t count, int64_t nowMs) {
    items = ItemBoard();
    running = true;
    productCode = code;
    serial = serialWord(month, day, count);
    lastReplyMs = nowMs;
}

bool Run::accepts(uint canId, const QByteArray &data, uint expectedId) const {
    return running && canId == expectedId && isProgressReply(data);
}

// Exactly 3000 ms of silence is still accepted; 3001 ms is too long.
bool Run::silentTooLong(int64_t nowMs) const {
    return running && nowMs - lastReplyMs > kSilenceLimitMs;
}

} // namespace CalibCodec
