#include "bootloadercontroller.h"
#include "logcategories.h"

#include "canlink.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QTimer>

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

std::optional<QByteArray> readWhole(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
} // namespace

BootloaderController::BootloaderController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , responseTimer(new QTimer(this)) {
    responseTimer->setSingleShot(true);
    responseTimer->setTimerType(Qt::PreciseTimer);
    connect(responseTimer, &QTimer::timeout, this, &BootloaderController::onTimeout);
}

BootloaderController::~BootloaderController() {
    cancelUpgrade();
}

void BootloaderController::startUpgrade(const QString &filePath, uint8_t id) {
    if (!core.isRunning()) {
        devId = id;
        core.setGuardWord(configuredGuardWord());
    }
    // The core reads the file only when no upgrade runs.
    run(core.start(filePath, id, [&] { return readWhole(filePath); }));
}

void BootloaderController::cancelUpgrade() {
    run(core.cancel());
}

void BootloaderController::handleResponse(uint canId, const QByteArray &data) {
    run(core.reply(canId, data, responseTimer->isActive()));
}

void BootloaderController::onTimeout() {
    run(core.timeout());
}

void BootloaderController::run(const BootloaderCore::Actions &actions) {
    for (const BootloaderAction &action : actions)
        perform(action);
}

void BootloaderController::perform(const BootloaderAction &action) {
    switch (action.kind) {
    case BootloaderAction::Send:
        // With the link gone the frame is lost: the response timer reports it.
        if (link) {
            link->sendFrame(action.canId, false, action.data);
            emit frameSent(action.canId, action.data);
        }
        break;
    case BootloaderAction::ArmTimer:
        responseTimer->start(action.value);
        break;
    case BootloaderAction::StopTimer:
        responseTimer->stop();
        break;
    case BootloaderAction::Delay:
        QTimer::singleShot(action.value, Qt::PreciseTimer, this,
                           [this, token = action.token] { run(core.delayOver(token)); });
        break;
    case BootloaderAction::Progress:
        emit upgradeProgress(action.value, action.text);
        break;
    case BootloaderAction::Finish:
        emit upgradeCompleted(action.success, action.text);
        break;
    case BootloaderAction::PhaseChanged:
        emit phaseChanged(action.phase, action.text);
        break;
    case BootloaderAction::Disconnected:
        emit motorDisconnected();
        break;
    case BootloaderAction::Log:
        qCDebug(lcBootloader).noquote() << action.text;
        break;
    }
}
