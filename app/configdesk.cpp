/*
 * Runs backup and restore as a small state machine around one ConfigSession. A request passes
 * ready(), sets the step and starts the session; the queued reply is accepted only in a matching
 * step, which returns to Idle before any box or dialog opens. A restore uses the session twice: a
 * preview pass collects the differences, and once the user accepts them a second pass writes the
 * same file contents to the same motor.
 */
#include "configdesk.h"

#include "canlink.h"
#include "configdiffdialog.h"
#include "configfile.h"
#include "filelocations.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>

namespace {

const QString kFilter = QStringLiteral("配置文件 (*.json);;所有文件 (*)");
constexpr int kStatusShownMs = 8000;

// Two hex digits, zero padded: 5 becomes 0x05.
QString motorName(uint8_t id) {
    return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0'));
}

} // namespace

ConfigDesk::ConfigDesk(QMainWindow *window, MonitorPage *page, CanLink *link,
                       MotorController *motor, AdvancedPIDController *pid, QObject *parent)
    : QObject(parent)
    , window(window)
    , link(link)
    , motor(motor)
    , session(new ConfigSession(link, motor, pid, this)) {
    connect(page, &MonitorPage::requestConfigBackup, this, &ConfigDesk::backup);
    connect(page, &MonitorPage::requestConfigRestore, this, &ConfigDesk::restore);
    // Queued: the session ends on a reply it sees before the frame hub does,
    // so the desk stays busy (and the window's per-command boxes held) until
    // that reply has filled the pages.
    connect(session, &ConfigSession::readDone, this, &ConfigDesk::onReadDone, Qt::QueuedConnection);
    // Queued like restoreDone, since calls queued to one receiver keep their order: differences
    // emitted first are stored before onRestoreDone() looks at them.
    connect(session, &ConfigSession::differences, this, &ConfigDesk::onDifferences,
            Qt::QueuedConnection);
    connect(session, &ConfigSession::restoreDone, this, &ConfigDesk::onRestoreDone,
            Qt::QueuedConnection);
}

bool ConfigDesk::ready() {
    // link and motor are QPointers, so this also catches either object having been deleted.
    if (!link || !link->isConnected() || !motor) {
        MessageBoxes::warning(window, QStringLiteral("警告"), QStringLiteral("请先连接CAN设备！"));
        return false;
    }
    // step covers this desk's own work; isBusy() also covers a run started by others through
    // configSession().
    if (step != Step::Idle || session->isBusy()) {
        window->statusBar()->showMessage(QStringLiteral("配置读写正在进行，请稍候"),
                                         kStatusShownMs);
        return false;
    }
    return true;
}

void ConfigDesk::backup() {
    if (!ready())
        return;
    // Fixed at the click, so selecting another motor during the read does not redirect it.
    target = motor->devId;
    step = Step::Backup;
    window->statusBar()->showMessage(
        QStringLiteral("正在读取电机 %1 的配置…").arg(motorName(target)));
    session->read(target);
}

void ConfigDesk::onReadDone(bool ok, const MotorConfig &config, const QString &error) {
    // A read that ends in any other step was not asked for by a backup here and must not open a
    // save dialog.
    if (step != Step::Backup)
        return;
    step = Step::Idle;
    if (!ok) {
        finish(QStringLiteral("备份配置失败"));
        MessageBoxes::warning(window, QStringLiteral("失败"),
                              QStringLiteral("读取电机配置失败：%1").arg(error));
        return;
    }
    // The progress message was shown without a timeout and would otherwise stay up behind the file
    // dialog.
    window->statusBar()->clearMessage();
    QString path = QFileDialog::getSaveFileName(
        window, QStringLiteral("备份配置"),
        FileLocations::suggestedPath(config.node, QStringLiteral("json")), kFilter);
    FileLocations::remember(path);
    if (path.isEmpty())
        return;
    // A bare name gets the extension: "motor" becomes "motor.json", while "motor.txt" is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    QString why;
    if (!ConfigFile::write(path, config, &why)) {
        finish(QStringLiteral("备份配置失败"));
        MessageBoxes::warning(window, QStringLiteral("失败"), why);
        return;
    }
    finish(QStringLiteral("配置已备份到 %1").arg(path));
    MessageBoxes::information(
        window, QStringLiteral("成功"),
        QStringLiteral("电机 %1 的配置已备份到\n%2").arg(motorName(config.node), path));
}

void ConfigDesk::restore() {
    if (!ready())
        return;
    // Taken before the dialog opens, so the file is compared with the motor that was selected at
    // the click.
    target = motor->devId;
    const QString path = QFileDialog::getOpenFileName(window, QStringLiteral("恢复配置"),
                                                      FileLocations::startFolder(), kFilter);
    FileLocations::remember(path);
    if (path.isEmpty())
        return;
    QString why;
    const std::optional<MotorConfig> read = ConfigFile::read(path, &why);
    if (!read) {
        MessageBoxes::warning(window, QStringLiteral("警告"), why);
        return;
    }
    // The link may have gone while the dialog was open.
    if (!ready())
        return;
    filePath = path;
    // Kept as a member because the write pass sends these same values; a change to the file on
    // disk after the preview has no effect.
    file = *read;
    step = Step::Preview;
    window->statusBar()->showMessage(
        QStringLiteral("正在比较电机 %1 与配置文件…").arg(motorName(target)));
    // The last argument asks for a comparison only; showPreview() passes false to write.
    session->restore(target, file, true);
}

void ConfigDesk::onDifferences(const QList<ConfigDiff> &diffs) {
    // Only the preview's list is kept, so differences reported during the write pass do not
    // replace it.
    if (step == Step::Preview)
        previewDiffs = diffs;
}

void ConfigDesk::onRestoreDone(ConfigSession::Outcome outcome, const QStringList &mismatched,
                               const QString &message) {
    using Outcome = ConfigSession::Outcome;
    // Remembered because step goes back to Idle before the outcome is handled, and Done means
    // "compared" after Preview but "written" after Writing.
    const Step was = step;
    if (was == Step::Idle || was == Step::Backup)
        return;
    step = Step::Idle;
    if (was == Step::Preview && outcome == Outcome::Done) {
        // With differences the user decides next; without any there is nothing to write, and the
        // session's message is shown instead.
        if (!previewDiffs.isEmpty()) {
            showPreview();
            return;
        }
        finish(message);
        MessageBoxes::information(window, QStringLiteral("提示"), message);
        return;
    }
    if (outcome == Outcome::Done) {
        finish(QStringLiteral("配置已恢复"));
        MessageBoxes::information(
            window, QStringLiteral("成功"),
            QStringLiteral("电机 %1 的配置已写入、保存并回读校验一致").arg(motorName(target)));
        return;
    }
    // Failures of both passes end here; only a failed verification lists the mismatched values.
    finish(QStringLiteral("恢复配置失败"));
    if (outcome == Outcome::VerifyFailed)
        MessageBoxes::warning(window, QStringLiteral("失败"),
                              QStringLiteral("配置已写入，但回读与文件不符"),
                              mismatched.join(QLatin1Char('\n')));
    else
        MessageBoxes::warning(window, QStringLiteral("失败"),
                              QStringLiteral("恢复配置失败：%1").arg(message));
}

void ConfigDesk::showPreview() {
    window->statusBar()->clearMessage();
    dialog = new ConfigDiffDialog(filePath, target, previewDiffs, window);
    // The dialog deletes itself on closing, and the QPointer member then becomes null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Written to the motor the differences were read from, whichever is
    // selected by now.
    connect(dialog, &QDialog::accepted, this, [this] {
        // Asked again because the link may have dropped while the dialog was open; in that case
        // nothing is written.
        if (!ready())
            return;
        step = Step::Writing;
        window->statusBar()->showMessage(
            QStringLiteral("正在写入电机 %1 的配置…").arg(motorName(target)));
        session->restore(target, file, false);
    });
    connect(dialog, &QDialog::rejected, this,
            [this] { finish(QStringLiteral("已取消恢复，未写入任何参数")); });
    // open() returns at once, so the answer arrives through the two connections above and they
    // must be made first.
    dialog->open();
}

// Replaces the untimed progress message with one that clears itself after 8 seconds. It leaves
// step alone, so callers set that themselves.
void ConfigDesk::finish(const QString &status) {
    window->statusBar()->showMessage(status, kStatusShownMs);
}
