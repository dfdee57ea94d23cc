/*
 * Puts a bus frame into words, starting from its direction and identifier. describe hands sent
 * frames to sent, which tells broadcasts, service requests and real-time commands apart, and
 * received frames to received, which tells replies, status frames and feedback apart. Requests and
 * replies both take their title from name, then add the values that the frame's type, status and
 * length allow. An empty string means that the frame has no known meaning, and it passes unchanged
 * up to the caller. The helpers keep no state between frames.
 */
#include "framemeaning.h"

#include "advancedpidcodec.h"
#include "bootloaderframes.h"
#include "calibrationcodec.h"
#include "canprotocol.h"
#include "functioncode.h"
#include "motorcodec.h"
#include "realtimeframes.h"
#include "servicerequests.h"
#include "shellframes.h"

#include <optional>

namespace FrameMeaning {

namespace {

namespace Fn = CanProtocol::Fn;
using MotorCodec::byteAt;
using MotorCodec::readBe16;

// Splits an identifier into a base (upper bits) and a motor number (low seven bits): 0x105 is base
// 0x100, motor 5.
constexpr uint kIdMask = 0x7F;
constexpr uint kFeedbackSumBase = 0x400;
constexpr uint kFeedbackOrBases[] = {0x480, 0x500, 0x580, 0x600};
constexpr int kFullFrame = 8;
const QString kArrow = QStringLiteral(" → ");
// A reply of a read that is too short for the value it answers with.
const QString kTooShort = QStringLiteral("数据长度错误");

// Six significant digits without trailing zeros: 0.0004 stays as it is, while 1234567 becomes
// 1.23457e+06.
QString num(double value) {
    return QString::number(value, 'g', 6);
}

// Low byte first: 10 27 (hex) reads as 10000.
uint16_t le16(const QByteArray &d, int pos) {
    return uint16_t(byteAt(d, pos) | (byteAt(d, pos + 1) << 8));
}

uint32_t be32(const QByteArray &d, int pos) {
    return (uint32_t(readBe16(d, pos)) << 16) | readBe16(d, pos + 2);
}

// The advanced PID frame (1..3) and loop a function code names; frame 0 for
// any other code.
struct AdvancedFrame {
    int loop = 0;
    // Test this field, not loop, to see whether a code was found: loop 0 is a valid loop, frame 0
    // is not a valid frame.
    int frame = 0;
};

// Searches the codes that AdvancedPIDCodec assigns to each loop and frame instead of repeating
// them here, so the two cannot drift apart.
AdvancedFrame advancedFrame(uint8_t fn) {
    for (int loop = 0; loop < 3; ++loop)
        for (int frame = 1; frame <= AdvancedPIDCodec::kFrames; ++frame)
            if (AdvancedPIDCodec::functionCode(loop, frame) == fn)
                return {loop, frame};
    return {};
}

// What a function code does, the same words for the request and its reply;
// empty for a code the protocol does not name.
QString name(uint8_t fn) {
    // The filter codes run from FilterBase up to, but not including, FilterCount, which has its
    // own title below. Filters are numbered from one, so FilterBase itself is filter 1.
    if (fn >= Fn::FilterBase && fn < Fn::FilterCount)
        return QStringLiteral("滤波器 %1 配置").arg(fn - Fn::FilterBase + 1);
    const AdvancedFrame advanced = advancedFrame(fn);
    // Only frames 2 and 3 are titled here. The code of a frame 1 goes on to the switch and takes
    // the title it has there.
    if (advanced.frame > 1)
        return QStringLiteral("%1高级 PID %2/3")
            .arg(AdvancedPIDCodec::loopName(advanced.loop))
            .arg(advanced.frame);
    switch (fn) {
    case Fn::FirmwareStatus:
        return QStringLiteral("读取固件状态");
    case Fn::DeviceId:
        return QStringLiteral("设备ID");
    case Fn::EraseUserParams:
        return QStringLiteral("擦除用户参数");
    case Fn::EraseCalibParams:
        return QStringLiteral("擦除标定参数");
    case Fn::Version:
        return QStringLiteral("读取固件版本");
    case Fn::TorqueLimit12bit:
        return QStringLiteral("力矩限幅(12位)");
    case Fn::SpeedAccelLimit:
        return QStringLiteral("速度/加速度限幅");
    case Fn::ControlMode:
        return QStringLiteral("切换控制模式");
    case Fn::SaveLimits:
        return QStringLiteral("保存限幅参数");
    case Fn::SaveTorqueLimit:
        return QStringLiteral("保存力矩限幅");
    case Fn::ZeroCalibration:
        return QStringLiteral("零位标定");
    case Fn::ProductionCalibration:
        return QStringLiteral("生产标定");
    case Fn::GearAging:
        return QStringLiteral("齿轮老化测试");
    case Fn::Enable:
        return QStringLiteral("使能电机");
    case Fn::Disable:
        return QStringLiteral("失能电机");
    case Fn::SweepConfig:
        return QStringLiteral("扫频配置");
    case Fn::SweepEnable:
        return QStringLiteral("启动扫频");
    case Fn::PolePairs:
        return QStringLiteral("读取极对数");
    case Fn::GearRatio:
        return QStringLiteral("读取减速比");
    case Fn::Inductance:
        return QStringLiteral("读取相电感");
    case Fn::Kt:
        return QStringLiteral("读取 kt 值");
    case Fn::Resistance:
        return QStringLiteral("读取相电阻");
    case Fn::FilterCount:
        return QStringLiteral("滤波器数量");
    case Fn::SlidingMode:
        return QStringLiteral("滑模参数");
    case Fn::CurrentPid:
        return QStringLiteral("电流环 PID");
    case Fn::SaveCurrentPid:
        return QStringLiteral("保存电流环 PID");
    case Fn::VelocityPid:
        return QStringLiteral("速度环 PID");
    case Fn::SaveVelocityPid:
        return QStringLiteral("保存速度环 PID");
    case Fn::VariablePid:
        return QStringLiteral("变结构 PID");
    case Fn::MaxVelocity:
        return QStringLiteral("最大转速");
    case Fn::PositionPid:
        return QStringLiteral("位置环 PID");
    case Fn::SavePositionPid:
        return QStringLiteral("保存位置环 PID");
    case Fn::PositionSinglePid:
        return QStringLiteral("单位置环 PID");
    case Fn::SaveSinglePositionPid:
        return QStringLiteral("保存单位置环 PID");
    case Fn::JumpToApp:
        return QStringLiteral("跳转至应用程序");
    case Fn::FinishTransfer:
        return QStringLiteral("完成数据传输");
    case Fn::FirmwareData:
        return QStringLiteral("升级数据");
    case Fn::PrepareUpgrade:
        return QStringLiteral("准备升级");
    case Fn::JumpToBootloader:
        return QStringLiteral("跳转至 Bootloader");
    default:
        // The empty title is a signal: request and reply both stop on it and give the frame no
        // meaning.
        return QString();
    }
}

bool isPlainPid(uint8_t fn) {
    return fn == Fn::CurrentPid || fn == Fn::VelocityPid || fn == Fn::PositionPid ||
           fn == Fn::PositionSinglePid;
}

// Three big-endian words with the scales 16, 4 and 1024, the same ones ConfigFrames uses for the
// advanced gains. Words 40, 8 and 1024 read as Kp=2.5 Ki=2 Kd=1.
QString gains(const QByteArray &d) {
    return QStringLiteral("Kp=%1 Ki=%2 Kd=%3")
        .arg(num(readBe16(d, 2) / 16.0), num(readBe16(d, 4) / 4.0), num(readBe16(d, 6) / 1024.0));
}

// Frames 2 and 3 of an advanced set: requests and replies share the layout.
QString advancedValues(int frame, const QByteArray &d) {
    // Only the fields that belong to this frame are printed; the others in p do not come from it.
    // Callers pass 2 or 3, so whatever is not frame 2 is treated as frame 3.
    CanProtocol::AdvancedPIDParams p;
    AdvancedPIDCodec::decodeReply(frame, d, p);
    if (frame == 2)
        return QStringLiteral("Kd_fc=%1 Kd_fp=%2 Kd_fz=%3")
            .arg(num(p.Kd_fc), num(p.Kd_fp), num(p.Kd_fz));
    return QStringLiteral("Out_fc=%1 KiLmt=%2 OutLmt=%3 PidMode=%4")
        .arg(num(p.Out_fc))
        .arg(p.KiLmt)
        .arg(p.OutLmt)
        .arg(p.PidMode);
}

// Both limits are little-endian raw units, converted by MotorCodec; torque12 below prints its two
// words unconverted.
QString speedAccel(const QByteArray &d) {
    return QStringLiteral("%1 rad/s / %2 rad/s²")
        .arg(num(MotorCodec::limitFromUnits(le16(d, 2))),
             num(MotorCodec::limitFromUnits(le16(d, 4))));
}

QString torque12(const QByteArray &d) {
    return QStringLiteral("vs=%1 clvs=%2").arg(le16(d, 2)).arg(le16(d, 4));
}

QString variablePid(uint16_t indown, uint16_t inup, uint16_t outUp) {
    return QStringLiteral("输入下限 %1 输入上限 %2 输出上限 %3").arg(indown).arg(inup).arg(outUp);
}

// The 24-bit group index is split around the function code in byte 1: byte 0 is the top part,
// bytes 2 and 3 the rest. Byte 0 = 1 with 00 02 in bytes 2 and 3 is group 65538.
uint32_t firmwareGroup(const QByteArray &d) {
    return (uint32_t(byteAt(d, 0)) << 16) | readBe16(d, 2);
}

// The values a write carries; empty for a write without values.
QString writtenValues(uint8_t type, uint8_t fn, const QByteArray &d) {
    const AdvancedFrame advanced = advancedFrame(fn);
    // A short frame yields no values, and request then shows the title alone.
    if (advanced.frame > 1)
        return d.size() >= kFullFrame ? advancedValues(advanced.frame, d) : QString();
    if (isPlainPid(fn))
        return gains(d);
    switch (fn) {
    case Fn::TorqueLimit12bit:
        return torque12(d);
    case Fn::SpeedAccelLimit:
        // Both forms of the limit write have the same layout; only the request type tells the
        // S-curve form apart.
        return speedAccel(d) +
               (type == MotorCodec::kSCurveWrite ? QStringLiteral("（S 曲线）") : QString());
    case Fn::SlidingMode:
        return QStringLiteral("幅值 %1 带宽 %2").arg(readBe16(d, 2)).arg(readBe16(d, 4));
    case Fn::VariablePid: {
        // One big-endian word holds three fields: lower input limit in bits 30-23, upper input
        // limit in bits 22-15, output limit in bits 14-0. 0x050A03E8 gives 10, 20 and 1000.
        const uint32_t w = be32(d, 2);
        return variablePid(uint16_t((w >> 23) & 0xFF), uint16_t((w >> 15) & 0xFF),
                           uint16_t(w & 0x7FFF));
    }
    case Fn::MaxVelocity:
        // The wire value counts ten-thousandths of a rad/s, so 314000 is shown as 31.4 rad/s. The
        // divisor matches the one in the table of replyValue.
        return QStringLiteral("%1 rad/s").arg(num(float(be32(d, 2)) / 10000.0f));
    default:
        return QString();
    }
}

// Codes whose request reads when byte 0 is 0x00 and writes otherwise.
bool readsOrWrites(uint8_t fn) {
    // Codes outside this list keep their plain title in request. Several of those titles already
    // say that they read, so a prefix would repeat it.
    return isPlainPid(fn) || advancedFrame(fn).frame > 1 || fn == Fn::TorqueLimit12bit ||
           fn == Fn::SpeedAccelLimit || fn == Fn::SlidingMode || fn == Fn::VariablePid ||
           fn == Fn::MaxVelocity;
}

QString request(const QByteArray &d) {
    if (d.size() < 2)
        return QString();
    const uint8_t type = byteAt(d, 0);
    const uint8_t fn = byteAt(d, 1);
    // The title is looked up before anything else is interpreted, so an unknown code never gets as
    // far as its values.
    const QString base = name(fn);
    if (base.isEmpty())
        return QString();
    const bool read = type == MotorCodec::kRead;
    // Codes whose bytes have a layout of their own return from this switch; the rest go on to the
    // read or write wording.
    switch (fn) {
    case Fn::FirmwareData: // byte 0 is the top of the group index here
        return QStringLiteral("升级数据 第 %1 组").arg(firmwareGroup(d));
    case Fn::DeviceId:
        if (read)
            return QStringLiteral("查询设备连接");
        // The new identifier is byte 2, printed as two hex digits, so 10 appears as 0x0a. Without
        // that byte only the title is shown.
        return d.size() >= 3
                   ? QStringLiteral("修改设备ID → 0x%1").arg(byteAt(d, 2), 2, 16, QLatin1Char('0'))
                   : base;
    case Fn::ControlMode:
        return base + kArrow + CanProtocol::controlModeCommandText(byteAt(d, 2));
    case Fn::ZeroCalibration:
        // The limits start at byte 4, not at byte 2 as the values of most other requests here do.
        return base + QStringLiteral(" 上限 %1 下限 %2").arg(readBe16(d, 4)).arg(readBe16(d, 6));
    case Fn::FilterCount:
        return base + QLatin1Char(' ') + QString::number(byteAt(d, 2));
    default:
        break;
    }
    if (!readsOrWrites(fn))
        return base;
    if (read)
        return QStringLiteral("读取") + base;
    const QString values = writtenValues(type, fn, d);
    // The separating space is added only together with values, so a write without them does not
    // end in a blank.
    return QStringLiteral("设置") + base +
           (values.isEmpty() ? QString() : QLatin1Char(' ') + values);
}

// What a successful reply carries, when it is long enough to carry it.
std::optional<QString> replyValue(uint8_t fn, const QByteArray &d) {
    // Two kinds of missing value are kept apart: no value makes reply fall back to the status
    // text, while kTooShort is itself shown as the value and reports a length error.
    const AdvancedFrame advanced = advancedFrame(fn);
    if (advanced.frame > 1 && d.size() >= kFullFrame)
        return advancedValues(advanced.frame, d);
    // A shorter plain PID reply finds no entry further down and ends as the status text.
    if (isPlainPid(fn) && d.size() >= kFullFrame)
        return gains(d);
    switch (fn) {
    case Fn::FirmwareStatus:
        return QString::number(byteAt(d, 2));
    case Fn::DeviceId:
        if (d.size() < 3)
            return std::nullopt;
        return QStringLiteral("设备 0x%1").arg(byteAt(d, 2), 2, 16, QLatin1Char('0'));
    case Fn::Version:
        return MotorCodec::versionText(d).value_or(kTooShort);
    case Fn::TorqueLimit12bit:
        return d.size() >= 6 ? std::optional<QString>(torque12(d)) : std::nullopt;
    case Fn::SpeedAccelLimit:
        return d.size() >= 6 ? std::optional<QString>(speedAccel(d)) : std::nullopt;
    case Fn::ZeroCalibration: {
        const ShellFrames::ServiceReply r = ShellFrames::decodeServiceReply(d);
        // The decoder decides from the whole frame what kind of reply it is; any other kind
        // carries no limits to show.
        if (r.kind != ShellFrames::ServiceReplyKind::ZeroCalibrationDone)
            return std::nullopt;
        return QStringLiteral("上限 %1 下限 %2").arg(r.first).arg(r.second);
    }
    case Fn::SlidingMode: {
        const ShellFrames::ServiceReply r = ShellFrames::decodeServiceReply(d);
        // Same pattern as for the zero calibration: only the kind that carries read values is
        // shown with them.
        if (r.kind != ShellFrames::ServiceReplyKind::SlidingModeRead)
            return std::nullopt;
        return QStringLiteral("幅值 %1 带宽 %2").arg(r.first).arg(r.second);
    }
    case Fn::VariablePid: {
        const auto r = ServiceRequests::variablePidReply(d);
        // A recognised answer may still come without values; it is then shown by its status.
        if (!r || !r->values)
            return std::nullopt;
        return variablePid(r->values->indownlmt, r->values->inuplmt, r->values->outUplmt);
    }
    case Fn::PolePairs: {
        const std::optional<uint8_t> pairs = MotorCodec::byte2(d);
        return pairs ? QString::number(*pairs) : kTooShort;
    }
    case Fn::FirmwareData:
        // The motor answers with the group it expects next, so this number differs in meaning from
        // the one in the request title.
        return d.size() >= 7 ? QStringLiteral("下一组 %1").arg(BootloaderFrames::expectedGroup(d))
                             : kTooShort;
    default:
        break;
    }
    // Replies holding one big-endian 32-bit number share this path and differ only in divisor and
    // unit. A raw Kt of 400 is divided by 1000000 and shown as 0.0004. The units go through
    // fromUtf8 because the ohm sign is not ASCII.
    const struct {
        uint8_t fn;
        float divisor;
        const char *unit;
    } scaled[] = {{Fn::GearRatio, 10000, ""},
                  {Fn::Inductance, 10000, " mH"},
                  {Fn::Kt, 1000000, ""},
                  {Fn::Resistance, 10000, " Ω"},
                  {Fn::MaxVelocity, 10000, " rad/s"}};
    for (const auto &s : scaled) {
        if (s.fn != fn)
            continue;
        const std::optional<float> value = MotorCodec::scaledBe32(d, s.divisor);
        if (!value) // a maximum-velocity write is acknowledged without a value
            return fn == Fn::MaxVelocity ? std::nullopt : std::optional<QString>(kTooShort);
        return num(*value) + QString::fromUtf8(s.unit);
    }
    // Successful replies to codes without a value, such as saves, end here and are shown by their
    // status.
    return std::nullopt;
}

QString reply(const QByteArray &d) {
    // Unlike a short request, which gets no meaning, a short reply is reported, because its
    // identifier already marks it as a reply.
    if (d.size() < 2)
        return QStringLiteral("应答 数据长度错误");
    const uint8_t fn = byteAt(d, 1);
    const QString base = name(fn);
    if (base.isEmpty())
        return QString();
    // Has to come before the success test below, which would read the state in byte 0 as a status.
    // A calibration reply shorter than 8 bytes is not a progress reply and takes the ordinary
    // status path.
    if (fn == Fn::ProductionCalibration && CalibCodec::isProgressReply(d)) {
        // Byte 0 is the run's state here, not a status.
        const CalibCodec::Progress p = CalibCodec::decodeProgress(d);
        return base + kArrow + p.stateText + QStringLiteral(" · ") + p.itemText +
               QStringLiteral(" · ") + p.detailText;
    }
    if (fn == Fn::SweepConfig || fn == Fn::SweepEnable) // the motor echoes 0x01
        return base + kArrow +
               (byteAt(d, 0) == MotorCodec::kWrite ? QStringLiteral("已确认")
                                                   : MotorCodec::statusText(d));
    // Values are looked up only after success, so the bytes of a refusal are not presented as
    // measurements.
    if (!MotorCodec::isSuccess(d))
        return base + kArrow + MotorCodec::statusText(d);
    const std::optional<QString> value = replyValue(fn, d);
    return base + kArrow + value.value_or(MotorCodec::statusText(d));
}

QString statusFrame(const QByteArray &d) {
    const std::optional<ShellFrames::StatusValues> v = ShellFrames::decodeStatus(d);
    if (!v)
        return QStringLiteral("状态帧 数据长度错误");
    return QStringLiteral("状态帧 电流 %1 A · 速度 %2 rad/s · 位置 %3 rad")
        .arg(num(v->current), num(v->velocity), num(v->position));
}

// Accepts 0x401 to 0x47F and, for each listed base, motor numbers 1 to 127. A bare base such as
// 0x480 names no motor and is refused.
bool isFeedbackId(uint canId) {
    if (canId > kFeedbackSumBase && canId <= kFeedbackSumBase + kIdMask)
        return true;
    for (uint base : kFeedbackOrBases)
        if ((canId & ~kIdMask) == base && (canId & kIdMask) != 0)
            return true;
    return false;
}

QString feedback(uint canId, const QByteArray &d) {
    // Tested before decoding, since otherwise the bytes of a mismatch notice would be shown as
    // position, speed and torque.
    if (RealtimeFrames::isModeMismatch(canId, d))
        return QStringLiteral("实时反馈 控制模式不匹配");
    const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(d, 1.0f);
    return QStringLiteral("实时反馈 位置 %1 rad · 速度 %2 rad/s · 力矩值 %3 · 温度 %4 °C")
        .arg(num(f.position), num(f.velocity), num(f.torque), num(f.windingTemp));
}

// The real-time command of each identifier base; modes 0 and 1 share theirs.
QString realtimeCommand(uint canId) {
    // Motor number 0 addresses no single motor, so a bare base is not taken for a command.
    if ((canId & kIdMask) == 0)
        return QString();
    switch (canId & ~kIdMask) {
    case 0x080:
        return QStringLiteral("实时指令 电流环/速度环");
    case 0x100:
        return QStringLiteral("实时指令 ") + CanProtocol::controlModeCommandText(2);
    case 0x180:
        return QStringLiteral("实时指令 ") + CanProtocol::controlModeCommandText(3);
    case 0x200:
        return QStringLiteral("实时指令 ") + CanProtocol::controlModeCommandText(4);
    default:
        return QString();
    }
}

QString sent(uint canId, const QByteArray &d) {
    if (canId == ShellFrames::kScanId) {
        // On the scan identifier the data must equal one of the two known broadcasts in full;
        // other data there gets no meaning and is not tried as a request.
        if (d == ShellFrames::scanRequest())
            return QStringLiteral("扫描设备ID（广播）");
        return d == BootloaderFrames::checkConnectionRequest()
                   ? QStringLiteral("查询设备连接（广播）")
                   : QString();
    }
    if ((canId & ~kIdMask) == CanProtocol::kRequestBase)
        return request(d);
    return realtimeCommand(canId);
}

QString received(uint canId, const QByteArray &d) {
    if (CanProtocol::isReply(canId))
        return reply(d);
    // Status frames use the base plus a motor number from 1 to 127; the base alone does not count.
    if (canId > ShellFrames::kStatusFrameBase && canId <= ShellFrames::kStatusFrameBase + kIdMask)
        return statusFrame(d);
    // A short feedback frame gets no meaning at all, whereas a short status frame is passed on and
    // described as having a length error.
    if (isFeedbackId(canId) && d.size() >= kFullFrame)
        return feedback(canId, d);
    return QString();
}

} // namespace

QString describe(uint canId, bool extended, bool remote, const QByteArray &data,
                 Direction direction) {
    // Refused before the identifier is looked at, because a 29-bit identifier can have the same
    // number as a standard one, and a remote frame carries no data to decode.
    if (extended || remote)
        return QString();
    return direction == Direction::Sent ? sent(canId, data) : received(canId, data);
}

} // namespace FrameMeaning
