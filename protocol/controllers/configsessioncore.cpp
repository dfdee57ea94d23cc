/*
 * Runs a backup or restore as a list of steps, one outstanding at a time, and returns actions
 * instead of touching the bus. begin() loads a plan and issue() hands out the step at `at`; an
 * answer accepted by frame() or pidFinished() moves on through stepDone(), and planDone() chooses
 * what follows the last step. A read is one plan. A restore reads the writable groups, compares
 * them with the file, writes and saves what differs, then reads back and compares again. A failed
 * step or an expired timer ends the whole run; no step is repeated.
 */
#include "configsessioncore.h"

#include "configframes.h"
#include "functioncode.h"
#include "motorcodec.h"

#include <algorithm>

namespace Fn = CanProtocol::Fn;

namespace {

// What a written group is made lasting with; none for the groups the
// protocol has no save for (sliding mode, variable-structure PID).
struct Writing {
    // Has to equal the group names in readPlan() and in ConfigDiff, since writePlan() selects by
    // it: a difference in a group not listed here is never written.
    const char *group;
    int pidLoop; // the advanced PID controller's selector, -1 for a plain frame
    // 0 for the advanced PID loops, whose steps carry parameters rather than a frame.
    uint8_t func;
    uint8_t save;
};

// The order of the rows is the order of the writes, and of the saves after them.
const Writing kWritings[] = {
    {"currentLoop", -1, Fn::CurrentPid, Fn::SaveCurrentPid},
    {"velocityLoop", 0, 0, Fn::SaveVelocityPid},
    {"positionLoop", 1, 0, Fn::SavePositionPid},
    {"unitPositionLoop", 2, 0, Fn::SaveSinglePositionPid},
    {"torqueLimit", -1, Fn::TorqueLimit12bit, Fn::SaveTorqueLimit},
    {"speedAccelLimit", -1, Fn::SpeedAccelLimit, Fn::SaveLimits},
    {"maxVelocity", -1, Fn::MaxVelocity, Fn::SaveLimits},
    {"slidingMode", -1, Fn::SlidingMode, 0},
    {"variablePid", -1, Fn::VariablePid, 0},
};

// Frames with these codes go out as a Send on the link; other plain frames pass through the motor
// controller's queue.
bool direct(uint8_t func) {
    return func == Fn::SlidingMode || func == Fn::VariablePid;
}

} // namespace

// With `withRecord` the plan starts with the groups that have no row in kWritings and so cannot be
// restored: version, product and basic. Restores leave them out.
QList<ConfigSessionCore::Step> ConfigSessionCore::readPlan(bool withRecord) {
    const auto queued = [](const char *group, int first, uint8_t func) {
        Step s;
        s.via = direct(func) ? Step::Direct : Step::Queue;
        s.group = QString::fromLatin1(group);
        s.first = first;
        s.func = func;
        s.frame = ConfigFrames::readRequest(func);
        return s;
    };
    const auto pid = [](const char *group, int loop) {
        Step s;
        s.via = Step::PidRead;
        s.group = QString::fromLatin1(group);
        s.loop = loop;
        return s;
    };
    // The group "basic" is put together from five replies; `first`, 0 to 4, tells setRaw() where
    // in the group the words of each belong.
    QList<Step> record{queued("version", 0, Fn::Version),  queued("product", 0, Fn::FirmwareStatus),
                       queued("basic", 0, Fn::PolePairs),  queued("basic", 1, Fn::GearRatio),
                       queued("basic", 2, Fn::Inductance), queued("basic", 3, Fn::Kt),
                       queued("basic", 4, Fn::Resistance)};
    const QList<Step> writable{queued("currentLoop", 0, Fn::CurrentPid),
                               pid("velocityLoop", 0),
                               pid("positionLoop", 1),
                               pid("unitPositionLoop", 2),
                               queued("torqueLimit", 0, Fn::TorqueLimit12bit),
                               queued("speedAccelLimit", 0, Fn::SpeedAccelLimit),
                               queued("maxVelocity", 0, Fn::MaxVelocity),
                               queued("slidingMode", 0, Fn::SlidingMode),
                               queued("variablePid", 0, Fn::VariablePid)};
    return withRecord ? record + writable : writable;
}

// One write per differing group, however many of its fields differ, and it carries all of the
// file's values for that group. The saves follow after the last write.
QList<ConfigSessionCore::Step> ConfigSessionCore::writePlan(const QList<ConfigDiff> &diffs) const {
    QList<Step> writes;
    QList<uint8_t> saves;
    for (const Writing &w : kWritings) {
        const QString group = QString::fromLatin1(w.group);
        if (std::none_of(diffs.begin(), diffs.end(),
                         [&group](const ConfigDiff &d) { return d.group == group; }))
            continue;
        Step s;
        s.group = group;
        s.isRead = false;
        if (w.pidLoop >= 0) {
            s.via = Step::PidWrite;
            s.loop = w.pidLoop;
            s.params = ConfigFrames::advancedParams(file.raws(group));
        } else {
            s.via = direct(w.func) ? Step::Direct : Step::Queue;
            s.func = w.func;
            s.frame = ConfigFrames::writeRequest(w.func, file.raws(group));
        }
        writes << s;
        // Groups may share a save code. If speedAccelLimit and maxVelocity both differ, the plan
        // has two writes but SaveLimits once, three steps in all.
        if (w.save && !saves.contains(w.save))
            saves << w.save;
    }
    // Kept behind all writes, so that a shared save comes after every value it has to cover.
    for (uint8_t save : saves) {
        Step s;
        s.isRead = false;
        s.isSave = true;
        s.func = save;
        s.frame = ConfigFrames::saveRequest(save);
        writes << s;
    }
    return writes;
}

// A call during a run returns an empty list and changes nothing.
ConfigSessionCore::Actions ConfigSessionCore::read(uint8_t id) {
    Actions out;
    if (isBusy())
        return out;
    devId = id;
    begin(Phase::Reading, readPlan(true), out);
    return out;
}

ConfigSessionCore::Actions ConfigSessionCore::restore(uint8_t id, const MotorConfig &f, bool dry) {
    Actions out;
    if (isBusy())
        return out;
    QString why;
    // Checked before anything is sent, so a bad file ends in BadFile without a frame on the bus.
    if (!f.wellFormed(&why)) {
        finish(ConfigOutcome::BadFile, {}, why, out);
        return out;
    }
    devId = id;
    // Kept for the whole run: both comparisons and the write plan take their values from it.
    file = f;
    dryRun = dry;
    begin(Phase::ReadingMotor, readPlan(false), out);
    return out;
}

void ConfigSessionCore::begin(Phase next, const QList<Step> &plan, Actions &out) {
    phase = next;
    steps = plan;
    at = 0;
    // Each reading phase starts from a blank document, so values from the first reading cannot
    // pass for the read-back. Writing collects no values and leaves it alone.
    if (next != Phase::Writing) {
        readBack = MotorConfig::blank();
        readBack.node = devId;
    }
    issue(out);
}

void ConfigSessionCore::issue(Actions &out) {
    // Reached after the last step, and at once for an empty plan. planDone() may call begin() and
    // so come back here, which puts the next phase's first step in the same action list.
    if (at >= steps.size()) {
        planDone(out);
        return;
    }
    const Step &s = steps.at(at);
    out << Action::log(QStringLiteral("[配置] %1").arg(stepText()));
    // The timer first: a write that fails opens a box whose event loop may
    // deliver the answer before the hand-over returns, and each hand-over is
    // the last action of its list.
    ConfigSessionEvent e;
    switch (s.via) {
    case Step::Queue:
        e.kind = ConfigSessionEvent::Enqueue;
        e.data = s.frame;
        out << Action::startTimer(ConfigTimer::Reply, kReplyTimeoutMs) << Action::report(e);
        return;
    case Step::Direct:
        out << Action::startTimer(ConfigTimer::Reply, kReplyTimeoutMs)
            << Action::send(CanProtocol::requestId(devId), s.frame);
        return;
    // No reply timer here: the step ends when the controller reports its result to pidFinished().
    case Step::PidRead:
    case Step::PidWrite:
        e.kind =
            s.via == Step::PidRead ? ConfigSessionEvent::ReadPid : ConfigSessionEvent::WritePid;
        e.loop = s.loop;
        e.params = s.params;
        out << Action::report(e);
        return;
    }
}

ConfigSessionCore::Actions ConfigSessionCore::frame(uint canId, const QByteArray &data) {
    Actions out;
    if (!isBusy() || canId != CanProtocol::replyId(devId))
        return out;
    const Step &s = steps.at(at);
    // PID steps are skipped because the controller judges their replies. A frame with another
    // function code is ignored too, and the timer keeps running.
    if ((s.via != Step::Queue && s.via != Step::Direct) || !ConfigFrames::answers(data, s.func))
        return out;
    // A write's answer to the sliding-mode read is no answer to the write and
    // the other way round; only the frame of this exchange counts.
    if (s.isRead) {
        // No words can mean a failure status or a reply cut short; isSuccess() below only decides
        // which of the two the message names.
        const auto words = ConfigFrames::decodeRead(s.func, data);
        if (!words) {
            out << Action::stopTimer(ConfigTimer::Reply);
            fail(ConfigOutcome::MotorFailed,
                 MotorCodec::isSuccess(data) ? QStringLiteral("电机应答不完整")
                                             : QStringLiteral("电机返回失败状态"),
                 out);
            return out;
        }
        // Values the document refuses end the run, so a group is not left blank in a result
        // reported as good.
        if (!readBack.setRaw(s.group, *words, s.first)) {
            out << Action::stopTimer(ConfigTimer::Reply);
            fail(ConfigOutcome::MotorFailed, QStringLiteral("电机应答超出范围"), out);
            return out;
        }
    } else if (!MotorCodec::isSuccess(data)) {
        out << Action::stopTimer(ConfigTimer::Reply);
        fail(ConfigOutcome::MotorFailed, QStringLiteral("电机返回失败状态"), out);
        return out;
    }
    // expired() does not know which step its timer was started for. If the next step is a PID
    // step, nothing restarts the timer, and a leftover expiry would fail that step as unanswered.
    out << Action::stopTimer(ConfigTimer::Reply);
    stepDone(out);
    return out;
}

// The controller reports transactions of every loop, so only a result with the loop and direction
// of the current step counts: a finished read of loop 0 does not complete a write of loop 0.
ConfigSessionCore::Actions
ConfigSessionCore::pidFinished(int loop, bool isWrite, bool success,
                               const CanProtocol::AdvancedPIDParams &params,
                               const QString &message) {
    Actions out;
    if (!isBusy())
        return out;
    const Step &s = steps.at(at);
    const Step::Via via = isWrite ? Step::PidWrite : Step::PidRead;
    if (s.via != via || s.loop != loop)
        return out;
    if (!success) {
        // The controller's own words for a motor that never answered.
        const bool silent = message == QStringLiteral("电机断联或响应超时");
        // The two outcomes are told apart by the exact text, so the literal above has to follow
        // the controller's wording; otherwise silence would be reported as MotorFailed.
        fail(silent ? ConfigOutcome::NoReply : ConfigOutcome::MotorFailed, message, out);
        return out;
    }
    if (!isWrite)
        readBack.setRaw(s.group, ConfigFrames::advancedWords(params));
    stepDone(out);
    return out;
}

// An expiry that arrives after the run has ended is ignored.
ConfigSessionCore::Actions ConfigSessionCore::expired(ConfigTimer) {
    Actions out;
    if (isBusy())
        fail(ConfigOutcome::NoReply, QStringLiteral("电机无应答"), out);
    return out;
}

void ConfigSessionCore::stepDone(Actions &out) {
    ++at;
    issue(out);
}

void ConfigSessionCore::planDone(Actions &out) {
    ConfigSessionEvent e;
    switch (phase) {
    case Phase::Idle:
        return;
    case Phase::Reading:
        // Idle before the list is carried out, so whoever receives the result can start the next
        // run at once.
        phase = Phase::Idle;
        e.kind = ConfigSessionEvent::ReadDone;
        e.ok = true;
        e.config = readBack;
        out << Action::report(e);
        return;
    case Phase::ReadingMotor: {
        const QList<ConfigDiff> diffs = MotorConfig::diff(readBack, file);
        // Reported even when empty or on a dry run, and always ahead of the RestoreDone event.
        e.kind = ConfigSessionEvent::Differences;
        e.diffs = diffs;
        out << Action::report(e);
        if (diffs.isEmpty()) {
            finish(ConfigOutcome::Done, {}, QStringLiteral("电机配置与文件一致，无需写入"), out);
            return;
        }
        if (dryRun) {
            finish(ConfigOutcome::Done, {},
                   QStringLiteral("共 %1 处不同，未写入（试运行）").arg(diffs.size()), out);
            return;
        }
        // Replaces `steps` and resets `at`, so the differences have to be taken before this call.
        begin(Phase::Writing, writePlan(diffs), out);
        return;
    }
    case Phase::Writing:
        begin(Phase::ReadingBack, readPlan(false), out);
        return;
    case Phase::ReadingBack: {
        QStringList mismatched;
        // Each entry names group and field joined by a dot; one remaining difference is enough for
        // VerifyFailed.
        for (const ConfigDiff &d : MotorConfig::diff(readBack, file))
            mismatched << d.group + QLatin1Char('.') + d.field;
        if (mismatched.isEmpty())
            finish(ConfigOutcome::Done, {}, QStringLiteral("配置已写入并保存，回读一致"), out);
        else
            finish(ConfigOutcome::VerifyFailed, mismatched,
                   QStringLiteral("回读与文件不符: %1").arg(mismatched.join(QStringLiteral(", "))),
                   out);
        return;
    }
    }
}

// The message is built first, while `at` still points at the failed step: a timeout on reading
// currentLoop gives 电机无应答（读取 currentLoop）. A backup ends in ReadDone, any phase of a restore in
// RestoreDone through finish().
void ConfigSessionCore::fail(ConfigOutcome outcome, const QString &why, Actions &out) {
    const QString message = QStringLiteral("%1（%2）").arg(why, stepText());
    if (phase == Phase::Reading) {
        phase = Phase::Idle;
        ConfigSessionEvent e;
        e.kind = ConfigSessionEvent::ReadDone;
        e.outcome = outcome;
        e.message = message;
        out << Action::log(QStringLiteral("[配置] ") + message) << Action::report(e);
        return;
    }
    finish(outcome, {}, message, out);
}

// Ends a restore in whatever phase it is, also one turned down before its first step.
void ConfigSessionCore::finish(ConfigOutcome outcome, const QStringList &mismatched,
                               const QString &message, Actions &out) {
    phase = Phase::Idle;
    ConfigSessionEvent e;
    e.kind = ConfigSessionEvent::RestoreDone;
    e.outcome = outcome;
    e.mismatched = mismatched;
    e.message = message;
    out << Action::log(QStringLiteral("[配置] ") + message) << Action::report(e);
}

QString ConfigSessionCore::stepText() const {
    if (at >= steps.size())
        return QString();
    const Step &s = steps.at(at);
    // Save steps have no group, so they are named by function code in two hex digits: 5 would show
    // as 0x05.
    if (s.isSave)
        return QStringLiteral("保存, 功能码 0x%1").arg(s.func, 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1 %2").arg(s.isRead ? QStringLiteral("读取") : QStringLiteral("写入"),
                                       s.group);
}
