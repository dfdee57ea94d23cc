/*
 * Asks one motor for a fixed set of values and reports them together. run() wires each reply
 * signal to got(), which stores the value and strikes its key off the waiting list. end() runs
 * when that list is empty or when the deadline passes, whichever comes first, and prints what
 * arrived in table order, not in order of arrival.
 */
#include "infotask.h"

#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"
#include "motorcontroller.h"

#include <QJsonArray>
#include <QTimer>

namespace {

// What is read, in the order it is asked and printed: key, label, unit.
struct Field {
    // Ties the table to the replies: got() must be called with exactly this string. A key no reply
    // uses would stay in the waiting list, so the task would run to its deadline and report the
    // value missing.
    const char *key;
    const char *label;
    const char *unit;
};
const Field kFields[] = {
    {"version", "固件版本", ""},    {"polePairs", "极对数", ""},   {"gearRatio", "减速比", ""},
    {"inductance", "相电感", "mH"}, {"resistance", "相电阻", "Ω"}, {"kt", "力矩常数", "N·m/A"},
};
// The product the window's information page shows beside the version.
const QString kProduct = QStringLiteral("Axelon V0");

// Every query leaves the queue within 150 ms; its reply is allowed a second.
constexpr int kDeadlineMs = int(std::size(kFields)) * 150 + 1000;

// A single-precision value as the motor gave it, without the digits a double adds.
double shown(float value) {
    // Seven significant digits are about what a float holds. 0.1f widened to double is
    // 0.10000000149…; printed with seven digits and parsed again it becomes 0.1, which is what the
    // JSON result then shows.
    return QString::number(value, 'g', 7).toDouble();
}

} // namespace

void InfoTask::run(CanLink *link) {
    motor = new MotorController(link, this);
    motor->devId = args.ids.first();
    connect(link, &CanLink::frameReceived, motor, &MotorController::parseResponse);
    connect(motor, &MotorController::versionReceived, this,
            [this](const QString &v) { got(QStringLiteral("version"), v); });
    connect(motor, &MotorController::polePairsReceived, this,
            [this](uint8_t p) { got(QStringLiteral("polePairs"), int(p)); });
    connect(motor, &MotorController::gearRatioReceived, this,
            [this](float r) { got(QStringLiteral("gearRatio"), shown(r)); });
    connect(motor, &MotorController::inductanceReceived, this,
            [this](float l) { got(QStringLiteral("inductance"), shown(l)); });
    connect(motor, &MotorController::resistanceReceived, this,
            [this](float r) { got(QStringLiteral("resistance"), shown(r)); });
    connect(motor, &MotorController::ktReceived, this,
            [this](float k) { got(QStringLiteral("kt"), shown(k)); });
    // Filled before the first query, because got() ends the task as soon as it finds this list
    // empty.
    for (const Field &f : kFields)
        waiting.append(QLatin1String(f.key));
    motor->queryVersion();
    motor->queryPolePairs();
    motor->queryGearRatio();
    motor->queryInductance();
    motor->queryResistance();
    motor->queryKt();
    // Six fields give 6 × 150 + 1000 = 1900 ms. The timer is not cancelled when all replies arrive
    // early; the ended flag absorbs its call.
    QTimer::singleShot(kDeadlineMs, this, &InfoTask::end);
}

// A repeated reply overwrites the value, and removeOne() then finds nothing to remove.
void InfoTask::got(const QString &key, const QJsonValue &value) {
    values.insert(key, value);
    waiting.removeOne(key);
    if (waiting.isEmpty())
        end();
}

// Both got() and the deadline timer lead here, so the flag keeps the result from being reported
// twice.
void InfoTask::end() {
    if (ended)
        return;
    ended = true;
    out.text(QStringLiteral("电机: %1").arg(CliParse::idText(args.ids.first())));
    out.text(QStringLiteral("产品: %1").arg(kProduct));
    for (const Field &f : kFields) {
        const QString label = QString::fromUtf8(f.label);
        const QJsonValue v = values.value(QLatin1String(f.key));
        if (v.isUndefined()) {
            out.error(QStringLiteral("⚠ %1：电机无应答").arg(label));
            continue;
        }
        // The text shows six digits where the JSON keeps up to seven: 1234.567 is printed as
        // 1234.57. The version is a string and is passed through as it is.
        const QString shown = v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 6);
        const QString unit = QString::fromUtf8(f.unit);
        out.text(QStringLiteral("%1: %2%3")
                     .arg(label, shown, unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
    }
    QJsonObject fields = values;
    fields.insert(QStringLiteral("id"), args.ids.first());
    fields.insert(QStringLiteral("product"), kProduct);
    fields.insert(QStringLiteral("missing"), QJsonArray::fromStringList(waiting));
    done(waiting.isEmpty() ? ExitDone : ExitNoReply, fields);
}
