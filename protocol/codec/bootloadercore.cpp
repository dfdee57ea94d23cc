#include "bootloadercore.h"

#include "functioncode.h"

namespace {
namespace Fn = CanProtocol::Fn;
const QString kTag = QStringLiteral("[Bootloader]");
constexpr int kVerifyingPercent = 95;
constexpr int kDonePercent = 100;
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
    default:
        return QStringLiteral("跳转 App 成功，准备验证");
    }
}

UpgradePhase next(UpgradePhase phase) {
    return UpgradePhase(int(phase) + 1);
}
} // namespace

bool BootloaderCore::isRunning() const {
    return current != UpgradePhase::Idle && current != UpgradePhase::Completed &&
           current != UpgradePhase::Failed;
}

BootloaderCore::Actions BootloaderCore::start(const QString &path, uint8_t devId,
                                              const FileReader &read) {
    if (isRunning()) {
        log(QStringLiteral("升级已在进行中"));
        return take();
    }
    if (!load(path, read)) {
        BootloaderAction finish{BootloaderAction::Finish};
        finish.text = QStringLiteral("加载bin文件失败");
        out.append(finish);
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
    const std::optional<QByteArray> file = read();
    if (!file) {
        log(QStringLiteral("无法打开文件: ") + path);
        return false;
    }
    if (file->isEmpty()) {
        log(QStringLiteral("文件为空"));
        return false;
    }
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
    current = phase;
    retries = 0;
    pending = Pending::None;
    entryStep();
    BootloaderAction changed{BootloaderAction::PhaseChanged};
    changed.phase = phase;
    changed.text = BootloaderFrames::phaseDescription(phase);
    out.append(changed);
    log(QStringLiteral("进入阶段: ") + changed.text);
}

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
    case UpgradePhase::Completed: {
        BootloaderAction finish{BootloaderAction::Finish};
        finish.success = true;
        finish.text = QStringLiteral("电机升级成功！");
        out.append(finish);
        break;
    }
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
    send(verify ? BootloaderFrames::kVerifyId : 0x380u | target, requestFor(current, guardWord));
    armTimer();
}

void BootloaderCore::sendGroup() {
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
    percent = int(double(group) / double(groups) * 100.0);
    progressTo(percent, QStringLiteral("正在传输数据... %1%").arg(percent));
}

BootloaderCore::Actions BootloaderCore::reply(uint canId, const QByteArray &data,
                                              bool timerActive) {
    if (!isRunning() || !BootloaderFrames::isReplyFrom(canId, target))
        return {};
    using namespace BootloaderFrames;
    switch (current) {
    case UpgradePhase::CheckConnection:
        if (isReply(data, kFullReplyLength, Fn::DeviceId)) {
            stopTimer();
            log(QStringLiteral("电机连接正常，当前状态: %1")
                    .arg(runningImageText(uint8_t(data[3]))));
            enter(UpgradePhase::JumpToBootloader);
        }
        break;
    case UpgradePhase::TransferData:
        if (isReply(data, kFullReplyLength, Fn::FirmwareData, true))
            onDataReply(data, timerActive);
        break;
    case UpgradePhase::VerifyUpgrade:
        // The query is a broadcast: with several upgrades on one bus the
        // motor also answers the others' queries, which must not count as
        // answers to ours (nor use up its time to restart).
        if (timerActive && isReply(data, kFullReplyLength, Fn::DeviceId))
            onVerifyReply(data);
        break;
    default:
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
        group = expected;
    }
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
    if (retries >= kRestartQueries) {
        fail(QStringLiteral("升级验证失败，电机未正常启动"));
        return;
    }
    ++retries;
    progressTo(kVerifyingPercent,
               QStringLiteral("等待电机重启... (%1/%2)").arg(retries).arg(kRestartQueries));
    schedule(Pending::RepeatEntry);
}

BootloaderCore::Actions BootloaderCore::timeout() {
    log(QStringLiteral("阶段 %1 超时，重试次数: %2").arg(int(current)).arg(retries));
    switch (current) {
    case UpgradePhase::Idle:
    case UpgradePhase::Completed:
    case UpgradePhase::Failed:
        break;
    case UpgradePhase::TransferData:
        if (retries >= kGroupRetries)
            fail(QStringLiteral("数据传输超时，电机断联"));
        else
            retry();
        break;
    case UpgradePhase::JumpToApp:
        log(QStringLiteral("跳转App响应超时，电机可能正在重启，进入验证阶段"));
        enter(UpgradePhase::VerifyUpgrade);
        break;
    default:
        if (retries >= kCommandRetries) {
            fail(QStringLiteral("通信超时，电机断联"));
            out.append(BootloaderAction{BootloaderAction::Disconnected});
        } else {
            retry();
        }
        break;
    }
    return take();
}

void BootloaderCore::retry() {
    ++retries;
    log(QStringLiteral("重试当前命令"));
    entryStep();
}

BootloaderCore::Actions BootloaderCore::delayOver(quint64 delayToken) {
    if (pending == Pending::None || delayToken != token)
        return {};
    const Pending what = pending;
    pending = Pending::None;
    if (what == Pending::Request)
        sendRequest();
    else
        entryStep();
    return take();
}

BootloaderCore::Actions BootloaderCore::cancel() {
    stopTimer();
    if (isRunning()) {
        log(QStringLiteral("升级被取消"));
        fail(QStringLiteral("升级被取消"));
    }
    return take();
}

void BootloaderCore::fail(const QString &message) {
    current = UpgradePhase::Failed;
    pending = Pending::None;
    BootloaderAction finish{BootloaderAction::Finish};
    finish.text = message;
    out.append(finish);
    log(QStringLiteral("升级失败: ") + message);
}

void BootloaderCore::send(uint canId, const QByteArray &data) {
    BootloaderAction action{BootloaderAction::Send};
    action.canId = canId;
    action.data = data;
    out.append(action);
}

void BootloaderCore::armTimer() {
    BootloaderAction action{BootloaderAction::ArmTimer};
    action.value = kReplyTimeoutMs;
    out.append(action);
}

void BootloaderCore::stopTimer() {
    out.append(BootloaderAction{BootloaderAction::StopTimer});
}

void BootloaderCore::schedule(Pending what) {
    pending = what;
    BootloaderAction action{BootloaderAction::Delay};
    action.value = kRestartDelayMs;
    action.token = ++token;
    out.append(action);
}

void BootloaderCore::progressTo(int percentage, const QString &message) {
    BootloaderAction action{BootloaderAction::Progress};
    action.value = percentage;
    action.text = message;
    out.append(action);
}

void BootloaderCore::log(const QString &line) {
    BootloaderAction action{BootloaderAction::Log};
    // "[Bootloader][TX] ..." but "[Bootloader] 进入阶段: ...".
    action.text = kTag + (line.startsWith(QLatin1Char('[')) ? line : QLatin1Char(' ') + line);
    out.append(action);
}

BootloaderCore::Actions BootloaderCore::take() {
    Actions actions;
    actions.swap(out);
    return actions;
}
