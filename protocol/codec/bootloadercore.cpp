/*
 * Turns each upgrade event into a list of actions for the caller to carry out. start, frame,
 * expired and cancel change the state and collect actions in the shared `out`, which take() hands
 * over and empties. enter() switches phase and entryStep() performs that phase's opening move:
 * send a request, send a data group, or wait first. Replies then advance the run, while timeouts
 * retry it, fail it or, after the jump to the application, move on. The actions must be carried
 * out in order, since a timer is often stopped and restarted within one list.
 */
#include "bootloadercore.h"

#include "functioncode.h"

namespace {
namespace Fn = CanProtocol::Fn;
const QString kTag = QStringLiteral("[Bootloader]");
constexpr int kVerifyingPercent = 95;
constexpr int kDonePercent = 100;
// Command replies are judged by status and code alone, so two bytes suffice; the connection and
// data replies are also read further in and need all eight.
constexpr int kCommandReplyLength = 2;
constexpr int kFullReplyLength = 8;

QByteArray requestFor(UpgradePhase phase, uint32_t guardWord) {
    switch (phase) {
    case UpgradePhase::JumpToBootloader:
        return BootloaderFrames::jumpToBootloaderRequest(guardWord);
    case UpgradePhase::PrepareUpgrade:
        return BootloaderFrames::prepareRequest();
    case UpgradePhase::FinishTransfer:
        return BootloaderFrames::finishRequest();
    case UpgradePhase::JumpToApp:
        return BootloaderFrames::jumpToAppRequest();
    // CheckConnection and VerifyUpgrade share this query; sendRequest only changes the CAN
    // identifier.
    default:
        return BootloaderFrames::checkConnectionRequest();
    }
}

// The reply code a command phase waits for (02 xx); 0 where none applies.
uint8_t commandReplyCode(UpgradePhase phase) {
    switch (phase) {
    case UpgradePhase::JumpToBootloader:
        return Fn::JumpToBootloader;
    case UpgradePhase::PrepareUpgrade:
        return Fn::PrepareUpgrade;
    case UpgradePhase::FinishTransfer:
        return Fn::FinishTransfer;
    case UpgradePhase::JumpToApp:
        return Fn::JumpToApp;
    default:
        return 0;
    }
}

QString commandReplyLine(UpgradePhase phase) {
    switch (phase) {
    case UpgradePhase::JumpToBootloader:
        return QStringLiteral("跳转 Loader 成功");
    case UpgradePhase::PrepareUpgrade:
        return QStringLiteral("准备升级成功，开始传输数据");
    case UpgradePhase::FinishTransfer:
        return QStringLiteral("传输完成确认");
    // JumpToApp is the one remaining phase for which frame() asks for a line.
    default:
        return QStringLiteral("跳转 App 成功，准备验证");
    }
}

UpgradePhase next(UpgradePhase phase) {
    // Relies on the numeric order of UpgradePhase: PrepareUpgrade (3) leads to TransferData (4).
    // Inserting or reordering values changes the sequence.
    return UpgradePhase(int(phase) + 1);
}
} // namespace

bool BootloaderCore::isRunning() const {
    return current != UpgradePhase::Idle && current != UpgradePhase::Completed &&
           current != UpgradePhase::Failed;
}

BootloaderCore::Actions BootloaderCore::start(const QString &path, uint8_t devId,
                                              const FileReader &read) {
    // A second start leaves the running upgrade untouched and only logs; no UpgradeFinished is
    // reported, as that would look like the end of the current run.
    if (isRunning()) {
        log(QStringLiteral("升级已在进行中"));
        return take();
    }
    // A failed load reports the result but leaves the phase, image and counters of the previous
    // run as they were.
    if (!load(path, read)) {
        report(UpgradeFinished{false, QStringLiteral("加载bin文件失败")});
        return take();
    }
    target = devId;
    percent = 0;
    group = 0;
    retries = 0;
    log(QStringLiteral("开始升级，文件大小: %1 字节，共 %2 组数据").arg(image.size()).arg(groups));
    enter(UpgradePhase::CheckConnection);
    return take();
}

bool BootloaderCore::load(const QString &path, const FileReader &read) {
    // The reader alone supplies the content; `path` appears only in log lines.
    const std::optional<QByteArray> file = read();
    if (!file) {
        log(QStringLiteral("无法打开文件: ") + path);
        return false;
    }
    if (file->isEmpty()) {
        log(QStringLiteral("文件为空"));
        return false;
    }
    // The count stays in 64 bits until the limit is checked, so the later cast to uint32_t loses
    // nothing. Exactly 16777216 groups still pass, because their last index is 0xFFFFFF.
    const quint64 count = BootloaderFrames::groupCount(file->size());
    if (count > BootloaderFrames::kMaxGroups) {
        // Group indices above 24 bits would wrap and overwrite the image's start.
        log(QStringLiteral("文件过大: %1 字节，共 %2 组，组号只有 24 位，最多 %3 组")
                .arg(file->size())
                .arg(count)
                .arg(BootloaderFrames::kMaxGroups));
        return false;
    }
    image = BootloaderFrames::padImage(*file);
    groups = uint32_t(count);
    log(QStringLiteral("加载文件成功: %1，大小: %2 字节，组数: %3")
            .arg(path)
            .arg(image.size())
            .arg(groups));
    return true;
}

void BootloaderCore::enter(UpgradePhase phase) {
    // Set before entryStep(), which switches on it.
    current = phase;
    retries = 0;
    // Must come before entryStep(), which may schedule a wait for the new phase that would
    // otherwise be dropped at once.
    dropWait();
    // The opening actions precede the announcement, so on Completed the UpgradeFinished event
    // comes before UpgradePhaseEntered.
    entryStep();
    const QString description = BootloaderFrames::phaseDescription(phase);
    report(UpgradePhaseEntered{phase, description});
    log(QStringLiteral("进入阶段: ") + description);
}

// Also run by retry(), so a repeated PrepareUpgrade or VerifyUpgrade request goes through the
// restart wait again before it is sent.
void BootloaderCore::entryStep() {
    switch (current) {
    case UpgradePhase::PrepareUpgrade:
        progressTo(percent, QStringLiteral("等待 Bootloader 初始化..."));
        schedule(Pending::Request);
        break;
    case UpgradePhase::TransferData:
        sendGroup();
        break;
    case UpgradePhase::VerifyUpgrade:
        progressTo(kVerifyingPercent, QStringLiteral("等待电机重启..."));
        schedule(Pending::Request);
        break;
    case UpgradePhase::Completed:
        report(UpgradeFinished{true, QStringLiteral("电机升级成功！")});
        break;
    case UpgradePhase::Idle:
    case UpgradePhase::Failed:
        break;
    default:
        sendRequest();
        break;
    }
}

void BootloaderCore::sendRequest() {
    const bool verify = current == UpgradePhase::VerifyUpgrade;
    // For target 5 the requests go to 0x385; the verification query goes to kVerifyId instead,
    // whatever the target.
    send(verify ? BootloaderFrames::kVerifyId : 0x380u | target, requestFor(current, guardWord));
    armTimer();
}

void BootloaderCore::sendGroup() {
    // Indices start at 0, so group == groups means that the whole image has been delivered.
    if (group >= groups) {
        enter(UpgradePhase::FinishTransfer);
        return;
    }
    const QByteArray frame = BootloaderFrames::dataFrame(group, image);
    log(QStringLiteral("[TX] 组号=%1, 原始数据=[%2], CAN数据=[%3], retry=%4")
            .arg(group)
            .arg(BootloaderFrames::hex(image.mid(qsizetype(group) * 4, 4)),
                 BootloaderFrames::hex(frame))
            .arg(retries));
    send(0x380u | target, frame);
    armTimer();
    // Counts the groups before the one just sent and truncates: group 50 of 200 gives 25. Since
    // group < groups here, the transfer itself never reports 100.
    percent = int(double(group) / double(groups) * 100.0);
    progressTo(percent, QStringLiteral("正在传输数据... %1%").arg(percent));
}

BootloaderCore::Actions BootloaderCore::frame(uint canId, const QByteArray &data,
                                              bool replyTimerActive) {
    // Returning an empty list loses nothing: the calls that add actions empty `out` through take()
    // before they return.
    if (!isRunning() || !BootloaderFrames::isReplyFrom(canId, target))
        return {};
    using namespace BootloaderFrames;
    switch (current) {
    case UpgradePhase::CheckConnection:
        // The full length is required because data[3] is read below.
        if (isReply(data, kFullReplyLength, Fn::DeviceId)) {
            stopTimer();
            log(QStringLiteral("电机连接正常，当前状态: %1")
                    .arg(runningImageText(uint8_t(data[3]))));
            enter(UpgradePhase::JumpToBootloader);
        }
        break;
    case UpgradePhase::TransferData:
        // Refusals are let through as well, because they name the group the motor wants next.
        if (isReply(data, kFullReplyLength, Fn::FirmwareData, true))
            onDataReply(data, replyTimerActive);
        break;
    case UpgradePhase::VerifyUpgrade:
        // The query is a broadcast: with several upgrades on one bus this
        // motor also answers the others' queries. Its application answering
        // is news whenever it comes; a loader answer counts only as the
        // answer to our own query, so the others' cannot use up its time to
        // restart.
        if (isReply(data, kFullReplyLength, Fn::DeviceId) &&
            (replyTimerActive || uint8_t(data[3]) == BootloaderFrames::kRunningApp))
            onVerifyReply(data);
        break;
    default:
        // A matching reply advances the phase even while the restart wait of PrepareUpgrade is
        // still running; enter() then drops that wait.
        if (isReply(data, kCommandReplyLength, commandReplyCode(current))) {
            stopTimer();
            log(commandReplyLine(current));
            enter(next(current));
        }
        break;
    }
    return take();
}

void BootloaderCore::onDataReply(const QByteArray &data, bool timerActive) {
    using namespace BootloaderFrames;
    const bool accepted = isSuccess(data);
    const uint32_t expected = expectedGroup(data);
    log(QStringLiteral("[RX] 响应数据=[%1], isSuccess=%2, expectedAddr=%3, timerActive=%4")
            .arg(hex(data))
            .arg(int(accepted))
            .arg(expected)
            .arg(int(timerActive)));
    // With no reply timer running, no group counts as outstanding, so a repeated answer must not
    // move `group` on.
    if (!timerActive) {
        log(QStringLiteral("定时器已停止，忽略重复响应"));
        return;
    }
    stopTimer();
    if (accepted) {
        log(QStringLiteral("序号匹配，组号=%1 传输成功，准备发送下一组").arg(group));
        ++group;
    } else {
        log(QStringLiteral("序号不匹配，电机期望: %1，当前: %2").arg(expected).arg(group));
        // The motor asks for the group after the last one it holds. Every
        // group before the current one was acknowledged, so it may ask for
        // any of them, the current one or the next (at the end: it holds the
        // whole image); anything further claims groups that were never sent.
        if (expected > group + 1 || expected > groups) {
            fail(QStringLiteral("电机请求的数据组超出范围（第 %1 组，共 %2 组）")
                     .arg(expected)
                     .arg(groups));
            return;
        }
        // May move backwards, in which case the groups from there on are sent again; if it equals
        // `groups`, sendGroup() goes on to FinishTransfer.
        group = expected;
    }
    // Reset by each answer that gets this far, so kGroupRetries limits timeouts in a row and not
    // those of the whole transfer.
    retries = 0;
    sendGroup();
}

void BootloaderCore::onVerifyReply(const QByteArray &data) {
    stopTimer();
    if (uint8_t(data[3]) == BootloaderFrames::kRunningApp) {
        percent = kDonePercent;
        progressTo(kDonePercent, QStringLiteral("升级成功！"));
        log(QStringLiteral("升级验证成功，电机运行在 App 模式"));
        enter(UpgradePhase::Completed);
        return;
    }
    log(QStringLiteral("电机仍在 Loader 模式，继续等待..."));
    // With kRestartQueries at 2, the third loader answer fails the upgrade. Timeouts in this phase
    // raise the same counter, so they use up these repeats too.
    if (retries >= kRestartQueries) {
        fail(QStringLiteral("升级验证失败，电机未正常启动"));
        return;
    }
    ++retries;
    progressTo(kVerifyingPercent,
               QStringLiteral("等待电机重启... (%1/%2)").arg(retries).arg(kRestartQueries));
    // When this wait ends, entryStep() schedules a second one before the query, so the next query
    // goes out after two delays of 4 s.
    schedule(Pending::RepeatEntry);
}

BootloaderCore::Actions BootloaderCore::expired(BootloaderTimer timer) {
    return timer == BootloaderTimer::Reply ? timeout() : waitOver();
}

BootloaderCore::Actions BootloaderCore::timeout() {
    log(QStringLiteral("阶段 %1 超时，重试次数: %2").arg(int(current)).arg(retries));
    switch (current) {
    case UpgradePhase::Idle:
    case UpgradePhase::Completed:
    case UpgradePhase::Failed:
        break;
    case UpgradePhase::TransferData:
        // Ten retries mean that a group is sent up to eleven times before the transfer fails.
        if (retries >= kGroupRetries)
            fail(QStringLiteral("数据传输超时，电机断联"));
        else
            retry();
        break;
    // Silence is not a failure here, because the motor may already be restarting; the verification
    // query decides instead.
    case UpgradePhase::JumpToApp:
        log(QStringLiteral("跳转App响应超时，电机可能正在重启，进入验证阶段"));
        enter(UpgradePhase::VerifyUpgrade);
        break;
    default:
        if (retries >= kCommandRetries) {
            fail(QStringLiteral("通信超时，电机断联"));
            // Reported after UpgradeFinished, and only from this branch: a data transfer that
            // times out does not report a lost motor.
            report(UpgradeMotorLost{});
        } else {
            retry();
        }
        break;
    }
    return take();
}

// Repeats the step without enter(), which would reset `retries` to 0 and let the phase retry
// without end.
void BootloaderCore::retry() {
    ++retries;
    log(QStringLiteral("重试当前命令"));
    entryStep();
}

// Every wait restarts the one timer, so only the latest can run out; one
// whose phase ended meanwhile has nothing left to do.
BootloaderCore::Actions BootloaderCore::waitOver() {
    if (pending == Pending::None)
        return {};
    const Pending what = pending;
    // Cleared before the step runs, because entryStep() may schedule a new wait whose marker would
    // otherwise be erased.
    pending = Pending::None;
    if (what == Pending::Request)
        sendRequest();
    else
        entryStep();
    return take();
}

BootloaderCore::Actions BootloaderCore::cancel() {
    // Issued even when no upgrade is running; the restart wait is dropped by fail().
    stopTimer();
    if (isRunning()) {
        log(QStringLiteral("升级被取消"));
        fail(QStringLiteral("升级被取消"));
    }
    return take();
}

// Sets the phase directly, so no UpgradePhaseEntered is reported for Failed. It does not stop the
// reply timer: callers have stopped it already or are handling its expiry.
void BootloaderCore::fail(const QString &message) {
    current = UpgradePhase::Failed;
    dropWait();
    report(UpgradeFinished{false, message});
    log(QStringLiteral("升级失败: ") + message);
}

void BootloaderCore::send(uint canId, const QByteArray &data) {
    out.append(BootloaderAction::send(canId, data));
}

void BootloaderCore::armTimer() {
    out.append(BootloaderAction::startTimer(BootloaderTimer::Reply, kReplyTimeoutMs));
}

void BootloaderCore::stopTimer() {
    out.append(BootloaderAction::stopTimer(BootloaderTimer::Reply));
}

// A wait of the phase that ends is stopped: nothing is left running.
void BootloaderCore::dropWait() {
    if (pending == Pending::None)
        return;
    pending = Pending::None;
    out.append(BootloaderAction::stopTimer(BootloaderTimer::Restart));
}

void BootloaderCore::schedule(Pending what) {
    pending = what;
    out.append(BootloaderAction::startTimer(BootloaderTimer::Restart, kRestartDelayMs));
}

// Does not store the percentage; progress() returns `percent`, which is set separately, so the 95
// shown during verification does not appear there.
void BootloaderCore::progressTo(int percentage, const QString &message) {
    report(UpgradeProgress{percentage, message});
}

void BootloaderCore::report(const BootloaderEvent &event) {
    out.append(BootloaderAction::report(event));
}

void BootloaderCore::log(const QString &line) {
    // "[Bootloader][TX] ..." but "[Bootloader] 进入阶段: ...".
    out.append(BootloaderAction::log(
        kTag + (line.startsWith(QLatin1Char('[')) ? line : QLatin1Char(' ') + line)));
}

BootloaderCore::Actions BootloaderCore::take() {
    Actions actions;
    // The swap leaves `out` empty, so no action is handed over twice.
    actions.swap(out);
    return actions;
}
