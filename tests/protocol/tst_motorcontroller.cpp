// MotorController commands and reply parser on the real CanManager and the
// stand-in adapter: what reaches the motor node, the debug lines, and the
// signals in the order they are emitted.
#include "debugcapture.h"
#include "motorrig.h"
#include "motorstatusdata.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <utility>

using CanProtocol::ControlMode;
using Action = std::function<void(MotorController &)>;

namespace {

// A command of the controller with what it must cause: the identifier and payload that reach the
// motor node, and the debug line. The texts are UTF-8 literals; commands() decodes the line when
// it compares.
struct CommandCase {
    const char *name;
    Action issue;
    uint canId;
    const char *bytes;
    const char *line;
};

// devId 1 throughout, except where the action changes it first.
const QList<CommandCase> &commandCases() {
    // A motor takes commands on 0x380 plus its identifier, so 1 gives 0x381; the S-curve form goes
    // out on 0x781 instead. Gains are scaled to words: Kd 0.2 * 1024 = 204.8 is sent as 205 =
    // 0x00CD, and Ki 0.1 * 4 = 0.4 as 0. Speed and acceleration are held within 16 bits, so -5
    // rad/s is sent as 0 and 1000 rad/s2 as 65535. The maximum velocity is in ten-thousandths: 10
    // rad/s is 100000 = 0x000186A0.
    static const QList<CommandCase> cases{
        {"enable", [](MotorController &m) { m.enableMotor(); }, 0x381, "01 48 00 00 00 00 00 00",
         "[Motor01] 发送电机使能命令"},
        {"enable devId 0x2a",
         [](MotorController &m) {
             // The identifier is read when the command is issued, so the frame moves to 0x380 +
             // 0x2A = 0x3AA and the log prefix, in hexadecimal, to 2a.
             m.devId = 0x2A;
             m.enableMotor();
         },
         0x3AA, "01 48 00 00 00 00 00 00", "[Motor2a] 发送电机使能命令"},
        {"disable", [](MotorController &m) { m.disableMotor(); }, 0x381, "01 49 00 00 00 00 00 00",
         "[Motor01] 发送电机失能命令"},
        {"version", [](MotorController &m) { m.queryVersion(); }, 0x381, "00 19 00 00 00 00 00 00",
         "[Motor01] 发送读取版本号命令"},
        {"mode MIT", [](MotorController &m) { m.setControlMode(CanProtocol::Mit); }, 0x381,
         "01 24 04 00 00 00 00 00", "[Motor01] 发送切换到MIT模式模式命令"},
        {"mode 7", [](MotorController &m) { m.setControlMode(ControlMode(7)); }, 0x381,
         "01 24 07 00 00 00 00 00", "[Motor01] 发送切换到未知模式命令"},
        {"current PID", [](MotorController &m) { m.setCurrentPID(2.5f, 1.25f, 0.5f); }, 0x381,
         "01 B0 00 28 00 05 02 00", "[Motor01] 设置电流环PID: Kp=2.5 Ki=1.25 Kd=0.5"},
        {"current PID truncates", [](MotorController &m) { m.setCurrentPID(1.0f, 0.1f, 0.0f); },
         0x381, "01 B0 00 10 00 00 00 00", "[Motor01] 设置电流环PID: Kp=1 Ki=0.1 Kd=0"},
        {"query current PID", [](MotorController &m) { m.queryCurrentPID(); }, 0x381,
         "00 B0 00 00 00 00 00 00", "[Motor01] 查询电流环PID"},
        {"save PID 0", [](MotorController &m) { m.savePIDToFlash(ControlLoop::Current); }, 0x381,
         "01 B1 00 00 00 00 00 00", "[Motor01] 保存PID到Flash: loop=0 func=0xb1"},
        {"save PID 1", [](MotorController &m) { m.savePIDToFlash(ControlLoop::Speed); }, 0x381,
         "01 BB 00 00 00 00 00 00", "[Motor01] 保存PID到Flash: loop=1 func=0xbb"},
        {"save PID 2", [](MotorController &m) { m.savePIDToFlash(ControlLoop::SinglePosition); },
         0x381, "01 CB 00 00 00 00 00 00", "[Motor01] 保存PID到Flash: loop=2 func=0xcb"},
        {"save PID 3", [](MotorController &m) { m.savePIDToFlash(ControlLoop::TriplePosition); },
         0x381, "01 C3 00 00 00 00 00 00", "[Motor01] 保存PID到Flash: loop=3 func=0xc3"},
        {"velocity PID", [](MotorController &m) { m.setVelocityPID(10.0f, 0.5f, 0.2f); }, 0x381,
         "01 B8 00 A0 00 02 00 CD", "[Motor01] 设置速度环PID: Kp=10 Ki=0.5 Kd=0.2"},
        {"position PID", [](MotorController &m) { m.setPositionPID(100.0f, 2.0f, 0.5f); }, 0x381,
         "01 C0 06 40 00 08 02 00", "[Motor01] 设置位置环PID: Kp=100 Ki=2 Kd=0.5"},
        {"single position PID",
         [](MotorController &m) { m.setPositionSinglePID(50.0f, 1.0f, 0.3f); }, 0x381,
         "01 C8 03 20 00 04 01 33", "[Motor01] 设置单位置环PID: Kp=50 Ki=1 Kd=0.3"},
        {"MIT PID", [](MotorController &m) { m.setMitPID(20.0f, 0.4f); }, 0x381,
         "01 C8 01 40 00 00 01 9A", "[Motor01] 设置MIT模式PID: Kp=20 Kd=0.4"},
        {"torque limit", [](MotorController &m) { m.setTorqueLimit12bit(291, 4095); }, 0x381,
         "01 21 23 01 FF 0F 00 00", "[Motor01] 设置力矩限幅(12位): vs=291 clvs=4095"},
        {"query torque limit", [](MotorController &m) { m.queryTorqueLimit12bit(); }, 0x381,
         "00 21 00 00 00 00 00 00", "[Motor01] 查询力矩限幅(12位)"},
        {"query speed/accel", [](MotorController &m) { m.querySpeedAccelLimit(); }, 0x381,
         "00 22 00 00 00 00 00 00", "[Motor01] 查询速度/加速度限幅"},
        {"save torque limit", [](MotorController &m) { m.saveTorqueLimit(); }, 0x381,
         "01 26 00 00 00 00 00 00", "[Motor01] 保存力矩限幅参数(0x26)"},
        {"save limits", [](MotorController &m) { m.saveLimits(); }, 0x381,
         "01 25 00 00 00 00 00 00", "[Motor01] 保存限幅参数"},
        {"firmware status", [](MotorController &m) { m.queryFirmwareStatus(); }, 0x381,
         "00 01 00 00 00 00 00 00", "[Motor01] 读取固件状态"},
        {"devid register", [](MotorController &m) { m.accessDevIdRegister(); }, 0x381,
         "01 10 00 00 00 00 00 00", "[Motor01] 操作DevId寄存器"},
        {"erase user", [](MotorController &m) { m.eraseUserParams(); }, 0x381,
         "01 11 00 00 00 00 00 00", "[Motor01] 擦除用户参数"},
        {"erase calibration", [](MotorController &m) { m.eraseCalibParams(); }, 0x381,
         "01 12 00 00 00 00 00 00", "[Motor01] 擦除标定参数"},
        {"new device id", [](MotorController &m) { m.setNewDeviceId(5); }, 0x381,
         "01 10 05 00 00 00 00 00", "[Motor01] 设置新设备ID: 5"},
        {"speed/accel", [](MotorController &m) { m.setSpeedAccelLimit(10.0f, 100.0f, false); },
         0x381, "22 22 2F 03 D5 1F 00 00",
         "[Motor01] 设置速度/加速度限幅: 10 rad/s / 100 rad/s2 (vel_lmt=815 acc_lmt=8149) S曲线=0"},
        {"speed/accel S-curve",
         [](MotorController &m) { m.setSpeedAccelLimit(10.0f, 100.0f, true); }, 0x781,
         "02 22 2F 03 D5 1F 00 00",
         "[Motor01] 设置速度/加速度限幅: 10 rad/s / 100 rad/s2 (vel_lmt=815 acc_lmt=8149) S曲线=1"},
        {"speed/accel out of range",
         [](MotorController &m) { m.setSpeedAccelLimit(-5.0f, 1000.0f, false); }, 0x381,
         "22 22 00 00 FF FF 00 00",
         "[Motor01] 设置速度/加速度限幅: -5 rad/s / 1000 rad/s2 (vel_lmt=0 acc_lmt=65535) S曲线=0"},
        {"pole pairs", [](MotorController &m) { m.queryPolePairs(); }, 0x381,
         "01 58 00 00 00 00 00 00", "[Motor01] 查询极对数 (0x58)"},
        {"gear ratio", [](MotorController &m) { m.queryGearRatio(); }, 0x381,
         "01 59 00 00 00 00 00 00", "[Motor01] 查询减速比 (0x59)"},
        {"inductance", [](MotorController &m) { m.queryInductance(); }, 0x381,
         "01 5A 00 00 00 00 00 00", "[Motor01] 查询电感 Ls (0x5A)"},
        {"kt", [](MotorController &m) { m.queryKt(); }, 0x381, "01 5C 00 00 00 00 00 00",
         "[Motor01] 查询 kt 值 (0x5C)"},
        {"resistance", [](MotorController &m) { m.queryResistance(); }, 0x381,
         "01 5D 00 00 00 00 00 00", "[Motor01] 查询电阻 Rs (0x5D)"},
        {"max velocity", [](MotorController &m) { m.setMaxVelocity(10.0f); }, 0x381,
         "01 BE 00 01 86 A0 00 00", "[Motor01] 设置最大转速限幅: 10 rad/s (vmax_int=100000)"},
        {"query max velocity", [](MotorController &m) { m.queryMaxVelocity(); }, 0x381,
         "00 BE 00 00 00 00 00 00", "[Motor01] 查询最大转速限幅 (0xBE)"},
    };
    return cases;
}

// Every result signal of the controller (and the model's dataChanged) as one
// text per emission, in emission order.
struct SignalRecorder {
    // One list for the whole set of signals, so that the order between different signals can be
    // compared; one spy per signal would lose it.
    QStringList events;

    // The fold over the comma operator appends the arguments from left to right, and the overloads
    // of format() choose the text by type. A signal with no argument yields an empty string
    // between the brackets.
    template <typename... Args> static QString text(Args... args) {
        QStringList parts;
        (parts.append(format(args)), ...);
        return parts.join(QLatin1Char(','));
    }
    static QString format(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    // QString::number() keeps six significant digits, which is why the tables expect 10.0016 and
    // 100.003 for limits that have more digits.
    static QString format(float v) { return QString::number(v); }
    static QString format(int v) { return QString::number(v); }
    static QString format(uint8_t v) { return QString::number(v); }
    static QString format(ushort v) { return QString::number(v); }
    static QString format(const QString &v) { return v; }

    // Args is deduced from the signal pointer, so the slot gets the exact types of the signal and
    // the matching format() overload. Sender and context are the same object in the same thread,
    // so the slot runs inside the emission and the event is in the list when parseResponse()
    // returns. The slot holds this, which ties a recorder to its address: build it in place and do
    // not copy it.
    template <typename... Args>
    void watch(MotorController *m, void (MotorController::*signal)(Args...), const char *name) {
        QObject::connect(m, signal, m, [this, name](Args... args) {
            events.append(QStringLiteral("%1(%2)").arg(name, text(args...)));
        });
    }

    explicit SignalRecorder(MotorController *m) {
        watch(m, &MotorController::motorEnabled, "motorEnabled");
        watch(m, &MotorController::motorDisabled, "motorDisabled");
        watch(m, &MotorController::versionReceived, "versionReceived");
        watch(m, &MotorController::controlModeSet, "controlModeSet");
        watch(m, &MotorController::pidParamsSet, "pidParamsSet");
        watch(m, &MotorController::limitsSet, "limitsSet");
        watch(m, &MotorController::limitsSaved, "limitsSaved");
        watch(m, &MotorController::firmwareStatusReceived, "firmwareStatusReceived");
        watch(m, &MotorController::operationCompleted, "operationCompleted");
        watch(m, &MotorController::deviceIdChanged, "deviceIdChanged");
        watch(m, &MotorController::polePairsReceived, "polePairsReceived");
        watch(m, &MotorController::gearRatioReceived, "gearRatioReceived");
        watch(m, &MotorController::inductanceReceived, "inductanceReceived");
        watch(m, &MotorController::ktReceived, "ktReceived");
        watch(m, &MotorController::resistanceReceived, "resistanceReceived");
        watch(m, &MotorController::maxVelocitySet, "maxVelocitySet");
        watch(m, &MotorController::maxVelocityReceived, "maxVelocityReceived");
        watch(m, &MotorController::torqueLimit12bitSet, "torqueLimit12bitSet");
        watch(m, &MotorController::torqueLimit12bitReceived, "torqueLimit12bitReceived");
        watch(m, &MotorController::speedAccelLimitSet, "speedAccelLimitSet");
        watch(m, &MotorController::speedAccelLimitReceived, "speedAccelLimitReceived");
        watch(m, &MotorController::currentPIDReceived, "currentPIDReceived");
        watch(m, &MotorController::pidSaved, "pidSaved");
        watch(m, &MotorController::torqueLimitSaved, "torqueLimitSaved");
        // The model is one shared object that outlives the controllers. With m as context the
        // connection ends with the controller and does not pile up from test to test.
        QObject::connect(MotorStatusData::instance(), &MotorStatusData::dataChanged, m,
                         [this] { events.append(QStringLiteral("dataChanged()")); });
    }
};

// A reply handed straight to parseResponse() after some setup, with the signals, the debug lines
// and the queue movement it must cause. An empty events list is an expectation too: the reply must
// stay silent.
struct ReplyCase {
    const char *name;
    Action setup; // commands issued before the reply
    uint canId;
    const char *reply;
    QStringList events;
    QStringList lines; // after the receipt line, which is checked for every reply
    bool advances;     // the reply releases the next queued frame
};

// Cases with this setup show what a reply does without a request of its kind: a maximum velocity
// is reported as read, while the answer to a PID save gives no signal.
const Action none = [](MotorController &) {};

const QList<ReplyCase> &replyCases() {
    const bool advances = true;
    const bool stays = false;
    // The speed limit is low byte first, 2F 03 being 815; the four-byte values are high byte
    // first. 00 01 86 A0 is 100000, divided by 10000 for the gear ratio and the maximum velocity,
    // while kt is divided by 1000000, so 00 0F 42 40 gives 1. 02 21 23 01 is too short for its two
    // limits, so the write stays awaited and the queue does not move, whereas the refusal 03 21 is
    // complete in two bytes and settles it.
    static const QList<ReplyCase> cases{
        {"enable ok", none, 0x781, "02 48", {"motorEnabled(true)"}, {}, advances},
        {"enable failed", none, 0x781, "03 48", {"motorEnabled(false)"}, {}, advances},
        {"disable, unknown status", none, 0x781, "7E 49", {"motorDisabled(false)"}, {}, advances},
        {"version",
         none,
         0x781,
         "02 19 01 02 00 0F 00 00",
         {"versionReceived(V1.2.0.15)"},
         {},
         advances},
        // Cut short of their value: bad replies, no release, no value.
        {"version too short", none, 0x781, "02 19 01 02 00 0F", {}, {}, stays},
        {"speed/accel read",
         none,
         0x781,
         "02 22 2F 03 D5 1F",
         {"speedAccelLimitReceived(10.0016,100.003)"},
         {"[Motor01] 速度/加速度限幅: 10.0016 rad/s / 100.003 rad/s2 (编码 vel_lmt=815 "
          "acc_lmt=8149)"},
         advances},
        {"speed/accel write acknowledged",
         [](MotorController &m) { m.setSpeedAccelLimit(10.0f, 100.0f, false); },
         0x781,
         "02 22 2F 03 D5 1F",
         {"speedAccelLimitReceived(10.0016,100.003)", "speedAccelLimitSet(true,10.0016,100.003)",
          "limitsSet(true)"},
         {"[Motor01] 速度/加速度限幅: 10.0016 rad/s / 100.003 rad/s2 (编码 vel_lmt=815 "
          "acc_lmt=8149)"},
         advances},
        {"speed/accel write failed",
         [](MotorController &m) { m.setSpeedAccelLimit(10.0f, 100.0f, true); },
         0x781,
         "03 22 2F 03 D5 1F",
         {"speedAccelLimitSet(false,0,0)", "limitsSet(false)"},
         {},
         advances},
        {"torque limit 2 bytes: no value shown", none, 0x781, "02 21", {}, {}, stays},
        {"torque limit write answered without the limits: still awaited",
         [](MotorController &m) { m.setTorqueLimit12bit(291, 4095); },
         0x781,
         "02 21 23 01",
         {},
         {},
         stays},
        {"torque limit refused in 2 bytes",
         [](MotorController &m) { m.setTorqueLimit12bit(291, 4095); },
         0x781,
         "03 21",
         {"torqueLimit12bitSet(false,0,0)"},
         {},
         advances},
        {"speed/accel read refused", none, 0x781, "03 22 2F 03 D5 1F", {}, {}, advances},
        {"max velocity write answered without the value: still awaited",
         [](MotorController &m) { m.setMaxVelocity(10.0f); },
         0x781,
         "02 BE 00 01",
         {},
         {},
         stays},
        {"torque limit write acknowledged",
         [](MotorController &m) { m.setTorqueLimit12bit(291, 4095); },
         0x781,
         "02 21 23 01 FF 0F",
         {"torqueLimit12bitReceived(291,4095)", "torqueLimit12bitSet(true,291,4095)"},
         {"[Motor01] 力矩限幅(12位): vs=291 clvs=4095"},
         advances},
        {"current PID query",
         [](MotorController &m) { m.queryCurrentPID(); },
         0x781,
         "02 B0 00 28 00 05 02 00",
         {"currentPIDReceived(2.5,1.25,0.5)"},
         {"[Motor01] 电流环PID查询: Kp=2.5 Ki=1.25 Kd=0.5"},
         advances},
        {"current PID query short",
         [](MotorController &m) { m.queryCurrentPID(); },
         0x781,
         "02 B0 00 28 00 05",
         {},
         {"[Motor01] 电流环PID查询回包解析失败"},
         advances},
        {"current PID write acknowledged",
         [](MotorController &m) { m.setCurrentPID(2.5f, 1.25f, 0.5f); },
         0x781,
         "02 B0 00 28 00 05 02 00",
         {"pidParamsSet(true)"},
         {},
         advances},
        {"current PID unasked", none, 0x781, "02 B0 00 28 00 05 02 00", {}, {}, advances},
        {"velocity PID failed",
         [](MotorController &m) { m.setVelocityPID(1, 2, 3); },
         0x781,
         "03 B8",
         {"pidParamsSet(false)"},
         {},
         advances},
        {"transaction reply acknowledges write",
         [](MotorController &m) { m.setPositionSinglePID(1, 2, 3); },
         0x781,
         "02 C0 00 01",
         {"pidParamsSet(true)"},
         {},
         advances},
        {"save loop 2",
         [](MotorController &m) { m.savePIDToFlash(ControlLoop::SinglePosition); },
         0x781,
         "02 CB",
         {"pidSaved(true,2)"},
         {"[Motor01] PID保存到Flash回包: loop=2 success=1"},
         advances},
        {"save loop 3",
         [](MotorController &m) { m.savePIDToFlash(ControlLoop::TriplePosition); },
         0x781,
         "02 C3",
         {"pidSaved(true,3)"},
         {"[Motor01] PID保存到Flash回包: loop=3 success=1"},
         advances},
        {"save loop 0 failed",
         [](MotorController &m) { m.savePIDToFlash(ControlLoop::Current); },
         0x781,
         "03 B1",
         {"pidSaved(false,0)"},
         {"[Motor01] PID保存到Flash回包: loop=0 success=0"},
         advances},
        {"save unasked", none, 0x781, "02 BB", {}, {}, advances},
        {"max velocity read",
         none,
         0x781,
         "02 BE 00 01 86 A0",
         {"maxVelocityReceived(10)"},
         {"[Motor01] 最大转速限幅: 10 rad/s"},
         advances},
        {"max velocity written",
         [](MotorController &m) { m.setMaxVelocity(10.0f); },
         0x781,
         "02 BE 00 01 86 A0",
         {"maxVelocitySet(true,10)"},
         {"[Motor01] 最大转速限幅: 10 rad/s"},
         advances},
        {"max velocity read after unanswered write",
         [](MotorController &m) {
             // Both commands use function code 0xBE, so their replies look alike. The later query
             // takes back the expectation set by the write, and the reply is reported as a value
             // read, not as a write confirmed.
             m.setMaxVelocity(10.0f);
             m.queryMaxVelocity();
         },
         0x781,
         "02 BE 00 01 86 A0",
         {"maxVelocityReceived(10)"},
         {"[Motor01] 最大转速限幅: 10 rad/s"},
         advances},
        {"max velocity failed: no value shown", none, 0x781, "03 BE", {}, {}, advances},
        {"control mode",
         [](MotorController &m) { m.setControlMode(CanProtocol::PositionSingleLoop); },
         0x781,
         "02 24",
         {"dataChanged()", "controlModeSet(true)"},
         {"[DEBUG] parseResponse: 更新 controlMode: 2 -> 2", "电机成功切换到单位置环模式"},
         advances},
        {"control mode unknown",
         [](MotorController &m) { m.setControlMode(ControlMode(9)); },
         0x781,
         "02 24",
         {"dataChanged()", "controlModeSet(true)"},
         {"[DEBUG] parseResponse: 更新 controlMode: 9 -> 9", "电机成功切换到未知模式模式"},
         advances},
        {"control mode failed",
         [](MotorController &m) { m.setControlMode(CanProtocol::Mit); },
         0x781,
         "03 24",
         {"controlModeSet(false)"},
         {"[DEBUG] parseResponse: 控制模式设置失败"},
         advances},
        {"firmware status",
         none,
         0x781,
         "02 01 07",
         {"firmwareStatusReceived(7)", "operationCompleted(true,读取固件状态)"},
         {},
         advances},
        {"firmware status 2 bytes: no identifier shown",
         none,
         0x781,
         "02 01",
         {"operationCompleted(true,读取固件状态)"},
         {},
         advances},
        {"firmware status failed",
         none,
         0x781,
         "03 01 07",
         {"operationCompleted(false,读取固件状态)"},
         {},
         advances},
        {"erase user",
         none,
         0x781,
         "02 11",
         {"operationCompleted(true,擦除用户参数)"},
         {},
         advances},
        {"erase calibration failed",
         none,
         0x781,
         "03 12",
         {"operationCompleted(false,擦除标定参数)"},
         {},
         advances},
        {"limits saved", none, 0x781, "02 25", {"limitsSaved(true)"}, {}, advances},
        {"torque limit saved", none, 0x781, "03 26", {"torqueLimitSaved(false)"}, {}, advances},
        {"pole pairs",
         none,
         0x781,
         "02 58 0E",
         {"polePairsReceived(14)"},
         {"[Motor01] 极对数: 14"},
         advances},
        {"pole pairs short", none, 0x781, "02 58", {}, {}, stays},
        {"gear ratio",
         none,
         0x781,
         "02 59 00 01 86 A0",
         {"gearRatioReceived(10)"},
         {"[Motor01] 减速比: 10"},
         advances},
        {"inductance",
         none,
         0x781,
         "02 5A 00 00 30 39",
         {"inductanceReceived(1.2345)"},
         {"[Motor01] 电感 Ls: 1.2345 mH"},
         advances},
        {"kt",
         none,
         0x781,
         "02 5C 00 0F 42 40 00 00",
         {"ktReceived(1)"},
         {"[Motor01] kt 值: 1"},
         advances},
        {"resistance",
         none,
         0x781,
         "02 5D 00 00 27 10",
         {"resistanceReceived(1)"},
         {"[Motor01] 电阻 Rs: 1 ohm"},
         advances},
        {"resistance failed", none, 0x781, "03 5D 00 00 27 10", {}, {}, advances},
        {"unknown function", none, 0x781, "02 77", {}, {"[Motor01] 未知功能码: 0x77"}, advances},
        // No function code: it answers no command, so the queue waits on.
        {"too short", none, 0x781, "02", {}, {"[Motor01] 未知功能码: 0x00"}, stays},
        {"empty", none, 0x781, "", {}, {"[Motor01] 未知功能码: 0x00"}, stays},
        {"other motor", none, 0x782, "02 48", {}, {"[Motor02] 收到未知设备ID响应，忽略"}, stays},
        {"identifier change confirmed",
         [](MotorController &m) { m.setNewDeviceId(5); },
         0x785,
         "02 10",
         {"deviceIdChanged(1,5)", "operationCompleted(true,设置设备ID)"},
         {"[Motor] 设备ID已更新: 0x01 -> 0x05"},
         stays},
        {"identifier change refused",
         [](MotorController &m) { m.setNewDeviceId(5); },
         0x785,
         "03 10",
         {"operationCompleted(false,设置设备ID)"},
         {},
         stays},
        {"scan answer of another motor",
         none,
         0x785,
         "02 10 05 5A 00 00 00 00",
         {},
         {"[Motor05] 收到未知设备ID响应，忽略"},
         stays},
        {"another motor during a change",
         [](MotorController &m) { m.setNewDeviceId(5); },
         0x786,
         "02 10 06 5A 00 00 00 00",
         {},
         {"[Motor06] 收到未知设备ID响应，忽略"},
         stays},
        {"scan answer of the selected motor",
         none,
         0x781,
         "02 10 01 5A 00 00 00 00",
         {"operationCompleted(true,设置设备ID)"},
         {},
         advances},
    };
    return cases;
}

// Builds the receipt line from the reply itself, so the table need not repeat it. For 0x785 and 02
// 10 it gives Motor05, CAN_ID=0x785, Func=0x10 and the text for success.
QString receiptLine(uint canId, const QByteArray &reply) {
    static const QStringList status{"数据长度错误", "成功", "失败", "未知响应"};
    // The length is tested first: a lone 02 has no function code and counts as a length error, not
    // as success, and at(0) must not be reached for an empty reply. A first byte other than 02 and
    // 03 is an unknown answer.
    const int which = reply.size() < 2 ? 0 : reply.at(0) == 0x02 ? 1 : reply.at(0) == 0x03 ? 2 : 3;
    // The low seven bits are the motor's number. The cast to uchar keeps codes such as 0xB0 from
    // turning negative where char is signed.
    return QStringLiteral("[Motor%1] 收到响应: CAN_ID=0x%2, Func=0x%3, %4")
        .arg(canId & 0x7F, 2, 16, QLatin1Char('0'))
        .arg(canId, 3, 16, QLatin1Char('0'))
        .arg(reply.size() < 2 ? 0 : uchar(reply.at(1)), 2, 16, QLatin1Char('0'))
        .arg(status.at(which));
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// queue or pending flag of a controller carries over to the next row. The slots whose names end in
// _data fill the table for the slot of the same name.
class TestMotorController : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void commandsWithoutFrame();
    void saveLoops();
    void withoutCanManager();
    void controlModeSetBeforeReply();

    void replies_data();
    void replies();
    void receiptLines();
    void nonReplyIdentifiersSilent();
    void pendingFlagsClearedByFirstReply();
    void identifierChangeWaitsForPendingMotor();
    void replyHandledDuringFailedWrite();
    void refusedWriteAwaitsNoReply_data();
    void refusedWriteAwaitsNoReply();
    void refusedWriteKeepsALaterFramesFlag();

private:
    std::unique_ptr<MotorRig> rig;
};

void TestMotorController::init() {
    // The model is shared by the whole process, so a mode set by an earlier test would still be
    // there. withoutCanManager() depends on starting from 0.
    MotorStatusData::instance()->controlMode = 0;
    rig = std::make_unique<MotorRig>();
}

void TestMotorController::cleanup() {
    // Destroys the controller now, and with it the connections that tests made with it as context,
    // whose slots refer to locals of the finished test.
    rig.reset();
}

void TestMotorController::commands_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < commandCases().size(); ++i)
        QTest::newRow(commandCases().at(i).name) << i;
}

void TestMotorController::commands() {
    QFETCH(int, index);
    const CommandCase &c = commandCases().at(index);
    DebugCapture capture;
    c.issue(rig->controller);
    QCOMPARE(capture.lines, QStringList{QString::fromUtf8(c.line)});

    vbus::Frame frame;
    QVERIFY(rig->nextFrame(frame));
    QCOMPARE(frame.id, c.canId);
    QCOMPARE(frame.type, 0); // standard frame
    QCOMPARE(TestBus::payload(frame), hexBytes(c.bytes));
}

void TestMotorController::commandsWithoutFrame() {
    MotorController &m = rig->controller;
    DebugCapture capture;
    // The three reference setters write a log line and send nothing. The numbers are logged with
    // six significant digits, 6.2831855 as 6.28319.
    m.setRefCurrent(1.5f);
    m.setRefVelocity(-3.25f);
    m.setRefPosition(6.2831855f);
    // The loops are numbered 0 to 3. A number outside that range must neither log nor send, as
    // there is no save code for it.
    m.savePIDToFlash(ControlLoop(4)); // numbers cast to a loop
    m.savePIDToFlash(ControlLoop(-1));
    QCOMPARE(capture.lines,
             (QStringList{"[Motor01] 设置参考电流: 1.5 A", "[Motor01] 设置参考速度: -3.25 rad/s",
                          "[Motor01] 设置参考位置: 6.28319 rad"}));
    QVERIFY(m.queuedFrames().isEmpty());
    QVERIFY(rig->quietFor(50));
}

// The save index of the PID page and of the save replies, and back.
void TestMotorController::saveLoops() {
    QVERIFY(controlLoopAt(0) == ControlLoop::Current);
    QVERIFY(controlLoopAt(3) == ControlLoop::TriplePosition);
    QVERIFY(!controlLoopAt(4) && !controlLoopAt(-1));
    // The save codes do not rise with the loop: index 2 is 0xCB and index 3 is 0xC3. The two are
    // easily swapped, so the mapping is spelled out here.
    QVERIFY(MotorController::pidSaveLoop(0xB1) == ControlLoop::Current);
    QVERIFY(MotorController::pidSaveLoop(0xBB) == ControlLoop::Speed);
    QVERIFY(MotorController::pidSaveLoop(0xCB) == ControlLoop::SinglePosition);
    QVERIFY(MotorController::pidSaveLoop(0xC3) == ControlLoop::TriplePosition);
    // 0xC8 writes a PID set and is no save, although it lies between two save codes.
    QVERIFY(!MotorController::pidSaveLoop(0xC8) && !MotorController::pidSaveLoop(0x00));
}

void TestMotorController::withoutCanManager() {
    // With a null manager the commands return without logging, queuing or touching the model,
    // which is checked by running the full command table. Replies are still parsed.
    MotorController orphan(nullptr);
    SignalRecorder recorder(&orphan);
    DebugCapture capture;
    for (const CommandCase &c : commandCases())
        c.issue(orphan);
    // One entry of the table sets devId to 0x2A and the entries after it leave it there. Without
    // this line the reply from 0x781 further down would come from an unselected motor and be
    // ignored.
    orphan.devId = 1;
    orphan.setRefCurrent(1.5f);
    orphan.setRefVelocity(1.5f);
    orphan.setRefPosition(1.5f);
    QVERIFY(capture.lines.isEmpty());
    QVERIFY(orphan.queuedFrames().isEmpty());
    QVERIFY(!orphan.isSending());
    // setControlMode() stores the mode in the model when it sends; with nothing sent the model
    // must keep its 0.
    QCOMPARE(MotorStatusData::instance()->controlMode, 0);

    // Nothing pending either: a reply finds no write to acknowledge.
    orphan.parseResponse(0x781, hexBytes("02 BE 00 01 86 A0"));
    // 0x785 is motor 5. The table did ask for identifier 5, but without a manager the request is
    // not remembered, so this confirmation changes nothing.
    orphan.parseResponse(0x785, hexBytes("02 10"));
    QCOMPARE(recorder.events, QStringList{"maxVelocityReceived(10)"});
    QCOMPARE(orphan.devId, 1);
}

void TestMotorController::controlModeSetBeforeReply() {
    // The model takes the requested mode, 4 for MIT, at the time of sending. The reply carries no
    // mode of its own, so parseResponse() has to find it there.
    rig->controller.setControlMode(CanProtocol::Mit);
    QCOMPARE(MotorStatusData::instance()->controlMode, 4);
}

void TestMotorController::replies_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < replyCases().size(); ++i)
        QTest::newRow(replyCases().at(i).name) << i;
}

void TestMotorController::replies() {
    QFETCH(int, index);
    const ReplyCase &c = replyCases().at(index);
    MotorController &m = rig->controller;
    // Setup runs ahead of the recorder and the capture, so its own log lines and signals are not
    // compared.
    c.setup(m);
    // Two more frames behind whatever the setup sent, so an advance shows.
    m.enqueueFrame(0x381, hexBytes("00 19 00 00 00 00 00 00"));
    m.enqueueFrame(0x381, hexBytes("00 19 00 00 00 00 00 00"));
    // Counted after both extra frames. With an empty setup this is 2: a frame in flight and one
    // behind it.
    const qsizetype queued = m.queuedFrames().size();

    SignalRecorder recorder(&m);
    DebugCapture capture;
    const QByteArray reply = hexBytes(c.reply);
    m.parseResponse(c.canId, reply);

    QCOMPARE(recorder.events, c.events);
    QCOMPARE(capture.lines, QStringList{receiptLine(c.canId, reply)} + c.lines);
    // A reply that answers takes away the head frame and no more. It need not carry the code of
    // that frame: without a setup the head is a version request, and yet 02 48 releases it.
    QCOMPARE(m.queuedFrames().size(), c.advances ? queued - 1 : queued);
    QVERIFY(m.isSending());
}

void TestMotorController::receiptLines() {
    // The receipt line carries the replier, not the selected motor.
    MotorController &m = rig->controller;
    // With 0x2A selected, 0x7AA is the selected motor's reply and gets just the receipt line. The
    // other two come from 0x7F and 0x00, whose receipt is logged before they are dropped.
    m.devId = 0x2A;
    DebugCapture capture;
    m.parseResponse(0x7AA, hexBytes("02 B1"));
    m.parseResponse(0x7FF, hexBytes("05 C8 00"));
    m.parseResponse(0x780, QByteArray());
    QCOMPARE(capture.lines,
             (QStringList{"[Motor2a] 收到响应: CAN_ID=0x7aa, Func=0xb1, 成功",
                          "[Motor7f] 收到响应: CAN_ID=0x7ff, Func=0xc8, 未知响应",
                          "[Motor7f] 收到未知设备ID响应，忽略",
                          "[Motor00] 收到响应: CAN_ID=0x780, Func=0x00, 数据长度错误",
                          "[Motor00] 收到未知设备ID响应，忽略"}));
}

void TestMotorController::nonReplyIdentifiersSilent() {
    MotorController &m = rig->controller;
    m.enableMotor();
    m.disableMotor();
    SignalRecorder recorder(&m);
    DebugCapture capture;
    // Replies come on 0x780 to 0x7FF. 0x700 lies below, 0x381 is a command, and 0x1781 has the
    // same low eleven bits as 0x781, so a test on a masked identifier would let it through.
    for (uint id : {0x700u, 0x381u, 0x181u, 0x1781u})
        m.parseResponse(id, hexBytes("02 48"));
    QVERIFY(capture.lines.isEmpty());
    QVERIFY(recorder.events.isEmpty());
    // Two frames are still queued: a stray identifier must not release the one in flight.
    QCOMPARE(m.queuedFrames().size(), 2);
}

void TestMotorController::pendingFlagsClearedByFirstReply() {
    MotorController &m = rig->controller;
    SignalRecorder recorder(&m);
    m.setCurrentPID(1, 1, 1);
    m.setVelocityPID(1, 1, 1); // still one flag
    m.queryCurrentPID();
    m.setMaxVelocity(1.0f);
    m.savePIDToFlash(ControlLoop::Speed);
    m.setTorqueLimit12bit(1, 2);
    m.setSpeedAccelLimit(1, 1, false);
    // 0xB0 first answers the query, then confirms the write: 00 10 / 16, 00 04 / 4 and 04 00 /
    // 1024 are each 1. The two PID writes share one flag, so both 0xB8 replies are silent. From
    // 0xBE on, the first of a pair settles the request and the second finds none: it is reported
    // as a plain reading for 0xBE and not at all for the others.
    for (const char *reply : {"02 B0 00 10 00 04 04 00", "02 B0 00 10 00 04 04 00", "02 B8",
                              "02 B8", "02 BE 00 00 27 10", "02 BE 00 00 27 10", "02 BB", "02 BB",
                              "03 21", "03 21", "03 22", "03 22"})
        m.parseResponse(0x781, hexBytes(reply));
    QCOMPARE(recorder.events, (QStringList{"currentPIDReceived(1,1,1)", "pidParamsSet(true)",
                                           "maxVelocitySet(true,1)", "maxVelocityReceived(1)",
                                           "pidSaved(true,1)", "torqueLimit12bitSet(false,0,0)",
                                           "speedAccelLimitSet(false,0,0)", "limitsSet(false)"}));
}

void TestMotorController::identifierChangeWaitsForPendingMotor() {
    MotorController &m = rig->controller;
    SignalRecorder recorder(&m);
    // The new identifier stays pending until the motor confirms from it; devId is 1 meanwhile, so
    // commands still go to the old one.
    m.setNewDeviceId(5);
    // The order matters: a refusal must not drop the pending identifier, since the confirmation
    // two lines down would then be ignored and devId would stay 1.
    m.parseResponse(0x785, hexBytes("03 10"));       // refused: still pending
    m.parseResponse(0x786, hexBytes("02 10 06 5A")); // another motor's scan answer
    m.parseResponse(0x785, hexBytes("02 10"));       // confirmed
    m.parseResponse(0x781, hexBytes("02 10 01 5A")); // old identifier: no longer selected
    m.parseResponse(0x787, hexBytes("02 10 07 5A")); // nothing pending any more
    QCOMPARE(m.devId, 5);
    QCOMPARE(m.pendingDeviceId(), 0);
    QCOMPARE(recorder.events,
             (QStringList{"operationCompleted(false,设置设备ID)", "deviceIdChanged(1,5)",
                          "operationCompleted(true,设置设备ID)"}));

    // Commands now go to the new identifier.
    vbus::Frame frame;
    QVERIFY(rig->nextFrame(frame)); // the request itself, on the old identifier
    QCOMPARE(frame.id, 0x381u);
    QCOMPARE(TestBus::payload(frame), hexBytes("01 10 05 00 00 00 00 00"));
    // The confirmation came from the new identifier and did not release the request's frame, as
    // the reply table also states. enableMotor() issued now would queue behind it, so the test
    // lets the event loop run until the queue is done.
    QTRY_VERIFY(!m.isSending());
    m.enableMotor();
    QVERIFY(rig->nextFrame(frame));
    QCOMPARE(frame.id, 0x385u);
}

void TestMotorController::replyHandledDuringFailedWrite() {
    // The main window shows a failed write in a modal box whose event loop
    // keeps polling: the reply can be parsed before the command returns.
    MotorController &m = rig->controller;
    // Holds the reply to be parsed from within the next write error; empty means that an error
    // passes without one.
    QByteArray nestedReply;
    connect(&rig->can, &CanManager::errorOccurred, &m, [&] {
        // exchange() empties the variable before the reply is parsed, so an error raised while
        // parsing does not feed the same reply in again.
        if (!nestedReply.isEmpty())
            m.parseResponse(0x781, std::exchange(nestedReply, QByteArray()));
    });
    // Leaves the model at the velocity-loop mode and, through the reply below, the queue empty.
    // The writes that follow are then attempted at once, inside the command.
    m.setControlMode(CanProtocol::VelocityLoop);
    m.parseResponse(0x781, hexBytes("02 24"));

    SignalRecorder recorder(&m);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    DebugCapture capture;
    // The write fails inside setMaxVelocity(), the error slot parses this reply, and the reply
    // must find the write already awaited: the flag has to be set before the frame is written, or
    // the event would be maxVelocityReceived(10).
    nestedReply = hexBytes("02 BE 00 01 86 A0");
    m.setMaxVelocity(10.0f);
    // The same order holds for the model: it has to contain 4 before the write, as the reply takes
    // the mode from there.
    nestedReply = hexBytes("02 24");
    m.setControlMode(CanProtocol::Mit);
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);

    QCOMPARE(recorder.events,
             (QStringList{"maxVelocitySet(true,10)", "dataChanged()", "controlModeSet(true)"}));
    // 4 -> 4 shows the new mode in place when the nested reply came; set afterwards, the line
    // would name the velocity-loop mode.
    QVERIFY(capture.lines.contains("[DEBUG] parseResponse: 更新 controlMode: 4 -> 4"));
    QCOMPARE(MotorStatusData::instance()->controlMode, 4);
    // Each reply took its own frame off the queue, nothing more.
    QVERIFY(m.queuedFrames().isEmpty());
    m.enableMotor();
    vbus::Frame frame;
    // The two refused frames did not reach the bus, so just the first frame and the enable command
    // are there to be read.
    QVERIFY(rig->nextFrame(frame));
    QVERIFY(rig->nextFrame(frame)); // the velocity-loop frame went out first
    QCOMPARE(TestBus::payload(frame), hexBytes("01 48 00 00 00 00 00 00"));
}

// A write the adapter refused never left: a late reply to an earlier
// command must not be taken for its answer.
void TestMotorController::refusedWriteAwaitsNoReply_data() {
    // A row gives the command that is refused, then a reply as an earlier command of the same kind
    // could have caused it. events holds what is left of that reply when no write is awaited.
    QTest::addColumn<std::function<void(MotorController &)>>("issue");
    QTest::addColumn<uint>("replyId");
    QTest::addColumn<QByteArray>("lateReply");
    QTest::addColumn<QStringList>("events");
    using Issue = std::function<void(MotorController &)>;
    // The value is still good as a reading, hence maxVelocityReceived(10) and not
    // maxVelocitySet(true,10).
    QTest::newRow("max velocity") << Issue([](MotorController &m) { m.setMaxVelocity(10.0f); })
                                  << 0x781u << hexBytes("02 BE 00 01 86 A0")
                                  << QStringList{"maxVelocityReceived(10)"};
    QTest::newRow("PID write") << Issue([](MotorController &m) { m.setCurrentPID(1, 0, 0); })
                               << 0x781u << hexBytes("02 B0") << QStringList{};
    QTest::newRow("PID save") << Issue([](MotorController &m) {
        m.savePIDToFlash(ControlLoop::Current);
    }) << 0x781u << hexBytes("02 B1")
                              << QStringList{};
    QTest::newRow("torque limit") << Issue([](MotorController &m) {
        m.setTorqueLimit12bit(100, 200);
    }) << 0x781u << hexBytes("02 21 64 00 C8 00")
                                  << QStringList{"torqueLimit12bitReceived(100,200)"};
    QTest::newRow("speed and acceleration limit")
        << Issue([](MotorController &m) { m.setSpeedAccelLimit(10.0f, 100.0f, false); }) << 0x781u
        << hexBytes("02 22 2F 03 D5 1F") << QStringList{"speedAccelLimitReceived(10.0016,100.003)"};
    // The reply comes from 0x785, the identifier asked for. With the request withdrawn it is
    // another motor's reply and is ignored.
    QTest::newRow("device identifier") << Issue([](MotorController &m) { m.setNewDeviceId(5); })
                                       << 0x785u << hexBytes("02 10") << QStringList{};
}

void TestMotorController::refusedWriteAwaitsNoReply() {
    QFETCH(std::function<void(MotorController &)>, issue);
    QFETCH(uint, replyId);
    QFETCH(QByteArray, lateReply);
    QFETCH(QStringList, events);
    MotorController &m = rig->controller;
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    issue(m);
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);
    QCOMPARE(m.pendingDeviceId(), uint8_t(0));

    SignalRecorder recorder(&m);
    m.parseResponse(replyId, lateReply);
    QCOMPARE(recorder.events, events);
}

// A refused frame leaves the flag to a frame of the same kind still queued.
void TestMotorController::refusedWriteKeepsALaterFramesFlag() {
    MotorController &m = rig->controller;
    QSignalSpy failures(&rig->can, &CanManager::errorOccurred);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    // The version query occupies the controller, so both velocity writes are queued and share one
    // flag. The refusal of the first must leave the flag, as the second has yet to go out.
    m.queryVersion();       // refused at once
    m.setMaxVelocity(1.0f); // refused 150 ms later, while the next one waits
    m.setMaxVelocity(2.0f);
    // Waits for the refusals of the version query and of the first velocity write. The adapter has
    // to recover right after, before the third frame's turn.
    QTRY_COMPARE(failures.size(), 2);
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);
    vbus::Frame frame;
    bool written = false;
    // QTRY_VERIFY evaluates its condition more than once. Without written, the evaluation after a
    // successful read would read again and find nothing, or overwrite frame.
    QTRY_VERIFY(written || (written = rig->motor->read(frame) == vbus::Node::ReadResult::Frame));
    // 00 00 4E 20 is 20000, that is 2 rad/s: the frame of the second write, not of the first,
    // which would carry 00 00 27 10.
    QCOMPARE(TestBus::payload(frame), hexBytes("01 BE 00 00 4E 20 00 00"));

    SignalRecorder recorder(&m);
    m.parseResponse(0x781, hexBytes("02 BE 00 00 4E 20"));
    // Had the first refusal cleared the flag, this would be maxVelocityReceived(2).
    QCOMPARE(recorder.events, QStringList{"maxVelocitySet(true,2)"});
}

QTEST_GUILESS_MAIN(TestMotorController)
#include "tst_motorcontroller.moc"
