#include "bootloadercontroller.h"
#include "logcategories.h"

#include "bootloaderframes.h"
#include "canlink.h"
#include "userfile.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

struct ImageRead {
    QByteArray bytes;
    QString error; // empty when `bytes` is the whole file
};

namespace {
const QString kGuardWordKey = QStringLiteral("bootloader/guardWord");

// The guard word the settings name, else the default one. A word that is
// not eight hex digits is not guessed at: the default goes out, and the log
// says why.
uint32_t configuredGuardWord() {
    const QVariant value = QSettings().value(kGuardWordKey);
    if (!value.isValid())
        return BootloaderFrames::kDefaultGuardWord;
    if (const auto word = BootloaderFrames::parseGuardWord(value.toString()))
        return *word;
    const QString fallback =
        QStringLiteral("%1").arg(BootloaderFrames::kDefaultGuardWord, 8, 16).toUpper();
    qCWarning(lcBootloader).noquote()
        << QStringLiteral("[Bootloader] 设置 %1 = \"%2\" 不是 8 位十六进制数，"
                          "使用默认值 %3")
               .arg(kGuardWordKey, value.toString(), fallback);
    return BootloaderFrames::kDefaultGuardWord;
}

// The largest image whose group indices fit in their 24 bits.
constexpr qint64 kMaxImageBytes =
    qint64(BootloaderFrames::kMaxGroups) * BootloaderFrames::kGroupBytes;
// Read on the window's thread up to this size (a few milliseconds at most),
// on a thread of its own beyond.
constexpr qint64 kMaxInlineBytes = UserFile::kMiB;
constexpr qint64 kChunkBytes = UserFile::kMiB;

// Exactly the `size` bytes the file had when opened, or why not.
ImageRead readImage(QFile &file, qint64 size, const DetachedTask::GoOn &goOn) {
    const UserFile::Snapshot opened = UserFile::snapshot(file);
    ImageRead read;
    read.bytes.reserve(size);
    while (read.bytes.size() < size) {
        if (goOn && !goOn())
            return {};
        const QByteArray chunk = file.read(qMin(kChunkBytes, size - read.bytes.size()));
        if (chunk.isEmpty())
            break;
        read.bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        read.error = UserFile::errorText(file.error());
    else if (read.bytes.size() != size || !file.atEnd() || !(UserFile::snapshot(file) == opened))
        read.error = QStringLiteral("文件在读取时被修改");
    return read;
}

} // namespace

// Both timers are the runner's, named for whoever looks for them; the reply
// timer's expiry goes through onTimeout.
BootloaderController::BootloaderController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , runner(this, link, lcBootloader,
             {[this](BootloaderTimer timer) {
                  if (timer == BootloaderTimer::Reply)
                      onTimeout();
                  else
                      run(core.expired(timer));
              },
              [this](const BootloaderEvent &event) { report(event); },
              // With the link gone the frame is lost: the reply timer reports it.
              [this](const BootloaderAction &sent, bool) {
                  if (this->link)
                      emit frameSent(sent.canId, sent.data);
              }}) {
    runner.timer(BootloaderTimer::Reply)->setObjectName(QStringLiteral("replyTimer"));
    runner.timer(BootloaderTimer::Restart)->setObjectName(QStringLiteral("restartTimer"));
}

BootloaderController::~BootloaderController() {
    imageLoad.cancel(); // quietly: nobody is left to tell
    cancelUpgrade();
}

void BootloaderController::startUpgrade(const QString &filePath, uint8_t id) {
    if (core.isRunning() || imageLoad.isRunning()) {
        qCDebug(lcBootloader).noquote() << QStringLiteral("[Bootloader] 升级已在进行中");
        return;
    }
    devId = id;
    core.setGuardWord(configuredGuardWord());
    auto file = std::make_shared<QFile>();
    qint64 size = 0;
    QString reason;
    if (!UserFile::openForReading(*file, filePath, kMaxImageBytes, size, reason))
        return refuseImage(filePath, reason);
    if (size == 0)
        return refuseImage(filePath, QStringLiteral("文件为空"));
    if (size <= kMaxInlineBytes)
        return startWith(filePath, readImage(*file, size, {}));
    emit upgradeProgress(0, QStringLiteral("正在读取固件文件..."));
    imageLoad.start([this, file, size, filePath](const DetachedTask::GoOn &goOn) {
        const ImageRead read = readImage(*file, size, goOn);
        return std::function<void()>([this, filePath, read] { startWith(filePath, read); });
    });
}

void BootloaderController::startWith(const QString &filePath, const ImageRead &read) {
    if (!read.error.isEmpty())
        return refuseImage(filePath, read.error);
    run(core.start(filePath, devId, [&read] { return std::optional<QByteArray>(read.bytes); }));
}

void BootloaderController::refuseImage(const QString &filePath, const QString &reason) {
    qCDebug(lcBootloader).noquote()
        << QStringLiteral("[Bootloader] 无法加载 %1：%2").arg(filePath, reason);
    emit upgradeCompleted(false, QStringLiteral("加载bin文件失败：%1").arg(reason));
}

void BootloaderController::cancelUpgrade() {
    if (imageLoad.isRunning()) {
        imageLoad.cancel();
        emit upgradeCompleted(false, QStringLiteral("升级被取消"));
        return;
    }
    run(core.cancel());
}

void BootloaderController::handleResponse(uint canId, const QByteArray &data) {
    run(core.frame(canId, data, runner.isActive(BootloaderTimer::Reply)));
}

void BootloaderController::onTimeout() {
    run(core.expired(BootloaderTimer::Reply));
}

void BootloaderController::run(const BootloaderCore::Actions &actions) {
    runner.run(actions);
}

void BootloaderController::report(const BootloaderEvent &event) {
    if (const auto *p = std::get_if<UpgradeProgress>(&event))
        emit upgradeProgress(p->percentage, p->message);
    else if (const auto *f = std::get_if<UpgradeFinished>(&event))
        emit upgradeCompleted(f->success, f->message);
    else if (const auto *e = std::get_if<UpgradePhaseEntered>(&event))
        emit phaseChanged(e->phase, e->description);
    else
        emit motorDisconnected();
}
