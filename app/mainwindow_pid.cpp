// The PID configuration page: current-loop commands through the motor
// controller, the advanced loops through the advanced PID controller, and
// their results as page values, message boxes and debug lines.
#include "logcategories.h"
#include "mainwindow.h"

#include "advancedpidcontroller.h"
#include "functioncode.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"

#include <QDebug>

using CanProtocol::AdvancedPIDParams;

namespace {

// The texts of one advanced loop, by the controller's selector.
struct LoopTexts {
    // Shown as it stands; the message that comes with a successful write is not used.
    const char *setOk;
    // Needs its %1, which showAdvancedSet fills with the controller's message.
    const char *setFailed;
    // Start of a debug line, with the text from paramsText streamed after it; no box is shown for
    // a successful read.
    const char *readOk;
    // Needs its %1 for the message, unlike readFailedLine, which has the message streamed behind
    // it.
    const char *readFailedBox;
    const char *readFailedLine;
};

// Indexed directly by the selector the slots below pass: 0 speed, 1 triple-loop position, 2
// single-loop position. Rows must keep that order, which is neither the order of the write-all
// steps nor that of savedLoopName. The texts are plain char literals, so each use goes through
// QString::fromUtf8.
const LoopTexts kLoops[] = {
    {"速度环高级PID参数设置成功！", "速度环高级PID参数设置失败: %1",
     "[MainWindow] 速度环高级PID参数读取成功:", "速度环高级PID参数读取失败: %1",
     "[MainWindow] 读取速度环 PID 失败:"},
    {"位置环高级PID参数设置成功！", "位置环高级PID参数设置失败: %1",
     "[MainWindow] 位置三环高级PID参数读取成功:", "位置三环高级PID参数读取失败: %1",
     "[MainWindow] 读取位置三环 PID 失败:"},
    {"单位置环高级PID参数设置成功！", "单位置环高级PID参数设置失败: %1",
     "[MainWindow] 位置单环高级PID参数读取成功:", "位置单环高级PID参数读取失败: %1",
     "[MainWindow] 读取位置单环 PID 失败:"},
};

// Each arg call fills the lowest-numbered marker still left, so the order of the calls must match
// the numbering. %10 counts as marker ten, not as %1 followed by a zero, and is therefore filled
// last, by PidMode.
QString paramsText(const AdvancedPIDParams &p) {
    return QStringLiteral("Kp=%1 Ki=%2 Kd=%3 Kd_fc=%4 Kd_fp=%5 Kd_fz=%6 Out_fc=%7 KiLmt=%8 "
                          "OutLmt=%9 PidMode=%10")
        .arg(p.Kp)
        .arg(p.Ki)
        .arg(p.Kd)
        .arg(p.Kd_fc)
        .arg(p.Kd_fp)
        .arg(p.Kd_fz)
        .arg(p.Out_fc)
        .arg(p.KiLmt)
        .arg(p.OutLmt)
        .arg(p.PidMode);
}

} // namespace

// The array follows the numeric values of ControlLoop: 0 current, 1 speed, 2 single position, 3
// position. Value 2 thus names the single loop, as selector 2 does in kLoops, but value 1 is speed
// here and triple position there. An empty loop falls back to the plain word PID.
QString MainWindow::savedLoopName(std::optional<ControlLoop> loop) {
    static const char *const names[] = {"电流环", "速度环", "单位置环", "位置环"}; // by loop
    return loop ? QString::fromUtf8(names[int(*loop)]) : QStringLiteral("PID");
}

// Only the current loop, number 0, is read by this route; the page asks for the three advanced
// loops through signals of their own, connections 47 to 49.
void MainWindow::onPidReadRequested(int loop) {
    if (loop == 0)
        motorController->queryCurrentPID();
}

void MainWindow::onPidWriteRequested(int loop) {
    if (loop == 0)
        writeCurrentPID();
}

// Serves both the page's single write and step 0 of write-all. The card holds just kp and ki, so
// the third gain is sent as zero.
void MainWindow::writeCurrentPID() {
    const auto [kp, ki] = pidConfigPage->currentPI();
    motorController->setCurrentPID(float(kp), float(ki), 0.0f);
}

// The four reads are requested in a row without waiting for answers; each result comes back by its
// own signal, and a failed advanced read gets its own box.
void MainWindow::onPidReadAll() {
    motorController->queryCurrentPID();
    advancedPidController->readVelocityPID();
    advancedPidController->readPositionPID();
    advancedPidController->readUnitPositionPID();
}

// The third gain is dropped, since the current card has no place for it.
void MainWindow::onCurrentPIDReceived(float kp, float ki, float) {
    pidConfigPage->setCurrentPI(kp, ki);
}

// The number is turned into a ControlLoop by controlLoopAt, the same conversion the save request
// goes through; a number without a loop still gets a box, with the fallback name.
void MainWindow::onPidSaved(bool success, int loop) {
    if (success)
        MessageBoxes::information(this, QStringLiteral("提示"),
                                  savedLoopName(controlLoopAt(loop)) +
                                      QStringLiteral(" PID 参数已保存到 Flash"));
    else
        MessageBoxes::warning(this, QStringLiteral("警告"),
                              savedLoopName(controlLoopAt(loop)) +
                                  QStringLiteral(" PID 参数保存失败"));
}

// Also called straight from connections 52 to 54, which pass failed reads too.
void MainWindow::fillAdvancedCard(int loop, bool success, const AdvancedPIDParams &params) {
    // A failed read leaves the card's values as they were, instead of showing parameters that did
    // not come from the motor.
    if (!success)
        return;
    const PIDCardValues values = PIDCardValues::of(params);
    switch (loop) {
    case 0:
        pidConfigPage->setVelocityValues(values);
        return;
    case 1:
        pidConfigPage->setPositionTripleValues(values);
        return;
    default:
        pidConfigPage->setPositionSingleValues(values);
        return;
    }
}

// Write-all steps: the current card, then the speed, single and triple cards.
// Each card is written when the one before has its result, and one box
// tells how all of them went.
namespace {
// Indexed by write-all step, and used to name a failed card in the closing box.
const char *const kWriteAllCards[] = {"电流环 PI", "速度环 PID", "位置单环 PID", "位置三环 PID"};
// The step of each advanced loop, by the controller's selector.
constexpr int kWriteAllStepOfLoop[] = {1, 3, 2};
} // namespace

void MainWindow::startWriteAll() {
    // A step of -1 means idle; 0 to 3 is the card whose result is awaited. Starting again in
    // between would reset the step while a result is still due.
    if (writeAllStep >= 0)
        return; // one write-all at a time; its box is still to come
    writeAllFailed.clear();
    // Set before the write, so that a result arriving while writeCurrentPID is still running
    // already finds its step.
    writeAllStep = 0;
    writeCurrentPID();
}

void MainWindow::writeNextCard() {
    // The step moves on before the write for the same reason as in startWriteAll. Each card's
    // values are asked of the page when its turn comes, not when the run starts.
    switch (++writeAllStep) {
    case 1:
        advancedPidController->writeVelocityPID(
            pidConfigPage->cardParams(PIDConfigPage::SpeedCard));
        return;
    case 2:
        advancedPidController->writeUnitPositionPID(
            pidConfigPage->cardParams(PIDConfigPage::PosSingleCard));
        return;
    case 3:
        advancedPidController->writePositionPID(
            pidConfigPage->cardParams(PIDConfigPage::PosTripleCard));
        return;
    default:
        // Idle again before the box opens: from here on a result gets a box of its own and a new
        // write-all may start.
        writeAllStep = -1;
        if (writeAllFailed.isEmpty())
            MessageBoxes::information(this, QStringLiteral("成功"),
                                      QStringLiteral("PID参数设置成功！"));
        else
            MessageBoxes::warning(this, QStringLiteral("失败"),
                                  QStringLiteral("PID参数设置失败：%1")
                                      .arg(writeAllFailed.join(QStringLiteral("、"))));
        return;
    }
}

// Returns true when the result belongs to the step being waited for, and the caller then shows no
// box. Outside a run the step is -1, which matches no card, so single writes keep their own boxes.
bool MainWindow::takeWriteAllResult(int step, bool success, const QString &why) {
    if (writeAllStep != step)
        return false;
    // A failure is noted and the run goes on. If the speed card fails with "X", the list gains
    // "速度环 PID（X）", step 2 is still written, and the closing box names the speed card. Passing
    // both strings to one arg call fills the markers in a single pass, so a percent sign in why
    // stays as it is.
    if (!success)
        writeAllFailed
            << QStringLiteral("%1（%2）").arg(QString::fromUtf8(kWriteAllCards[step]), why);
    writeNextCard();
    return true;
}

// The current card's write went unanswered or never left.
void MainWindow::writeAllCommandEnded(uint8_t func, const QString &why) {
    // Only the current card's command ends here; the advanced cards report failure through their
    // own set signals. If step 0 is not the one awaited, takeWriteAllResult turns the call down
    // and nothing changes.
    if (func == CanProtocol::Fn::CurrentPid)
        takeWriteAllResult(0, false, why);
}

void MainWindow::showAdvancedSet(int loop, bool success, const QString &message) {
    // The selector is turned into a step first: selector 1, the triple loop, is step 3, and
    // selector 2, the single loop, is step 2.
    if (takeWriteAllResult(kWriteAllStepOfLoop[loop], success, message))
        return;
    const LoopTexts &t = kLoops[loop];
    if (success)
        MessageBoxes::information(this, QStringLiteral("成功"), QString::fromUtf8(t.setOk));
    else
        MessageBoxes::warning(this, QStringLiteral("失败"),
                              QString::fromUtf8(t.setFailed).arg(message));
}

void MainWindow::showAdvancedRead(int loop, bool success, const AdvancedPIDParams &params,
                                  const QString &message) {
    const LoopTexts &t = kLoops[loop];
    if (success) {
        // Without noquote, QDebug would put quotation marks around both strings.
        qCDebug(lcMainWindow).noquote() << QString::fromUtf8(t.readOk) << paramsText(params);
        // Connections 52 to 54 hand the same result to fillAdvancedCard as well, so both calls put
        // the same values on the card.
        fillAdvancedCard(loop, true, params);
        return;
    }
    MessageBoxes::warning(this, QStringLiteral("失败"),
                          QString::fromUtf8(t.readFailedBox).arg(message));
    qCDebug(lcMainWindow).noquote() << QString::fromUtf8(t.readFailedLine) << message;
}

void MainWindow::onVelocityAdvancedPIDSet(bool success, QString message) {
    showAdvancedSet(0, success, message);
}

void MainWindow::onPositionTripleAdvancedPIDSet(bool success, QString message) {
    showAdvancedSet(1, success, message);
}

void MainWindow::onPositionSingleAdvancedPIDSet(bool success, QString message) {
    showAdvancedSet(2, success, message);
}

void MainWindow::onVelocityAdvancedPIDReceived(bool success, AdvancedPIDParams params,
                                               QString message) {
    showAdvancedRead(0, success, params, message);
}

void MainWindow::onPositionTripleAdvancedPIDReceived(bool success, AdvancedPIDParams params,
                                                     QString message) {
    showAdvancedRead(1, success, params, message);
}

void MainWindow::onPositionSingleAdvancedPIDReceived(bool success, AdvancedPIDParams params,
                                                     QString message) {
    showAdvancedRead(2, success, params, message);
}
