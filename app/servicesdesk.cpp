/*
 * Turns the pages' service requests into frames for the selected motor and shows what it answers.
 * A request method checks the link, has ServiceRequests build the frame, sends it and writes a
 * line to its page at once, without waiting. Replies come in later through handleFrame(), which
 * lets through the selected motor's reply id and hands the data to two decoders in turn. The one
 * thing remembered between a request and its reply is variablePidAwaited, since that reply does
 * not tell a read from a write.
 */
#include "servicesdesk.h"

#include "calibrationpage.h"
#include "canlink.h"
#include "canprotocol.h"
#include "controllersettingspage.h"
#include "hexdigits.h"
#include "messageboxes.h"
#include "modelidentpage.h"
#include "monitorpage.h"
#include "shellframes.h"

#include <QWidget>

#include <utility>

namespace {
// The status text for requests that have their own status line; it stands beside the warning box,
// not in place of it.
const QString kRefusedStatus = QStringLiteral("请先连接设备！");
}

// The window is also the QObject parent and deletes the desk with itself. The link and the pages
// are only pointed to, so they must outlive any request or reply.
ServicesDesk::ServicesDesk(QWidget *window, CanLink *link, const Pages &pages,
                           std::function<bool()> linkUp, std::function<uint8_t()> selectedId)
    : QObject(window)
    , window(window)
    , link(link)
    , pages(pages)
    , linkUp(std::move(linkUp))
    , selectedId(std::move(selectedId)) {}

// Shows the warning itself, so a caller only has to return on false. Callers whose page has a
// status line for the request also mark it refused there, or it would keep the text of an earlier
// request.
bool ServicesDesk::serviceAllowed() {
    if (linkUp())
        return true;
    MessageBoxes::warning(window, QStringLiteral("警告"), QStringLiteral("请先连接电机设备！"));
    return false;
}

// The id is worked out once, so the frame sent and the line logged carry the same one even if the
// selection changes later.
void ServicesDesk::sendServiceFrame(const QByteArray &data, bool logTx) {
    const uint canId = CanProtocol::requestId(selectedId());
    link->sendFrame(canId, false, data);
    if (logTx)
        pages.monitor->appendLog(QStringLiteral("TX"), canId, data);
}

// Three hex digits are enough for a standard CAN id, whose 11 bits end at 7FF; the service frames
// go out as standard frames.
QString ServicesDesk::serviceTarget() const {
    return hexDigits(CanProtocol::requestId(selectedId()), 3);
}

void ServicesDesk::onZeroCalibrationRequested(uint16_t uplmt, uint16_t downlmt) {
    if (!serviceAllowed())
        return;
    sendServiceFrame(ServiceRequests::zeroCalibration(uplmt, downlmt));
    pages.calibration->appendLogLine(
        QStringLiteral("[零位标定] 已发送: CAN_ID=0x%1, 上限=%2, 下限=%3")
            .arg(serviceTarget())
            .arg(uplmt)
            .arg(downlmt));
}

void ServicesDesk::onGearAgingTestRequested() {
    if (!serviceAllowed())
        return;
    // Kept out of the monitor log; the line on the calibration page spells out the bytes instead.
    sendServiceFrame(ServiceRequests::gearAging(), false);
    pages.calibration->appendLogLine(
        QStringLiteral("[齿轮老化测试] 已发送使能命令: CAN_ID=0x%1, data=01 35")
            .arg(serviceTarget()));
}

void ServicesDesk::readVariablePID() {
    if (!serviceAllowed())
        return;
    sendServiceFrame(ServiceRequests::variablePidRead());
    // Noted for showVariablePidReply(). This is a single slot and not a queue: a second request
    // before the reply replaces what the first one noted.
    variablePidAwaited = VariablePidAwaited::Read;
    pages.calibration->appendLogLine(
        QStringLiteral("[变结构PID] 发送读取命令: CAN_ID=0x%1").arg(serviceTarget()));
}

void ServicesDesk::writeVariablePID(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt) {
    if (!serviceAllowed())
        return;
    sendServiceFrame(ServiceRequests::variablePidWrite(indownlmt, inuplmt, outUplmt));
    variablePidAwaited = VariablePidAwaited::Write;
    pages.calibration->appendLogLine(
        QStringLiteral(
            "[变结构PID] 发送写入命令: CAN_ID=0x%1, 输入下限=%2, 输入上限=%3, 输出上限=%4")
            .arg(serviceTarget())
            .arg(indownlmt)
            .arg(inuplmt)
            .arg(outUplmt));
}

// Nothing needs to be remembered here: the sliding mode replies decode to separate kinds for read
// and written.
void ServicesDesk::readSlidingMode() {
    if (!serviceAllowed())
        return;
    sendServiceFrame(ServiceRequests::slidingModeRead());
    pages.controllerSettings->setSlidingModeStatus(QStringLiteral("已发送读取命令，等待响应..."),
                                                   true);
}

void ServicesDesk::writeSlidingMode(uint16_t amp, uint16_t bw) {
    if (!serviceAllowed())
        return;
    sendServiceFrame(ServiceRequests::slidingModeWrite(amp, bw));
    pages.controllerSettings->setSlidingModeStatus(
        QStringLiteral("已发送写入命令: 幅值=%1, 带宽=%2").arg(amp).arg(bw), true);
}

void ServicesDesk::configFilter(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw, float as) {
    if (!serviceAllowed()) {
        pages.controllerSettings->setFilterStatus(filterIndex, kRefusedStatus, false);
        return;
    }
    // The builder may return no frame for these arguments; then nothing is sent and the filter's
    // status keeps its text.
    const std::optional<QByteArray> frame =
        ServiceRequests::filterConfig(filterIndex, type, fc, bw, as);
    if (!frame)
        return;
    sendServiceFrame(*frame);
    // The index counts from 0 and the text from 1, so index 0 reads as filter 1. The tick is set
    // on sending; the reply switch has no kind for filters.
    pages.controllerSettings->setFilterStatus(
        filterIndex, QStringLiteral("✓ 滤波器%1已配置").arg(filterIndex + 1), true);
}

void ServicesDesk::configFilterNum(uint8_t num) {
    if (!serviceAllowed()) {
        // The filter count has no filter index of its own, so kFilterCount stands in for one and
        // picks the status line of this setting.
        pages.controllerSettings->setFilterStatus(ControllerSettingsPage::kFilterCount,
                                                  kRefusedStatus, false);
        return;
    }
    sendServiceFrame(ServiceRequests::filterCount(num));
    pages.controllerSettings->setFilterStatus(ControllerSettingsPage::kFilterCount,
                                              QStringLiteral("✓ 滤波器个数已配置为%1").arg(num),
                                              true);
}

void ServicesDesk::configSweep(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq,
                               uint16_t prbsFreq) {
    if (!serviceAllowed()) {
        pages.modelIdent->setSweepConfigStatus(kRefusedStatus, false);
        return;
    }
    sendServiceFrame(ServiceRequests::sweepConfig(startFreq, freqStep, endFreq, prbsFreq));
    // Written on sending; a SweepConfigured reply later replaces this text with the motor's
    // confirmation.
    pages.modelIdent->setSweepConfigStatus(
        QStringLiteral("✓ 扫频参数已配置: 起始=%1Hz, 步进=%2Hz, 结束=%3Hz, PRBS=%4Hz")
            .arg(startFreq)
            .arg(freqStep)
            .arg(endFreq)
            .arg(prbsFreq),
        true);
}

void ServicesDesk::enableSweep(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period) {
    if (!serviceAllowed()) {
        pages.modelIdent->setSweepEnableStatus(kRefusedStatus, false);
        return;
    }
    sendServiceFrame(ServiceRequests::sweepStart(amp, sweepMode, idenMode, period));
    pages.modelIdent->setSweepEnableStatus(
        QStringLiteral("▶️ 扫频测试已启动: 幅值=%1, 模式=%2, 辨识=%3, 周期=%4")
            .arg(amp)
            .arg(sweepMode)
            .arg(idenMode)
            .arg(period),
        true);
}

// A read and a write are answered alike: what was asked tells them apart.
void ServicesDesk::showVariablePidReply(const ServiceRequests::VariablePidReply &reply) {
    // Takes the note and clears it in one step, so one request accounts for one reply. After a
    // read, the first reply fills the fields; a repeat of it finds None and is dropped below.
    const VariablePidAwaited asked = std::exchange(variablePidAwaited, VariablePidAwaited::None);
    // A write is judged by the reply's success flag, a read by whether the reply carries values.
    if (asked == VariablePidAwaited::Write) {
        pages.controllerSettings->setVariablePidStatus(reply.success ? QStringLiteral("✓ 写入成功")
                                                                     : QStringLiteral("✗ 写入失败"),
                                                       reply.success);
        return;
    }
    if (asked != VariablePidAwaited::Read)
        return;
    if (!reply.values) {
        pages.controllerSettings->setVariablePidStatus(QStringLiteral("✗ 读取失败"), false);
        return;
    }
    const ServiceRequests::VariablePid &v = *reply.values;
    pages.controllerSettings->setVariablePidValues(v.indownlmt, v.inuplmt, v.outUplmt);
    pages.controllerSettings->setVariablePidStatus(
        QStringLiteral("✓ 读取成功: 输入下限=%1, 输入上限=%2, 输出上限=%3")
            .arg(v.indownlmt)
            .arg(v.inuplmt)
            .arg(v.outUplmt),
        true);
}

void ServicesDesk::handleFrame(uint canId, const QByteArray &data) {
    // The selection is read when the reply arrives, not when the request was sent: a reply that
    // comes after the user has picked another motor is ignored.
    if (canId == CanProtocol::replyId(selectedId()))
        handleServiceReply(data);
}

void ServicesDesk::handleServiceReply(const QByteArray &data) {
    // Tried first, and final when it matches: such a frame never reaches the second decoder, even
    // if nobody asked for it.
    if (const auto variablePid = ServiceRequests::variablePidReply(data)) {
        showVariablePidReply(*variablePid);
        return;
    }
    using K = ShellFrames::ServiceReplyKind;
    // What first and second hold depends on the kind: upper and lower limit for the zero
    // calibration, amplitude and bandwidth for a sliding mode read.
    const ShellFrames::ServiceReply reply = ShellFrames::decodeServiceReply(data);
    // There is no default, so a compiler that warns about unhandled enum values can point here
    // when a kind is added.
    switch (reply.kind) {
    case K::None:
        return;
    case K::ZeroCalibrationDone:
        // Logged before the box opens, as the box may hold up this slot until it is closed.
        pages.calibration->appendLogLine(
            QStringLiteral("[零位标定] 成功! 上限=%1, 下限=%2").arg(reply.first).arg(reply.second));
        MessageBoxes::information(window, QStringLiteral("零位标定"),
                                  QStringLiteral("电机零位标定成功！"));
        return;
    case K::GearAgingEnabled:
        pages.calibration->appendLogLine(QStringLiteral("[齿轮老化测试] 使能成功 (回包 02 35)"));
        MessageBoxes::information(window, QStringLiteral("齿轮老化测试"),
                                  QStringLiteral("齿轮老化测试已使能！"));
        return;
    case K::SlidingModeRead:
        pages.controllerSettings->setSlidingModeValues(reply.first, reply.second);
        pages.controllerSettings->setSlidingModeStatus(
            QStringLiteral("✓ 读取成功: 幅值=%1, 带宽=%2").arg(reply.first).arg(reply.second),
            true);
        return;
    case K::SlidingModeWritten:
        pages.controllerSettings->setSlidingModeStatus(QStringLiteral("✓ 写入成功"), true);
        return;
    case K::SweepConfigured:
        pages.modelIdent->setSweepConfigStatus(QStringLiteral("✓ 扫频参数配置成功"), true);
        return;
    case K::SweepStarted:
        pages.modelIdent->setSweepEnableStatus(QStringLiteral("▶️ 扫频测试已启动"),
                                               true);
        return;
    }
}
