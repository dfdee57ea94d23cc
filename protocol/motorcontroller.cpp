/*
 * Turns motor operations into request frames and the motor's replies into signals. Requests wait
 * in a queue whose head is outstanding while `sending` is set; a reply from the selected motor, or
 * the pacing timer, retires the head and writes the next. Received frames enter at parseResponse,
 * which advances the queue, treats function 0x10 apart and passes the rest to handleReply. Where
 * one function code serves several requests, pending flags raised before the frame is queued
 * decide how the reply is read and which signals go out.
 */
#include "motorcontroller.h"

#include "canmanager.h"
#include "motorcodec.h"
#include "motorstatusdata.h"

#include <QDebug>

#include <algorithm>
#include <iterator>

using namespace MotorCodec;

namespace {

// Longest wait for a reply before the next queued frame is written; a reply from the selected
// motor ends the wait sooner.
constexpr int kPacingMs = 150;

QString hex2(uint value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

// The index is the loop number. savePIDToFlash reads the table forwards and handlePidSaveReply
// searches it backwards, so 0xCB belongs to loop 2 in both directions.
const uint8_t kPidSaveCodes[] = {0xB1, 0xBB, 0xCB, 0xC3}; // loop 0..3

} // namespace

MotorController::MotorController(CanManager *canManager, QObject *parent)
    : QObject(parent)
    , canManager(canManager)
    , sendTimer(new QTimer(this)) {
    sendTimer->setSingleShot(true);
    sendTimer->setInterval(kPacingMs);
    connect(sendTimer, &QTimer::timeout, this, &MotorController::advanceQueue);
}

// ---- queue -------------------------------------------------------------

void MotorController::enqueueFrame(uint canId, const QByteArray &data) {
    // Appended before the check because writeHead takes its frame from the queue. While another
    // frame is outstanding this one just waits for advanceQueue.
    sendQueue.append({canId, data});
    if (!sending)
        writeHead();
}

// Reached from the pacing timeout and from replies. The guard lets a reply arrive with nothing
// outstanding: without it removeFirst could run on an empty queue or drop a frame that was never
// written.
void MotorController::advanceQueue() {
    if (!sending)
        return;
    // Stopped before the next write: left running, the timeout of the frame just answered could
    // fire inside that write's nested event loop and retire the new head too early.
    sendTimer->stop();
    sending = false;
    sendQueue.removeFirst();
    if (!sendQueue.isEmpty())
        writeHead();
}

void MotorController::writeHead() {
    // Set before the write, so that a reply handled inside sendFrame gets past advanceQueue's
    // guard and frames queued meanwhile wait their turn.
    sending = true;
    // A copy: a failed write may open a modal box whose event loop parses a
    // reply and advances the queue before sendFrame returns.
    const QueuedFrame head = sendQueue.first();
    if (canManager)
        canManager->sendFrame(head.canId, false, head.data); // failures are reported there
    // Also reached when the head was already retired during the write. If the queue is then empty,
    // the timeout finds `sending` false and does nothing; otherwise the frame now outstanding gets
    // a fresh interval.
    sendTimer->start();
}

// ---- commands ----------------------------------------------------------

QString MotorController::prefix(uint8_t id) const {
    return QStringLiteral("[Motor%1] ").arg(hex2(id));
}

void MotorController::log(const QString &line) const {
    qDebug().noquote() << line;
}

void MotorController::command(uint8_t type, uint8_t func, const QString &line,
                              const QByteArray &payload) {
    if (!canManager)
        return;
    // The target identifier is fixed here, when the frame is queued, so a later change of devId
    // does not redirect frames already waiting.
    enqueueFrame(CanProtocol::requestId(devId), request(type, func, payload));
    log(prefix(devId) + line);
}

void MotorController::enableMotor() {
    command(kWrite, 0x48, QStringLiteral("发送电机使能命令"));
}

void MotorController::disableMotor() {
    command(kWrite, 0x49, QStringLiteral("发送电机失能命令"));
}

void MotorController::queryVersion() {
    command(kRead, 0x19, QStringLiteral("发送读取版本号命令"));
}

void MotorController::setControlMode(CanProtocol::ControlMode mode) {
    if (!canManager)
        return;
    // Set before the write, so that a reply handled while the write is still
    // under way commits this mode.
    MotorStatusData::instance()->controlMode = mode;
    // handleControlModeReply commits this value, since the reply handler is given only success or
    // failure and not the mode.
    pendingControlMode = mode;
    command(kWrite, 0x24,
            QStringLiteral("发送切换到%1模式命令").arg(CanProtocol::controlModeCommandText(mode)),
            QByteArray(1, char(mode)));
}

void MotorController::setLoopPID(uint8_t func, const QString &loopName, float kp, float ki,
                                 float kd) {
    if (!canManager)
        return;
    // One flag serves every loop: handlePidWriteReply reports the outcome without naming the loop.
    // It is raised before the command because a reply may be handled while the write is still
    // under way.
    pidSetPending = true;
    command(kWrite, func,
            QStringLiteral("设置%1PID: Kp=%2 Ki=%3 Kd=%4").arg(loopName).arg(kp).arg(ki).arg(kd),
            pidPayload(kp, ki, kd));
}

void MotorController::setCurrentPID(float kp, float ki, float kd) {
    setLoopPID(0xB0, QStringLiteral("电流环"), kp, ki, kd);
}

void MotorController::setVelocityPID(float kp, float ki, float kd) {
    setLoopPID(0xB8, QStringLiteral("速度环"), kp, ki, kd);
}

void MotorController::setPositionPID(float kp, float ki, float kd) {
    setLoopPID(0xC0, QStringLiteral("位置环"), kp, ki, kd);
}

void MotorController::setPositionSinglePID(float kp, float ki, float kd) {
    setLoopPID(0xC8, QStringLiteral("单位置环"), kp, ki, kd);
}

void MotorController::setMitPID(float kp, float kd) {
    if (!canManager)
        return;
    pidSetPending = true;
    // Shares function 0xC8 with setPositionSinglePID and fills the Ki place with zero; the reply
    // takes the same path for both.
    command(kWrite, 0xC8, QStringLiteral("设置MIT模式PID: Kp=%1 Kd=%2").arg(kp).arg(kd),
            pidPayload(kp, 0.0f, kd));
}

void MotorController::queryCurrentPID() {
    if (!canManager)
        return;
    // Reads and writes of the current loop are both answered with 0xB0. This flag makes
    // handleReply decode the next one as gains instead of a write acknowledgement.
    currentPidQueryPending = true;
    command(kRead, 0xB0, QStringLiteral("查询电流环PID"));
}

void MotorController::savePIDToFlash(int loop) {
    // The range check guards the index into the four-entry code table.
    if (!canManager || loop < 0 || loop > 3)
        return;
    const uint8_t func = kPidSaveCodes[loop];
    pidSavePending = true;
    command(kWrite, func,
            QStringLiteral("保存PID到Flash: loop=%1 func=0x%2").arg(loop).arg(hex2(func)));
}

void MotorController::setRefCurrent(float current) {
    if (canManager)
        log(prefix(devId) + QStringLiteral("设置参考电流: %1 A").arg(current));
}

void MotorController::setRefVelocity(float velocity) {
    if (canManager)
        log(prefix(devId) + QStringLiteral("设置参考速度: %1 rad/s").arg(velocity));
}

void MotorController::setRefPosition(float position) {
    if (canManager)
        log(prefix(devId) + QStringLiteral("设置参考位置: %1 rad").arg(position));
}

void MotorController::setTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt) {
    if (!canManager)
        return;
    // Queries and writes both come back as 0x21; the flag adds the "set" signal to the one that
    // carries the values.
    torqueLimitSetPending = true;
    command(kWrite, 0x21,
            QStringLiteral("设置力矩限幅(12位): vs=%1 clvs=%2").arg(vs_lmt).arg(clvs_lmt),
            le16(vs_lmt) + le16(clvs_lmt));
}

void MotorController::queryTorqueLimit12bit() {
    command(kRead, 0x21, QStringLiteral("查询力矩限幅(12位)"));
}

void MotorController::querySpeedAccelLimit() {
    command(kRead, 0x22, QStringLiteral("查询速度/加速度限幅"));
}

void MotorController::saveTorqueLimit() {
    command(kWrite, 0x26, QStringLiteral("保存力矩限幅参数(0x26)"));
}

void MotorController::saveLimits() {
    command(kWrite, 0x25, QStringLiteral("保存限幅参数"));
}

void MotorController::queryFirmwareStatus() {
    command(kRead, 0x01, QStringLiteral("读取固件状态"));
}

void MotorController::accessDevIdRegister() {
    command(kWrite, 0x10, QStringLiteral("操作DevId寄存器"));
}

void MotorController::eraseUserParams() {
    command(kWrite, 0x11, QStringLiteral("擦除用户参数"));
}

void MotorController::eraseCalibParams() {
    command(kWrite, 0x12, QStringLiteral("擦除标定参数"));
}

void MotorController::setNewDeviceId(uchar newDevId) {
    if (!canManager)
        return;
    // Names the only motor besides the current one whose 0x10 reply is accepted. Zero means that
    // no change is awaited, so a reply from identifier 0 never counts as pending.
    pendingDevId = newDevId;
    command(kWrite, 0x10, QStringLiteral("设置新设备ID: %1").arg(newDevId),
            QByteArray(1, char(newDevId)));
}

void MotorController::setSpeedAccelLimit(float velRadS, float accRadS2, bool enableSCurve) {
    if (!canManager)
        return;
    const uint16_t vel = limitUnits(velRadS);
    const uint16_t acc = limitUnits(accRadS2);
    // With the S-curve the motor expects the write on its own reply identifier.
    const uint canId = enableSCurve ? CanProtocol::replyId(devId) : CanProtocol::requestId(devId);
    speedAccelSetPending = true;
    // Queued directly because command() can address only the request identifier, while the S-curve
    // form differs in both identifier and type byte.
    enqueueFrame(canId, request(enableSCurve ? 0x02 : 0x22, 0x22, le16(vel) + le16(acc)));
    log(prefix(devId) + QStringLiteral("设置速度/加速度限幅: %1 rad/s / %2 rad/s2 (vel_lmt=%3 "
                                       "acc_lmt=%4) S曲线=%5")
                            .arg(velRadS)
                            .arg(accRadS2)
                            .arg(vel)
                            .arg(acc)
                            .arg(enableSCurve ? 1 : 0));
}

void MotorController::queryPolePairs() {
    // Like the other parameter queries below, this is sent with the write type and no payload; the
    // answer is recognised by its function code alone.
    command(kWrite, 0x58, QStringLiteral("查询极对数 (0x58)"));
}

void MotorController::queryGearRatio() {
    command(kWrite, 0x59, QStringLiteral("查询减速比 (0x59)"));
}

void MotorController::queryInductance() {
    command(kWrite, 0x5A, QStringLiteral("查询电感 Ls (0x5A)"));
}

void MotorController::queryKt() {
    command(kWrite, 0x5C, QStringLiteral("查询 kt 值 (0x5C)"));
}

void MotorController::queryResistance() {
    command(kWrite, 0x5D, QStringLiteral("查询电阻 Rs (0x5D)"));
}

void MotorController::setMaxVelocity(float vmaxRad_s) {
    if (!canManager)
        return;
    // The payload carries the low 32 bits in two's complement: a value of -10000 goes out as
    // 0xFFFFD8F0.
    const int64_t value = maxVelocityValue(vmaxRad_s);
    // Set before the write, like every other awaited reply, so that an
    // answer handled while the write is still under way counts as the ack.
    maxVelocitySetPending = true;
    command(kWrite, 0xBE,
            QStringLiteral("设置最大转速限幅: %1 rad/s (vmax_int=%2)").arg(vmaxRad_s).arg(value),
            be32(uint32_t(uint64_t(value))));
}

void MotorController::queryMaxVelocity() {
    if (!canManager)
        return;
    // Withdraws any awaited acknowledgement, so that the next 0xBE reply is emitted as
    // maxVelocityReceived.
    maxVelocitySetPending = false;
    command(kRead, 0xBE, QStringLiteral("查询最大转速限幅 (0xBE)"));
}

// ---- replies -----------------------------------------------------------

void MotorController::parseResponse(uint canId, QByteArray data) {
    if (!CanProtocol::isReply(canId))
        return;
    const uint8_t replier = CanProtocol::replyDeviceId(canId);
    // Any reply from the selected motor releases the queue, whatever its function code, and does
    // so before the signals below, so a slot that sends a command does not wait behind the
    // answered frame. A motor answering under its new identifier does not match devId yet; its
    // request is retired by the timeout.
    if (replier == devId)
        advanceQueue();
    const uint8_t func = functionCode(data);
    const bool success = isSuccess(data);
    log(prefix(replier) + QStringLiteral("收到响应: CAN_ID=0x%1, Func=0x%2, %3")
                              .arg(canId, 3, 16, QLatin1Char('0'))
                              .arg(hex2(func), statusText(data)));
    // Handled ahead of the identifier filter, since a motor that has just changed its identifier
    // replies with one that is not devId yet.
    if (func == 0x10) {
        handleDeviceIdReply(replier, success);
        return;
    }
    if (replier != devId) {
        log(prefix(replier) + QStringLiteral("收到未知设备ID响应，忽略"));
        return;
    }
    handleReply(func, success, data);
}

void MotorController::handleDeviceIdReply(uint8_t replier, bool success) {
    // Scan answers and loader queries of every motor are 0x10 replies as
    // well; only the motor asked to take a new identifier may move the
    // selection, otherwise any scan would silently switch motors.
    const bool fromPending = pendingDevId != 0 && replier == pendingDevId;
    if (replier != devId && !fromPending) {
        log(prefix(replier) + QStringLiteral("收到未知设备ID响应，忽略"));
        return;
    }
    // A failed reply leaves pendingDevId set, so a later success from that identifier can still
    // complete the change.
    if (success && fromPending) {
        pendingDevId = 0;
        // Writing the identifier the motor already has completes normally, but announces no
        // change.
        if (replier != devId) {
            const uint8_t old = devId;
            // Assigned before the signal, so that a slot which sends a command at once addresses
            // the new identifier.
            devId = replier;
            log(QStringLiteral("[Motor] 设备ID已更新: 0x%1 -> 0x%2").arg(hex2(old), hex2(replier)));
            emit deviceIdChanged(old, replier);
        }
    }
    emit operationCompleted(success, QStringLiteral("设置设备ID"));
}

void MotorController::handleReply(uint8_t func, bool success, const QByteArray &data) {
    switch (func) {
    case 0x01:
        // On success a missing status byte is reported as 0; on failure only the completion signal
        // goes out.
        if (success)
            emit firmwareStatusReceived(byte2(data).value_or(0));
        emit operationCompleted(success, QStringLiteral("读取固件状态"));
        break;
    case 0x11:
        emit operationCompleted(success, QStringLiteral("擦除用户参数"));
        break;
    case 0x12:
        emit operationCompleted(success, QStringLiteral("擦除标定参数"));
        break;
    case 0x19:
        // The status is not consulted here: the signal depends on whether a version text can be
        // decoded, and nothing is emitted otherwise.
        if (const auto version = versionText(data))
            emit versionReceived(*version);
        break;
    case 0x21:
        handleTorqueLimitReply(success, data);
        break;
    case 0x22:
        handleSpeedAccelReply(success, data);
        break;
    case 0x24:
        handleControlModeReply(success);
        break;
    case 0x25:
        emit limitsSaved(success);
        break;
    case 0x26:
        emit torqueLimitSaved(success);
        break;
    case 0x48:
        emit motorEnabled(success);
        break;
    case 0x49:
        emit motorDisabled(success);
        break;
    case 0x58:
        if (const auto pole = byte2(data)) {
            log(prefix(devId) + QStringLiteral("极对数: %1").arg(*pole));
            emit polePairsReceived(*pole);
        }
        break;
    case 0x59:
    case 0x5A:
    case 0x5C:
    case 0x5D:
        handleScaledReply(func, data);
        break;
    case 0xB0:
        // The query flag takes precedence: while it is set, a 0xB0 reply is read as gains and the
        // write flag is left untouched.
        if (currentPidQueryPending)
            handleCurrentPidReply(data);
        else
            handlePidWriteReply(success);
        break;
    case 0xB8:
    case 0xC0:
    case 0xC8:
        handlePidWriteReply(success);
        break;
    case 0xB1:
    case 0xBB:
    case 0xCB:
    case 0xC3:
        handlePidSaveReply(func, success);
        break;
    case 0xBE:
        handleMaxVelocityReply(success, data);
        break;
    default:
        log(prefix(devId) + QStringLiteral("未知功能码: 0x%1").arg(hex2(func)));
        break;
    }
}

void MotorController::handleTorqueLimitReply(bool success, const QByteArray &data) {
    const std::optional<Pair16> decoded = lePair(data);
    // A reply that cannot be decoded still emits its signals, with both limits zero; only the log
    // line is left out.
    const Pair16 limits = decoded.value_or(Pair16{});
    if (decoded)
        log(prefix(devId) +
            QStringLiteral("力矩限幅(12位): vs=%1 clvs=%2").arg(limits.first).arg(limits.second));
    emit torqueLimit12bitReceived(limits.first, limits.second);
    if (torqueLimitSetPending) {
        // Cleared before the signal, so that a slot which starts another write keeps the flag that
        // write raises.
        torqueLimitSetPending = false;
        emit torqueLimit12bitSet(success, limits.first, limits.second);
    }
}

void MotorController::handleSpeedAccelReply(bool success, const QByteArray &data) {
    const std::optional<Pair16> units = lePair(data);
    // Missing values become 0.0 and are still emitted, so a listener cannot tell them from real
    // zero limits.
    const float vel = units ? limitFromUnits(units->first) : 0.0f;
    const float acc = units ? limitFromUnits(units->second) : 0.0f;
    if (units)
        log(prefix(devId) + QStringLiteral("速度/加速度限幅: %1 rad/s / %2 rad/s2 (编码 vel_lmt=%3 "
                                           "acc_lmt=%4)")
                                .arg(vel)
                                .arg(acc)
                                .arg(units->first)
                                .arg(units->second));
    emit speedAccelLimitReceived(vel, acc);
    // A write's reply thus raises three signals, a query's reply only the first.
    if (speedAccelSetPending) {
        speedAccelSetPending = false;
        emit speedAccelLimitSet(success, vel, acc);
        emit limitsSet(success);
    }
}

void MotorController::handleControlModeReply(bool success) {
    if (success) {
        MotorStatusData *model = MotorStatusData::instance();
        log(QStringLiteral("[DEBUG] parseResponse: 更新 controlMode: %1 -> %2")
                .arg(model->controlMode)
                .arg(pendingControlMode));
        // Stored before dataChanged is emitted, so that listeners read the new mode.
        model->controlMode = pendingControlMode;
        emit model->dataChanged();
        log(QStringLiteral("电机成功切换到%1模式")
                .arg(CanProtocol::controlModeReplyText(pendingControlMode)));
    } else {
        log(QStringLiteral("[DEBUG] parseResponse: 控制模式设置失败"));
    }
    emit controlModeSet(success);
}

void MotorController::handleScaledReply(uint8_t func, const QByteArray &data) {
    struct Row {
        uint8_t func;
        float divisor;
        const char *text;
        void (MotorController::*signal)(float);
    };
    // Holds the divisor, log text and signal of each function code. A new code needs a case in
    // handleReply as well as a row here, or its reply never arrives.
    static const Row rows[] = {
        {0x59, 10000.0f, "减速比: %1", &MotorController::gearRatioReceived},
        {0x5A, 10000.0f, "电感 Ls: %1 mH", &MotorController::inductanceReceived},
        {0x5C, 1000000.0f, "kt 值: %1", &MotorController::ktReceived},
        {0x5D, 10000.0f, "电阻 Rs: %1 ohm", &MotorController::resistanceReceived},
    };
    for (const Row &row : rows) {
        if (row.func != func)
            continue;
        if (const auto value = scaledBe32(data, row.divisor)) {
            log(prefix(devId) + QString::fromUtf8(row.text).arg(*value));
            // `emit` expands to nothing, so this is an ordinary call through the member pointer. A
            // value that cannot be decoded emits no signal.
            emit(this->*row.signal)(*value);
        }
        return;
    }
}

void MotorController::handleCurrentPidReply(const QByteArray &data) {
    // Cleared even if decoding fails, so the next 0xB0 reply counts as a write acknowledgement
    // again.
    currentPidQueryPending = false;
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

void MotorController::handlePidWriteReply(bool success) {
    // A reply nobody is waiting for is dropped without a signal; the flag also limits one request
    // to one report.
    if (!pidSetPending)
        return;
    pidSetPending = false;
    emit pidParamsSet(success);
}

void MotorController::handlePidSaveReply(uint8_t func, bool success) {
    if (!pidSavePending)
        return;
    pidSavePending = false;
    // handleReply passes only the four codes in the table, so the search succeeds and the loop is
    // 0 to 3.
    const int loop = int(std::find(std::begin(kPidSaveCodes), std::end(kPidSaveCodes), func) -
                         std::begin(kPidSaveCodes));
    log(prefix(devId) +
        QStringLiteral("PID保存到Flash回包: loop=%1 success=%2").arg(loop).arg(success ? 1 : 0));
    emit pidSaved(success, loop);
}

void MotorController::handleMaxVelocityReply(bool success, const QByteArray &data) {
    const std::optional<float> value = scaledBe32(data, 10000.0f);
    if (value)
        log(prefix(devId) + QStringLiteral("最大转速限幅: %1 rad/s").arg(*value));
    // One reply emits one of the two signals, never both; an undecodable value is given as 0.0 in
    // either case.
    if (maxVelocitySetPending) {
        maxVelocitySetPending = false;
        emit maxVelocitySet(success, value.value_or(0.0f));
    } else {
        emit maxVelocityReceived(value.value_or(0.0f));
    }
}
