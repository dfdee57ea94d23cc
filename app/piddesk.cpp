// The PID configuration page's concern: requests, the write-all sequence and
// the results as page values, message boxes and debug lines.
#include "piddesk.h"
#include "logcategories.h"

#include "advancedpidcontroller.h"
#include "functioncode.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"

#include <QDebug>
#include <QWidget>

#include <utility>

using CanProtocol::AdvancedPIDParams;

namespace {

// The texts of one advanced loop.
struct LoopTexts {
    // Plain UTF-8 literals, to be converted with fromUtf8 before use. The texts for failed boxes
    // hold a %1 for the reason; the line texts have none, and the details are streamed after them.
    const char *setOk;
    const char *setFailed;
    const char *readOk;
    const char *readFailedBox;
    const char *readFailedLine;
};

// Indexed by the numeric value of PIDLoop, so the rows must keep the enum's order: velocity,
// position, unit position. Reordering either side alone would show one loop's texts for another.
const LoopTexts kLoopTexts[] = {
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

// There is no range check; the loop must be one of the three that have a row.
const LoopTexts &textsOf(PIDLoop loop) {
    return kLoopTexts[int(loop)];
}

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

PidDesk::PidDesk(QWidget *window, MotorController *motor, AdvancedPIDController *advanced,
                 PIDConfigPage *page, std::function<bool()> quiet)
    : QObject(window)
    , window(window)
    , motor(motor)
    , advanced(advanced)
    , page(page)
    , quiet(std::move(quiet)) {}

QString PidDesk::savedLoopName(std::optional<ControlLoop> loop) {
    static const char *const names[] = {"电流环", "速度环", "单位置环", "位置环"}; // by loop
    // Without a loop the generic name is used, and the table is not indexed.
    return loop ? QString::fromUtf8(names[int(*loop)]) : QStringLiteral("PID");
}

void PidDesk::readRequested(int card) {
    // Only card 0, the current loop, is served here; other card numbers are ignored.
    if (card == 0)
        motor->queryCurrentPID();
}

void PidDesk::writeRequested(int card) {
    if (card == 0)
        writeCurrentPID();
}

void PidDesk::writeCurrentPID() {
    const auto [kp, ki] = page->currentPI();
    // The page offers only Kp and Ki for the current loop, so the third gain is always sent as
    // zero.
    motor->setCurrentPID(float(kp), float(ki), 0.0f);
}

void PidDesk::readAll() {
    // The four reads are issued in a row without waiting for replies, unlike write-all, which
    // moves on only with each result.
    motor->queryCurrentPID();
    advanced->readVelocityPID();
    advanced->readPositionPID();
    advanced->readUnitPositionPID();
}

void PidDesk::currentPIDReceived(float kp, float ki) {
    page->setCurrentPI(kp, ki);
}

void PidDesk::pidSaved(bool success, int index) {
    if (quiet())
        return;
    if (success)
        MessageBoxes::information(window, QStringLiteral("提示"),
                                  savedLoopName(controlLoopAt(index)) +
                                      QStringLiteral(" PID 参数已保存到 Flash"));
    else
        MessageBoxes::warning(window, QStringLiteral("警告"),
                              savedLoopName(controlLoopAt(index)) +
                                  QStringLiteral(" PID 参数保存失败"));
}

void PidDesk::fillCard(PIDLoop loop, bool success, const AdvancedPIDParams &params) {
    // A failed read leaves the values on the card as they were.
    if (!success)
        return;
    const PIDCardValues values = PIDCardValues::of(params);
    switch (loop) {
    case PIDLoop::Velocity:
        page->setVelocityValues(values);
        return;
    case PIDLoop::Position:
        page->setPositionTripleValues(values);
        return;
    case PIDLoop::UnitPosition:
        page->setPositionSingleValues(values);
        return;
    }
}

// Write-all steps: the current card, then the speed, single and triple cards.
// Each card is written when the one before has its result, and one box
// tells how all of them went.
namespace {
// Indexed by write-all step, 0 to 3, and used to name the failed cards in the closing box.
const char *const kWriteAllCards[] = {"电流环 PI", "速度环 PID", "位置单环 PID", "位置三环 PID"};

// The step of each advanced loop, by its selector.
constexpr int kWriteAllStepOfLoop[] = {1, 3, 2};
} // namespace

void PidDesk::startWriteAll() {
    // A negative step means idle; 0 to 3 is the card whose result is awaited.
    if (writeAllStep >= 0)
        return; // one write-all at a time; its box is still to come
    writeAllFailed.clear();
    // Set before the write so that a result delivered during the call already finds step 0
    // waiting.
    writeAllStep = 0;
    writeCurrentPID();
}

void PidDesk::writeNextCard() {
    // Advances first, then writes the card for the new step. Its values are read from the page
    // only now, so edits made to a later card while earlier ones are being written are included.
    // After step 3 the counter becomes 4 and the default case closes the sequence.
    switch (++writeAllStep) {
    case 1:
        advanced->writeVelocityPID(page->cardParams(PIDConfigPage::SpeedCard));
        return;
    case 2:
        advanced->writeUnitPositionPID(page->cardParams(PIDConfigPage::PosSingleCard));
        return;
    case 3:
        advanced->writePositionPID(page->cardParams(PIDConfigPage::PosTripleCard));
        return;
    default:
        // Back to idle before the box opens: the box may run its own event loop, and results
        // arriving there must not be taken for a write-all step, nor a new write-all be refused.
        writeAllStep = -1;
        if (writeAllFailed.isEmpty())
            MessageBoxes::information(window, QStringLiteral("成功"),
                                      QStringLiteral("PID参数设置成功！"));
        else
            MessageBoxes::warning(window, QStringLiteral("失败"),
                                  QStringLiteral("PID参数设置失败：%1")
                                      .arg(writeAllFailed.join(QStringLiteral("、"))));
        return;
    }
}

bool PidDesk::takeWriteAllResult(int step, bool success, const QString &why) {
    // False tells the caller that the result does not belong to the awaited step and is the
    // caller's to report. While idle the step is -1, so nothing matches.
    if (writeAllStep != step)
        return false;
    // A failure is noted but does not stop the sequence. If the speed card fails at step 1, its
    // name and reason are added to the list and step 2 is still written.
    if (!success)
        writeAllFailed
            << QStringLiteral("%1（%2）").arg(QString::fromUtf8(kWriteAllCards[step]), why);
    writeNextCard();
    return true;
}

bool PidDesk::takeCurrentCardResult(bool success, const QString &why) {
    return takeWriteAllResult(0, success, why);
}

// The current card's write went unanswered or never left.
void PidDesk::commandEnded(uint8_t func, const QString &why) {
    // Counts as a failed result, so a write-all waiting at step 0 moves on to the speed card
    // instead of staying there. At other times the call changes nothing.
    if (func == CanProtocol::Fn::CurrentPid)
        takeCurrentCardResult(false, why);
}

void PidDesk::showSet(PIDLoop loop, bool success, const QString &message) {
    // The write-all check must stand before the quiet check: it advances the sequence, and with
    // the order swapped a quiet period would skip it and leave the write-all stuck. A result it
    // takes gets no box of its own, since the closing box covers it.
    if (takeWriteAllResult(kWriteAllStepOfLoop[int(loop)], success, message) || quiet())
        return;
    const LoopTexts &t = textsOf(loop);
    if (success)
        MessageBoxes::information(window, QStringLiteral("成功"), QString::fromUtf8(t.setOk));
    else
        MessageBoxes::warning(window, QStringLiteral("失败"),
                              QString::fromUtf8(t.setFailed).arg(message));
}

void PidDesk::showRead(PIDLoop loop, bool success, const AdvancedPIDParams &params,
                       const QString &message) {
    const LoopTexts &t = textsOf(loop);
    if (success) {
        // Success gives a debug line and fills the card but opens no box, so reading all loops
        // does not interrupt the user.
        qCDebug(lcMainWindow).noquote() << QString::fromUtf8(t.readOk) << paramsText(params);
        fillCard(loop, true, params);
        return;
    }
    qCDebug(lcMainWindow).noquote() << QString::fromUtf8(t.readFailedLine) << message;
    // Quiet suppresses only the box; the failure has already been written to the debug log.
    if (quiet())
        return;
    MessageBoxes::warning(window, QStringLiteral("失败"),
                          QString::fromUtf8(t.readFailedBox).arg(message));
}
