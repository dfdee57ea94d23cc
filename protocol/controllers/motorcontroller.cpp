/*
 * Turns calls for the selected motor into frames of a command queue, and the motor's replies into
 * signals. Commands pass through command(), which builds the frame and queues it with a mark for
 * the reply it awaits; the runner carries out the actions the queue core returns and brings timer
 * expiries, write results and reports back through its hooks. Replies enter at parseResponse(),
 * which informs the queue first, drops incomplete replies and, except for device identifier
 * replies, those of other motors, and then picks a handler by function code. Reads and writes can
 * share a code, so handlers use the queue's marks to tell their answers apart.
 */
#include "motorcontroller.h"
#include "hexdigits.h"
#include "logcategories.h"

#include "canlink.h"
#include "motorcodec.h"
#include "motorstatusdata.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

using namespace MotorCodec;

using namespace CanProtocol;

namespace {

// By ControlLoop.
constexpr Fn::Code kPidSaveCodes[] = {Fn::SaveCurrentPid, Fn::SaveVelocityPid,
                                      Fn::SaveSinglePositionPid, Fn::SavePositionPid};

} // namespace

// The three hooks close the loop between core and runner: an expired timer and the result of a
// send go back into the queue core with the current time, and the actions that come out are run in
// turn. Reports become signals. The core gets its time from `clock` through these calls.
MotorController::MotorController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , runner(this, link, lcMotor,
             {[this](CommandQueueCore::Timer t) { runner.run(queue.expired(t, clock.elapsed())); },
              [this](const CommandQueueCore::Event &e) { report(e); },
              [this](const Runner::Action &, bool written) {
                  // Called from inside the run() that sent the frame, so the actions returned here
                  // are carried out before the rest of that outer list. Without a link the frame
                  // counts as not written.
                  runner.run(queue.written(written, clock.elapsed()));
              }}) {
    // runner.timer() makes a timer that does not exist yet, so both can be found by name before
    // the first frame is queued.
    runner.timer(CommandQueueCore::Timer::Pace)->setObjectName(QStringLiteral("pacingTimer"));
    runner.timer(CommandQueueCore::Timer::Watch)->setObjectName(QStringLiteral("replyTimer"));
    // Has to run before the first elapsed(), whose result is undefined on a clock that was never
    // started.
    clock.start();
}

// ---- queue -------------------------------------------------------------

void MotorController::enqueueFrame(uint canId, const QByteArray &data) {
    // No mark and no watched motor: whoever hands in a ready-made frame has to follow its answer,
    // and the handlers that depend on a mark stay silent about it.
    enqueue({canId, data, Pending::None, std::nullopt});
}

void MotorController::enqueue(const QueuedFrame &frame) {
    runner.run(queue.enqueue(frame));
}

// Any kind other than ReplyMissing is reported as a command not sent, so a new kind of event needs
// its own branch here. The identifier comes from the event and not from devId, which may have
// changed since.
void MotorController::report(const CommandQueueCore::Event &event) {
    if (event.kind == CommandQueueCore::Event::ReplyMissing)
        emit replyMissing(event.devId, event.func, event.canId, event.data);
    else
        emit commandNotSent(event.devId, event.func);
}

// ---- commands ----------------------------------------------------------

QString MotorController::prefix(uint8_t id) const {
    return QStringLiteral("[Motor%1] ").arg(hexDigits(id, 2));
}

void MotorController::log(const QString &line) const {
    qCDebug(lcMotor).noquote() << line;
}

// The common path of the commands. The motor's identifier is fixed when the call is made, so
// frames already queued keep their address when the selection changes. Without a link nothing is
// queued and nothing is logged.
void MotorController::command(const Command &c, const QString &line) {
    if (!link)
        return;
    // 0 means the selected motor's request identifier; only setSpeedAccelLimit() names one itself.
    const uint canId = c.canId ? c.canId : requestId(devId);
    // A watched command carries the motor it was meant for, and an unwatched one carries none.
    enqueue({canId, MotorCodec::request(c.type, c.func, c.payload), c.pending,
             c.watched ? std::optional<uint8_t>(devId) : std::nullopt});
    log(prefix(devId) + line);
}

void MotorController::enableMotor() {
    command({kWrite, Fn::Enable, {}, Pending::None, 0, true}, QStringLiteral("发送电机使能命令"));
}

void MotorController::disableMotor() {
    command({kWrite, Fn::Disable, {}, Pending::None, 0, true}, QStringLiteral("发送电机失能命令"));
}

void MotorController::queryVersion() {
    command({kRead, Fn::Version, {}}, QStringLiteral("发送读取版本号命令"));
}

void MotorController::setControlMode(ControlMode mode) {
    // command() checks the link too, but only after the shared model would have taken a mode that
    // was never sent.
    if (!link)
        return;
    // Set before the write, so that a reply handled while the write is still
    // under way commits this mode.
    MotorStatusData::instance()->controlMode = mode;
    // Kept because the reply's handler is told only success or failure, not which mode was asked
    // for.
    pendingControlMode = mode;
    command({kWrite, Fn::ControlMode, QByteArray(1, char(mode)), Pending::None, 0, true},
            QStringLiteral("发送切换到%1模式命令").arg(controlModeCommandText(mode)));
}

// The loops share one mark, PidSet, so the resulting pidParamsSet signal says whether a write
// succeeded but not which loop it was for.
void MotorController::setLoopPID(Fn::Code func, const QString &loopName, float kp, float ki,
                                 float kd) {
    command({kWrite, func, pidPayload(kp, ki, kd), Pending::PidSet, 0, true},
            QStringLiteral("设置%1PID: Kp=%2 Ki=%3 Kd=%4").arg(loopName).arg(kp).arg(ki).arg(kd));
}

void MotorController::setCurrentPID(float kp, float ki, float kd) {
    setLoopPID(Fn::CurrentPid, QStringLiteral("电流环"), kp, ki, kd);
}

void MotorController::setVelocityPID(float kp, float ki, float kd) {
    setLoopPID(Fn::VelocityPid, QStringLiteral("速度环"), kp, ki, kd);
}

void MotorController::setPositionPID(float kp, float ki, float kd) {
    setLoopPID(Fn::PositionPid, QStringLiteral("位置环"), kp, ki, kd);
}

void MotorController::setPositionSinglePID(float kp, float ki, float kd) {
    setLoopPID(Fn::PositionSinglePid, QStringLiteral("单位置环"), kp, ki, kd);
}

// Goes out under the same function code as setPositionSinglePID(), with Ki sent as 0, and is not
// watched.
void MotorController::setMitPID(float kp, float kd) {
    command({kWrite, Fn::PositionSinglePid, pidPayload(kp, 0.0f, kd), Pending::PidSet},
            QStringLiteral("设置MIT模式PID: Kp=%1 Kd=%2").arg(kp).arg(kd));
}

// The mark is what makes handleReply() decode gains from the answer, since a write of these gains
// is answered under the same code.
void MotorController::queryCurrentPID() {
    command({kRead, Fn::CurrentPid, {}, Pending::CurrentPidQuery}, QStringLiteral("查询电流环PID"));
}

void MotorController::savePIDToFlash(ControlLoop loop) {
    // A number cast to the type is still refused.
    if (!controlLoopAt(int(loop)))
        return;
    // The check above keeps the index inside the table. The table has to follow the order of
    // ControlLoop, because pidSaveLoop() turns the same positions back into loops.
    const Fn::Code func = kPidSaveCodes[int(loop)];
    command(
        {kWrite, func, {}, Pending::PidSave, 0, true},
        QStringLiteral("保存PID到Flash: loop=%1 func=0x%2").arg(int(loop)).arg(hexDigits(func, 2)));
}

void MotorController::setRefCurrent(float current) {
    if (link)
        log(prefix(devId) + QStringLiteral("设置参考电流: %1 A").arg(current));
}

void MotorController::setRefVelocity(float velocity) {
    if (link)
        log(prefix(devId) + QStringLiteral("设置参考速度: %1 rad/s").arg(velocity));
}

void MotorController::setRefPosition(float position) {
    if (link)
        log(prefix(devId) + QStringLiteral("设置参考位置: %1 rad").arg(position));
}

// The two words travel in the order vs, clvs, and handleTorqueLimitReply() reads them back in that
// order.
void MotorController::setTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt) {
    command({kWrite, Fn::TorqueLimit12bit, le16(vs_lmt) + le16(clvs_lmt), Pending::TorqueLimitSet,
             0, true},
            QStringLiteral("设置力矩限幅(12位): vs=%1 clvs=%2").arg(vs_lmt).arg(clvs_lmt));
}

void MotorController::queryTorqueLimit12bit() {
    command({kRead, Fn::TorqueLimit12bit, {}}, QStringLiteral("查询力矩限幅(12位)"));
}

void MotorController::querySpeedAccelLimit() {
    command({kRead, Fn::SpeedAccelLimit, {}}, QStringLiteral("查询速度/加速度限幅"));
}

void MotorController::saveTorqueLimit() {
    command({kWrite, Fn::SaveTorqueLimit, {}, Pending::None, 0, true},
            QStringLiteral("保存力矩限幅参数(0x26)"));
}

void MotorController::saveLimits() {
    command({kWrite, Fn::SaveLimits, {}, Pending::None, 0, true}, QStringLiteral("保存限幅参数"));
}

void MotorController::queryFirmwareStatus() {
    command({kRead, Fn::FirmwareStatus, {}}, QStringLiteral("读取固件状态"));
}

// The same function code as setNewDeviceId(), but with no payload and no DeviceId mark, so this
// command does not by itself let a reply move the selection.
void MotorController::accessDevIdRegister() {
    command({kWrite, Fn::DeviceId, {}}, QStringLiteral("操作DevId寄存器"));
}

void MotorController::eraseUserParams() {
    command({kWrite, Fn::EraseUserParams, {}, Pending::None, 0, true},
            QStringLiteral("擦除用户参数"));
}

void MotorController::eraseCalibParams() {
    command({kWrite, Fn::EraseCalibParams, {}}, QStringLiteral("擦除标定参数"));
}

// The frame still goes to the present identifier and devId stays as it is; handleDeviceIdReply()
// moves it once the motor answers under the new one.
void MotorController::setNewDeviceId(uchar newDevId) {
    command({kWrite, Fn::DeviceId, QByteArray(1, char(newDevId)), Pending::DeviceId, 0, true},
            QStringLiteral("设置新设备ID: %1").arg(newDevId));
}

void MotorController::setSpeedAccelLimit(float velRadS, float accRadS2, bool enableSCurve) {
    // The wire carries 16-bit steps and not rad/s, so the log line shows the steps beside the
    // requested values.
    const uint16_t vel = limitUnits(velRadS);
    const uint16_t acc = limitUnits(accRadS2);
    // With the S-curve the motor expects the write on its own reply identifier.
    command({enableSCurve ? kSCurveWrite : kLimitWrite, Fn::SpeedAccelLimit, le16(vel) + le16(acc),
             Pending::SpeedAccelSet, enableSCurve ? replyId(devId) : requestId(devId), true},
            QStringLiteral("设置速度/加速度限幅: %1 rad/s / %2 rad/s2 (vel_lmt=%3 acc_lmt=%4) "
                           "S曲线=%5")
                .arg(velRadS)
                .arg(accRadS2)
                .arg(vel)
                .arg(acc)
                .arg(enableSCurve ? 1 : 0));
}

// Sent as a write with an empty payload although it only asks for a value; the four queries that
// follow do the same, and each value arrives in the reply under the same function code.
void MotorController::queryPolePairs() {
    command({kWrite, Fn::PolePairs, {}}, QStringLiteral("查询极对数 (0x58)"));
}

void MotorController::queryGearRatio() {
    command({kWrite, Fn::GearRatio, {}}, QStringLiteral("查询减速比 (0x59)"));
}

void MotorController::queryInductance() {
    command({kWrite, Fn::Inductance, {}}, QStringLiteral("查询电感 Ls (0x5A)"));
}

void MotorController::queryKt() {
    command({kWrite, Fn::Kt, {}}, QStringLiteral("查询 kt 值 (0x5C)"));
}

void MotorController::queryResistance() {
    command({kWrite, Fn::Resistance, {}}, QStringLiteral("查询电阻 Rs (0x5D)"));
}

void MotorController::setMaxVelocity(float vmaxRad_s) {
    // Sent as one big-endian 32-bit word, unlike the little-endian pairs of the other limits. The
    // reply is read back with a divisor of 10000.
    const uint32_t value = maxVelocityValue(vmaxRad_s);
    // Marked before the write, like every other awaited reply, so that an
    // answer handled while the write is still under way counts as the ack.
    command({kWrite, Fn::MaxVelocity, be32(value), Pending::MaxVelocitySet, 0, true},
            QStringLiteral("设置最大转速限幅: %1 rad/s (vmax_int=%2)").arg(vmaxRad_s).arg(value));
}

void MotorController::queryMaxVelocity() {
    // Tested before the mark is cleared, so that a call without a link leaves an awaited write
    // alone.
    if (!link)
        return;
    // handleMaxVelocityReply() goes by the mark alone; one left from an earlier write would make
    // the answer to this query look like that write's acknowledgement.
    queue.clear(Pending::MaxVelocitySet);
    command({kRead, Fn::MaxVelocity, {}}, QStringLiteral("查询最大转速限幅 (0xBE)"));
}

// ---- replies -----------------------------------------------------------

void MotorController::parseResponse(uint canId, QByteArray data) {
    // Other traffic on the bus ends here, before the queue or the log sees it.
    if (!isReply(canId))
        return;
    const uint8_t replier = replyDeviceId(canId);
    // The queue gets every reply, even incomplete ones and those of other motors, ahead of the
    // filters below, and with devId as it was before a handler can change it.
    runner.run(queue.frame(canId, data, devId, clock.elapsed()));
    const uint8_t func = functionCode(data);
    const bool success = isSuccess(data);
    // Every reply on the bus passes here: its lines are only built when shown.
    const bool logging = QLoggingCategory::defaultCategory()->isDebugEnabled();
    if (logging)
        log(prefix(replier) + QStringLiteral("收到响应: CAN_ID=0x%1, Func=0x%2, %3")
                                  .arg(canId, 3, 16, QLatin1Char('0'))
                                  .arg(hexDigits(func, 2), statusText(data)));
    if (data.size() >= 2 && !isCompleteReply(data)) {
        // A bad reply: no value from it, and the command it may answer
        // stays awaited, so a lost answer is reported missing in time.
        qCWarning(lcMotor).noquote()
            << prefix(replier) + QStringLiteral("应答不完整，忽略: Func=0x%1, %2 字节")
                                     .arg(hexDigits(func, 2))
                                     .arg(data.size());
        return;
    }
    // Comes before the test of the replier, because a motor that has just taken a new identifier
    // answers under it while devId still holds the old one.
    if (func == Fn::DeviceId) {
        handleDeviceIdReply(replier, success);
        return;
    }
    // Other motors' replies raise no signals, so listeners can take each value as the selected
    // motor's.
    if (replier != devId) {
        if (logging)
            log(prefix(replier) + QStringLiteral("收到未知设备ID响应，忽略"));
        return;
    }
    handleReply(func, success, data);
}

// Say devId is 1 and identifier 5 is awaited. A successful reply from 5 clears the mark, sets
// devId to 5 and emits deviceIdChanged(1, 5). A reply from 1 is reported through
// operationCompleted but leaves the selection at 1, and a reply from 9 is ignored.
void MotorController::handleDeviceIdReply(uint8_t replier, bool success) {
    // Scan answers and loader queries of every motor are 0x10 replies as
    // well; only the motor asked to take a new identifier may move the
    // selection, otherwise any scan would silently switch motors.
    const uint8_t pendingDevId = queue.pendingDeviceId();
    // A pending identifier of 0 means that no change is awaited, so it must not match a replier.
    const bool fromPending = pendingDevId != 0 && replier == pendingDevId;
    if (replier != devId && !fromPending) {
        log(prefix(replier) + QStringLiteral("收到未知设备ID响应，忽略"));
        return;
    }
    // asked of the motor selected now
    runner.run(queue.answered(devId, Fn::DeviceId, clock.elapsed()));
    // The mark goes only on success from the new identifier. A refusal, or an answer under the old
    // identifier, leaves it in place.
    if (success && fromPending) {
        queue.clear(Pending::DeviceId);
        if (replier != devId) {
            const uint8_t old = devId;
            // Changed before the signal goes out, so that a slot sending commands from
            // deviceIdChanged already addresses the motor by its new identifier.
            devId = replier;
            log(QStringLiteral("[Motor] 设备ID已更新: 0x%1 -> 0x%2")
                    .arg(hexDigits(old, 2), hexDigits(replier, 2)));
            emit deviceIdChanged(old, replier);
        }
    }
    emit operationCompleted(success, QStringLiteral("设置设备ID"));
}

// The reverse of the lookup in savePIDToFlash(). An unknown code makes find() stop at the end,
// which gives index 4, one past the last loop, and controlLoopAt() refuses it.
std::optional<ControlLoop> MotorController::pidSaveLoop(uint8_t func) {
    const auto *at = std::find(std::begin(kPidSaveCodes), std::end(kPidSaveCodes), func);
    return controlLoopAt(int(at - std::begin(kPidSaveCodes)));
}

// Reached only for the selected motor, after parseResponse() has dropped incomplete replies and
// dealt with device identifiers. Some cases report `success` as it stands; the ones that carry
// values decode `data` and go by whether that worked.
void MotorController::handleReply(uint8_t func, bool success, const QByteArray &data) {
    switch (func) {
    case Fn::FirmwareStatus:
        if (const auto id = byte2(data)) // no made-up 0 from a cut-short reply
            emit firmwareStatusReceived(*id);
        emit operationCompleted(success, QStringLiteral("读取固件状态"));
        break;
    case Fn::EraseUserParams:
        emit operationCompleted(success, QStringLiteral("擦除用户参数"));
        break;
    case Fn::EraseCalibParams:
        emit operationCompleted(success, QStringLiteral("擦除标定参数"));
        break;
    case Fn::Version:
        // A reply that holds no version raises no signal at all, so a listener has to allow for
        // silence.
        if (const auto version = versionText(data))
            emit versionReceived(*version);
        break;
    case Fn::TorqueLimit12bit:
        handleTorqueLimitReply(data);
        break;
    case Fn::SpeedAccelLimit:
        handleSpeedAccelReply(data);
        break;
    case Fn::ControlMode:
        handleControlModeReply(success);
        break;
    case Fn::SaveLimits:
        emit limitsSaved(success);
        break;
    case Fn::SaveTorqueLimit:
        emit torqueLimitSaved(success);
        break;
    case Fn::Enable:
        emit motorEnabled(success);
        break;
    case Fn::Disable:
        emit motorDisabled(success);
        break;
    case Fn::PolePairs:
        if (const auto pole = byte2(data)) {
            log(prefix(devId) + QStringLiteral("极对数: %1").arg(*pole));
            emit polePairsReceived(*pole);
        }
        break;
    case Fn::GearRatio:
    case Fn::Inductance:
    case Fn::Kt:
    case Fn::Resistance:
        handleScaledReply(func, data);
        break;
    case Fn::CurrentPid:
        // Reads and writes of these gains are answered under one code. Only an awaited query has
        // the reply decoded; otherwise it counts as the answer to a write.
        if (queue.isPending(Pending::CurrentPidQuery))
            handleCurrentPidReply(data);
        else
            handlePidWriteReply(success);
        break;
    case Fn::VelocityPid:
    case Fn::PositionPid:
    case Fn::PositionSinglePid:
        handlePidWriteReply(success);
        break;
    case Fn::SaveCurrentPid:
    case Fn::SaveVelocityPid:
    case Fn::SaveSinglePositionPid:
    case Fn::SavePositionPid:
        handlePidSaveReply(func, success);
        break;
    case Fn::MaxVelocity:
        handleMaxVelocityReply(data);
        break;
    default:
        log(prefix(devId) + QStringLiteral("未知功能码: 0x%1").arg(hexDigits(func, 2)));
        break;
    }
}

// The limit replies below report a value only from a success long enough to
// hold it: a refused or cut-short reply shows no made-up zeros, and a write
// it answers counts as failed, since nothing confirms what the motor took.
void MotorController::handleTorqueLimitReply(const QByteArray &data) {
    const std::optional<Pair16> decoded = lePair(data);
    // The zeros only fill the arguments of a failed torqueLimit12bitSet; torqueLimit12bitReceived
    // is never given them.
    const Pair16 limits = decoded.value_or(Pair16{});
    if (decoded) {
        log(prefix(devId) +
            QStringLiteral("力矩限幅(12位): vs=%1 clvs=%2").arg(limits.first).arg(limits.second));
        emit torqueLimit12bitReceived(limits.first, limits.second);
    }
    // A confirmed write therefore raises two signals, first the values received and then the
    // write's outcome, while a read raises only the first. Taking the mark ends the wait, so a
    // later read is not mistaken for the write's answer.
    if (queue.take(Pending::TorqueLimitSet))
        emit torqueLimit12bitSet(decoded.has_value(), limits.first, limits.second);
}

void MotorController::handleSpeedAccelReply(const QByteArray &data) {
    const std::optional<Pair16> units = lePair(data);
    // Converted from steps to rad/s before it is reported, so listeners never handle wire units.
    const float vel = units ? limitFromUnits(units->first) : 0.0f;
    const float acc = units ? limitFromUnits(units->second) : 0.0f;
    if (units) {
        log(prefix(devId) + QStringLiteral("速度/加速度限幅: %1 rad/s / %2 rad/s2 (编码 vel_lmt=%3 "
                                           "acc_lmt=%4)")
                                .arg(vel)
                                .arg(acc)
                                .arg(units->first)
                                .arg(units->second));
        emit speedAccelLimitReceived(vel, acc);
    }
    // One answer feeds two signals: speedAccelLimitSet with the values and limitsSet with the
    // outcome alone.
    if (queue.take(Pending::SpeedAccelSet)) {
        emit speedAccelLimitSet(units.has_value(), vel, acc);
        emit limitsSet(units.has_value());
    }
}

void MotorController::handleControlModeReply(bool success) {
    if (success) {
        MotorStatusData *model = MotorStatusData::instance();
        log(QStringLiteral("[DEBUG] parseResponse: 更新 controlMode: %1 -> %2")
                .arg(model->controlMode)
                .arg(pendingControlMode));
        // setControlMode() put the mode into the shared model without announcing it; the
        // announcement comes here, once the motor has agreed.
        model->controlMode = pendingControlMode;
        emit model->dataChanged();
        log(QStringLiteral("电机成功切换到%1模式").arg(controlModeReplyText(pendingControlMode)));
    } else {
        log(QStringLiteral("[DEBUG] parseResponse: 控制模式设置失败"));
    }
    emit controlModeSet(success);
}

// Four replies share one layout, a big-endian 32-bit word, and differ in divisor, log text and
// signal, so a table drives them. A gear ratio word of 60000 is reported as 6. A new reply of this
// kind needs a row here and a case in handleReply().
void MotorController::handleScaledReply(uint8_t func, const QByteArray &data) {
    struct Row {
        Fn::Code func;
        float divisor;
        const char *text;
        void (MotorController::*signal)(float);
    };
    static const Row rows[] = {
        {Fn::GearRatio, 10000.0f, "减速比: %1", &MotorController::gearRatioReceived},
        {Fn::Inductance, 10000.0f, "电感 Ls: %1 mH", &MotorController::inductanceReceived},
        {Fn::Kt, 1000000.0f, "kt 值: %1", &MotorController::ktReceived},
        {Fn::Resistance, 10000.0f, "电阻 Rs: %1 ohm", &MotorController::resistanceReceived},
    };
    for (const Row &row : rows) {
        if (row.func != func)
            continue;
        // A reply that cannot be decoded raises no signal, so no made-up 0 reaches a listener.
        if (const auto value = scaledBe32(data, row.divisor)) {
            log(prefix(devId) + QString::fromUtf8(row.text).arg(*value));
            // Calls the signal through its member pointer; `emit` itself expands to nothing.
            emit(this->*row.signal)(*value);
        }
        return;
    }
}

void MotorController::handleCurrentPidReply(const QByteArray &data) {
    // Cleared before decoding, so a reply that cannot be read ends the query too, and the next one
    // under this code is taken as a write's answer.
    queue.clear(Pending::CurrentPidQuery);
    const auto gains = currentPid(data);
    if (!gains) {
        log(prefix(devId) + QStringLiteral("电流环PID查询回包解析失败"));
        return;
    }
    log(prefix(devId) + QStringLiteral("电流环PID查询: Kp=%1 Ki=%2 Kd=%3")
                            .arg(gains->kp)
                            .arg(gains->ki)
                            .arg(gains->kd));
    emit currentPIDReceived(gains->kp, gains->ki, gains->kd);
}

// Without the mark the reply passes in silence, so an answer to a frame queued through
// enqueueFrame() does not by itself appear as a PID write made here.
void MotorController::handlePidWriteReply(bool success) {
    if (queue.take(Pending::PidSet))
        emit pidParamsSet(success);
}

void MotorController::handlePidSaveReply(uint8_t func, bool success) {
    if (!queue.take(Pending::PidSave))
        return;
    // The optional can be dereferenced without a check because handleReply() calls this only for
    // the four save codes, all of which are in the table. A new save code has to be added in both
    // places.
    const int loop = int(*pidSaveLoop(func));
    log(prefix(devId) +
        QStringLiteral("PID保存到Flash回包: loop=%1 success=%2").arg(loop).arg(success ? 1 : 0));
    emit pidSaved(success, loop);
}

// Raises one signal at most, unlike the torque and speed limits: an awaited write gets
// maxVelocitySet, with 0 on failure, and a plain read gets maxVelocityReceived. A failed read is
// silent. A word of 200000 is 20 rad/s.
void MotorController::handleMaxVelocityReply(const QByteArray &data) {
    const std::optional<float> value = scaledBe32(data, 10000.0f);
    if (value)
        log(prefix(devId) + QStringLiteral("最大转速限幅: %1 rad/s").arg(*value));
    if (queue.take(Pending::MaxVelocitySet))
        emit maxVelocitySet(value.has_value(), value.value_or(0.0f));
    else if (value)
        emit maxVelocityReceived(*value);
}
