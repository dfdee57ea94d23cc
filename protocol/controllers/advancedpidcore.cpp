/*
 * Moves a three-frame parameter transfer along one input at a time and answers each input with an
 * ordered action list. A request begins a task or queues it, a matching reply leads to the next
 * frame or the end, and an expiry resends from frame 1 or gives up. All of them go by the stage in
 * `current`. A finished task leaves it at Done or Failed, so the caller has to answer the
 * AdvancedPIDNext event with next() before another task can begin.
 */
#include "advancedpidcore.h"

#include "advancedpidcodec.h"
#include "hexdigits.h"

using Action = AdvancedPIDCore::Action;
using CanProtocol::AdvancedPIDParams;
using Stage = AdvancedPIDStage;

namespace {

// Byte 0 of a reply; a value other than these two fails the task as well.
constexpr uint8_t kStatusSuccess = 0x02;
constexpr uint8_t kStatusFailure = 0x03;
// The third consecutive timeout ends the task.
constexpr int kMaxRetries = 2;
// A read's answer carries six parameter bytes after status and function code.
constexpr int kReadReplyLength = 8;

const QString kPrefix = QStringLiteral("[AdvancedPIDController] ");

Action log(const QString &line) {
    return Action::log(kPrefix + line);
}

// Outside these three stages a frame or an expiry gives an empty list, so a late one cannot
// disturb a finished task.
bool waitingForReply(AdvancedPIDStage stage) {
    return stage == Stage::Params1 || stage == Stage::Params2 || stage == Stage::Params3;
}

} // namespace

// The caller's retry count is dropped and a read's parameters are zeroed. Only Idle begins at
// once: in Done or Failed the task still queues, and next() takes it in its turn.
AdvancedPIDCore::Actions AdvancedPIDCore::request(const PIDTask &task, uint8_t devId) {
    Actions out;
    PIDTask fresh = task;
    fresh.retryCount = 0;
    if (!fresh.isWrite)
        fresh.params = AdvancedPIDParams();
    if (current == Stage::Idle)
        begin(fresh, devId, out);
    else
        pending.append(fresh);
    return out;
}

// A queued task goes to the motor selected when it begins, since PIDTask holds no motor id.
// Clearing `received` keeps one read's values out of the next result.
void AdvancedPIDCore::begin(const PIDTask &task, uint8_t devId, Actions &out) {
    running = task;
    received = AdvancedPIDParams();
    out << log(QStringLiteral("开始 %1 %2 任务")
                   .arg(AdvancedPIDCodec::loopName(int(task.loop)),
                        task.isWrite ? QStringLiteral("写入") : QStringLiteral("读取")));
    sendFrame(1, devId, out);
}

void AdvancedPIDCore::enter(AdvancedPIDStage stage, const QString &description, Actions &out) {
    current = stage;
    out << Action::report(AdvancedPIDStageEntered{stage, description});
}

// `frame` is 1 to 3 and doubles as the stage number, so frame 2 enters Params2; frame() casts the
// stage back to know which reply it awaits.
void AdvancedPIDCore::sendFrame(int frame, uint8_t devId, Actions &out) {
    enter(AdvancedPIDStage(frame),
          (running.isWrite ? QStringLiteral("发送参数%1...") : QStringLiteral("读取参数%1..."))
              .arg(frame),
          out);
    // The timeout runs before the write: a failed write opens a box, and the
    // transaction keeps its pace while the box is open.
    out << Action::startTimer(OnlyTimer::Reply, kReplyTimeoutMs);
    const uint canId = CanProtocol::requestId(devId);
    const int loop = int(running.loop);
    out << Action::send(canId,
                        AdvancedPIDCodec::request(loop, frame, running.params, running.isWrite));
    out << log(QStringLiteral("发送参数%1, canId=%2 funcCode=%3")
                   .arg(frame)
                   .arg(hexDigits(canId))
                   .arg(hexDigits(AdvancedPIDCodec::functionCode(loop, frame).value_or(0))));
}

AdvancedPIDCore::Actions AdvancedPIDCore::frame(uint canId, const QByteArray &data, uint8_t devId) {
    Actions out;
    if (canId != CanProtocol::replyId(devId) || data.size() < 2 || !waitingForReply(current))
        return out;
    const int number = int(current);
    const uint8_t expected = AdvancedPIDCodec::functionCode(int(running.loop), number).value_or(0);
    const uint8_t actual = uint8_t(data.at(1));
    // The timer keeps running on a mismatch. After a timeout in Params2 the task is back at frame
    // 1, and a late answer to frame 2 must neither advance it nor end the wait.
    if (actual != expected) {
        out << log(QStringLiteral("功能码不匹配，期望=%1 实际=%2，忽略延迟响应")
                       .arg(hexDigits(expected), hexDigits(actual)));
        return out;
    }
    const uint8_t status = uint8_t(data.at(0));
    out << Action::stopTimer(OnlyTimer::Reply);
    // A success too short to hold the parameters fails the read at once: the
    // card would show values nobody sent, and retries would only wait for the
    // same short answer.
    if (status == kStatusSuccess && !running.isWrite && data.size() < kReadReplyLength) {
        out << log(QStringLiteral("读取回包长度不足 (%1 字节)").arg(data.size()));
        finish(false, QStringLiteral("电机应答不完整"), out);
    } else if (status == kStatusSuccess) {
        if (!running.isWrite)
            AdvancedPIDCodec::decodeReply(number, data, received);
        running.retryCount = 0;
        if (number < AdvancedPIDCodec::kFrames)
            sendFrame(number + 1, devId, out);
        else
            finish(true, QStringLiteral("电机修改PID控制参数成功"), out);
    } else if (status == kStatusFailure) {
        finish(false, QStringLiteral("电机返回失败状态"), out);
    } else {
        finish(false, QStringLiteral("电机返回未知状态"), out);
    }
    return out;
}

AdvancedPIDCore::Actions AdvancedPIDCore::expired(OnlyTimer, uint8_t devId) {
    Actions out;
    if (!waitingForReply(current))
        return out;
    out << log(QStringLiteral("超时, stage=%1").arg(int(current)));
    // From a count of 0, two timeouts in a row raise it to 1 and 2 and resend; the third finds 2
    // and ends the task.
    if (running.retryCount >= kMaxRetries) {
        finish(false, QStringLiteral("电机断联或响应超时"), out);
        return out;
    }
    ++running.retryCount;
    out << log(QStringLiteral("重试次数=%1").arg(running.retryCount));
    sendFrame(1, devId, out);
    return out;
}

// AdvancedPIDNext goes last: next() may begin another task, which overwrites `running` and
// `received`, so this result has to be told first.
void AdvancedPIDCore::finish(bool success, const QString &message, Actions &out) {
    enter(success ? Stage::Done : Stage::Failed, message, out);
    out << Action::report(AdvancedPIDFinished{running, success, received, message});
    out << log(QStringLiteral("任务完成, success=%1 message=%2")
                   .arg(success ? QStringLiteral("true") : QStringLiteral("false"), message));
    out << Action::report(AdvancedPIDNext{});
}

AdvancedPIDCore::Actions AdvancedPIDCore::next(uint8_t devId) {
    Actions out;
    if (current != Stage::Done && current != Stage::Failed)
        return out;
    if (pending.isEmpty()) {
        current = Stage::Idle;
        return out;
    }
    begin(pending.takeFirst(), devId, out);
    return out;
}
