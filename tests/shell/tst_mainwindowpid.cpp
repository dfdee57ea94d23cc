// The PID configuration page through the main window, against the real
// CanManager, the stand-in library and a test node playing motor 1: which
// frames each button sends, and how results fill the page and open boxes.
#include "advancedpidcontroller.h"
#include "answeringmotor.h"
#include "boxtestmain.h"
#include "canmanager.h"
#include "debugcapture.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"
#include "windowrig.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using CanProtocol::AdvancedPIDParams;

namespace {

// Motor 1 as the tests need it: reads of the three advanced loops answer
// distinct values per loop, every other request is acknowledged, and a code
// in `failing` is answered with status 0x03.
std::optional<QByteArray> defaultAnswer(const QByteArray &q, const QByteArray &failing,
                                        const QByteArray &silent) {
    const uint8_t code = uint8_t(q.at(1));
    if (silent.contains(char(code)))
        return std::nullopt;
    if (failing.contains(char(code)))
        return QByteArray::fromHex("03") + q.mid(1, 1);
    if (q.at(0) != 0)
        return ack(q);
    switch (code) {
    case 0xB0:
        return ack(q, "00 18 00 02 00 00"); // Kp 1.5, Ki 0.5
    case 0xB8:
        return ack(q, "00 11 00 01 00 00"); // Kp 1.0625, Ki 0.25
    case 0xC0:
        return ack(q, "06 40 00 08 02 00"); // Kp 100, Ki 2, Kd 0.5
    case 0xC8:
        return ack(q, "00 F0 00 00 00 CD"); // Kp 15, Kd ~0.2
    case 0xC2:
        return ack(q, "00 5A 00 A0 1E 01"); // Out_fc 90, KiLmt 10, OutLmt 30, mode 1
    default:
        return ack(q);
    }
}

} // namespace

class TestMainWindowPid : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cardWritesUseTheirLoop_data();
    void cardWritesUseTheirLoop();
    void writeAllWritesEveryCardInOrder_data();
    void writeAllWritesEveryCardInOrder();
    void readAllFillsEveryCardInOrder();
    void failedReadLeavesTheCard();
    void saveBoxes_data();
    void saveBoxes();
    void selectedMotorFollowed();
    void refusedWritesFailOnTimeUnderTheErrorBox();
    void modeAndLimitsGoOutAsTheFrameCarries();
    void foreignFramesOnTheReplyIdentifierFillNothing_data();
    void foreignFramesOnTheReplyIdentifierFillNothing();

private:
    QPushButton *cardButton(const char *card, const char *text) const {
        return pidCardButton(page, QLatin1String(card), QString::fromUtf8(text));
    }
    QDoubleSpinBox *spin(const char *name) const { return pidSpin(page, QLatin1String(name)); }

    std::unique_ptr<WindowRig> rig;
    vbus::Node *node = nullptr;
    MainWindowProbe *probe = nullptr;
    std::unique_ptr<AnsweringMotor> motor;
    QByteArray failing;
    QByteArray silent; // codes the motor does not answer
    // Put on the bus just before the answer to a speed-loop read.
    std::optional<vbus::Frame> beforeSpeedAnswer;
    PIDConfigPage *page = nullptr;
};

void TestMainWindowPid::init() {
    failing.clear();
    silent.clear();
    rig = std::make_unique<WindowRig>(WindowRig::Peer::TestNode, WindowRig::Shown::No);
    node = rig->node.get();
    probe = &rig->probe();
    page = probe->pidConfigPage();
    beforeSpeedAnswer.reset();
    motor = std::make_unique<AnsweringMotor>(*node, [this](const QByteArray &q) {
        if (beforeSpeedAnswer && q.startsWith(hexBytes("00 B8")))
            node->send(*beforeSpeedAnswer);
        return defaultAnswer(q, failing, silent);
    });
    QVERIFY(probe->canManager()->loadLibraryFrom(TestBus::standInPath()));
    QVERIFY(rig->connect());
    MessageBoxes::clearRequests();
}

void TestMainWindowPid::cleanup() {
    motor.reset();
    rig.reset();
    MessageBoxes::clearRequests();
}

void TestMainWindowPid::cardWritesUseTheirLoop_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QString>("text");
    QTest::newRow("speed") << "speed" << hexBytes("B8 B9 BA") << "速度环高级PID参数设置成功！";
    QTest::newRow("single") << "posSingle" << hexBytes("C8 C9 CA")
                            << "单位置环高级PID参数设置成功！";
    QTest::newRow("triple") << "posTriple" << hexBytes("C0 C1 C2") << "位置环高级PID参数设置成功！";
}

void TestMainWindowPid::cardWritesUseTheirLoop() {
    QFETCH(QString, card);
    QFETCH(QByteArray, codes);
    QFETCH(QString, text);
    pidCardButton(page, card, QStringLiteral("📤 写入"))->click();
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    const MessageBoxes::Request box = MessageBoxes::requests().first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("成功"));
    QCOMPARE(box.text, text);
    QCOMPARE(motor->codes(), codes);
    for (const QByteArray &q : motor->requests)
        QCOMPARE(q.at(0), char(0x01));
    // The defaults of the card, KiLmt 10 and OutLmt 20 packed into frame 3.
    QCOMPARE(motor->requests.last().mid(4, 3), hexBytes("00 A0 14"));
}

void TestMainWindowPid::writeAllWritesEveryCardInOrder_data() {
    QTest::addColumn<QByteArray>("failingCodes");
    QTest::addColumn<QByteArray>("silentCodes");
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::newRow("all written") << QByteArray() << QByteArray()
                                 << hexBytes("B0 B8 B9 BA C8 C9 CA C0 C1 C2")
                                 << int(QMessageBox::Information) << "PID参数设置成功！";
    // A silent current loop and a refused second frame of the single card:
    // the other cards are still written, and the box names both failures.
    QTest::newRow("two cards failed")
        << hexBytes("C9") << hexBytes("B0") << hexBytes("B0 B8 B9 BA C8 C9 C0 C1 C2")
        << int(QMessageBox::Warning)
        << "PID参数设置失败：电流环 PI（电机无应答）、位置单环 PID（电机返回失败状态）";
}

void TestMainWindowPid::writeAllWritesEveryCardInOrder() {
    QFETCH(QByteArray, failingCodes);
    QFETCH(QByteArray, silentCodes);
    QFETCH(QByteArray, codes);
    QFETCH(int, icon);
    QFETCH(QString, text);
    failing = failingCodes;
    silent = silentCodes;
    page->setCurrentPI(1.5, 0.5);
    buttonWithText(page, QStringLiteral("📤 写入全部"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::requests().size(), 1, 10000);
    const MessageBoxes::Request box = MessageBoxes::requests().first();
    QCOMPARE(box.text, text);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(motor->codes(), codes);
    QCOMPARE(motor->requests.first(), hexBytes("01 B0 00 18 00 02 00 00"));
    QCOMPARE(probe->advancedPidController()->stage(), AdvancedPIDStage::Idle);
}

void TestMainWindowPid::readAllFillsEveryCardInOrder() {
    DebugCapture debug;
    AdvancedPIDController *adv = probe->advancedPidController();
    QList<int> order;
    connect(adv, &AdvancedPIDController::velocityPIDReceived, this, [&] { order << 0; });
    connect(adv, &AdvancedPIDController::positionPIDReceived, this, [&] { order << 1; });
    connect(adv, &AdvancedPIDController::unitPositionPIDReceived, this, [&] { order << 2; });
    buttonWithText(page, QStringLiteral("📥 读取全部"))->click();
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QList<int>{0, 1, 2})); // speed, triple, single
    QTRY_COMPARE(page->currentPI(), std::make_pair(1.5, 0.5));

    QCOMPARE(spin("spin_skp")->value(), 1.0625);
    QCOMPARE(spin("spin_ski")->value(), 0.25);
    QCOMPARE(spin("spin_ptkp")->value(), 100.0);
    QCOMPARE(spin("spin_ptkd")->value(), 0.5);
    QCOMPARE(spin("spin_pskp")->value(), 15.0);
    QCOMPARE(spin("spin_pskd")->value(), 0.2002); // 205 / 1024 at four decimals
    QCOMPARE(spin("spin_ptout_fc")->value(), 90.0);
    QCOMPARE(spin("spin_ptoutlmt")->value(), 30.0);
    QCOMPARE(page->findChild<QComboBox *>("cb_ptpidmode")->currentText(),
             QStringLiteral("零极点模式"));
    QCOMPARE(page->findChild<QComboBox *>("cb_spidmode")->currentIndex(), 0);
    QVERIFY(MessageBoxes::requests().isEmpty());
    QVERIFY(debug.lines.contains(
        QStringLiteral("[MainWindow] 位置三环高级PID参数读取成功: Kp=100 Ki=2 Kd=0.5 Kd_fc=0 "
                       "Kd_fp=0 Kd_fz=0 Out_fc=90 KiLmt=10 OutLmt=30 PidMode=1")));
}

// Frame 1 is answered, frame 2 fails: the box tells why and the card keeps
// what it showed, the answered gains included.
void TestMainWindowPid::failedReadLeavesTheCard() {
    failing = hexBytes("C1");
    PIDCardValues shown;
    shown.Kp = 7;
    shown.Out_fc = 55;
    page->setPositionTripleValues(shown);
    DebugCapture debug;
    QSignalSpy result(probe->advancedPidController(), &AdvancedPIDController::positionPIDReceived);
    cardButton("posTriple", "📥 读取")->click();
    QTRY_COMPARE(result.size(), 1);
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().first().title, QStringLiteral("失败"));
    QCOMPARE(MessageBoxes::requests().first().text,
             QStringLiteral("位置三环高级PID参数读取失败: 电机返回失败状态"));
    QCOMPARE(spin("spin_ptkp")->value(), 7.0);
    QCOMPARE(spin("spin_ptout_fc")->value(), 55.0);
    QVERIFY(debug.lines.contains(
        QStringLiteral("[MainWindow] 读取位置三环 PID 失败: 电机返回失败状态")));
}

void TestMainWindowPid::saveBoxes_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("current") << "current" << hexBytes("01 B1") << false << "提示"
                             << "电流环 PID 参数已保存到 Flash";
    QTest::newRow("triple") << "posTriple" << hexBytes("01 C3") << false << "提示"
                            << "位置环 PID 参数已保存到 Flash";
    QTest::newRow("single") << "posSingle" << hexBytes("01 CB") << false << "提示"
                            << "单位置环 PID 参数已保存到 Flash";
    QTest::newRow("speed fails") << "speed" << hexBytes("01 BB") << true << "警告"
                                 << "速度环 PID 参数保存失败";
}

void TestMainWindowPid::saveBoxes() {
    QFETCH(QString, card);
    QFETCH(QByteArray, request);
    QFETCH(bool, fails);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (fails)
        failing = request.mid(1, 1);
    pidCardButton(page, card, QStringLiteral("💾 保存"))->click();
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().first().title, title);
    QCOMPARE(MessageBoxes::requests().first().text, text);
    QCOMPARE(motor->requests.size(), 1);
    QCOMPARE(motor->requests.first().left(2), request);
}

// The advanced controller and the page's top bar follow the node list.
void TestMainWindowPid::selectedMotorFollowed() {
    Ui::MainWindow *ui = probe->ui();
    ui->cbNodeId->addItem(QStringLiteral("0X05"));
    ui->cbNodeId->setCurrentIndex(1);
    QCOMPARE(probe->advancedPidController()->devId, uint8_t(5));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblSub"))->text(),
             QStringLiteral("· 节点 0x05"));
    QSignalSpy sent(probe->advancedPidController(), &AdvancedPIDController::frameSent);
    cardButton("speed", "📥 读取")->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toUInt(), 0x385u);
}

// The adapter refuses every write: the first refusal opens the error box,
// and under it the transaction still times out on schedule, folds the later
// refusals into that box and reports its failure after about three seconds.
void TestMainWindowPid::refusedWritesFailOnTimeUnderTheErrorBox() {
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    QSignalSpy result(probe->advancedPidController(), &AdvancedPIDController::velocityPIDReceived);
    // Boxes are not recorded while they block: watch the open ones, and once
    // the failure box is up, note what it says and what is open, and close all.
    // A transaction stalled under the error box is given ten seconds.
    QStringList openAtFailure;
    QElapsedTimer clock;
    QTimer script;
    connect(&script, &QTimer::timeout, this, [&] {
        const QList<QMessageBox *> open = MessageBoxes::openBoxes();
        if (clock.elapsed() > 10000)
            MessageBoxes::closeAll();
        if (open.isEmpty() || open.last()->windowTitle() != QStringLiteral("失败"))
            return;
        for (QMessageBox *box : open)
            openAtFailure << box->windowTitle() + QLatin1Char('/') + box->text();
        MessageBoxes::closeAll();
    });
    script.start(5);
    clock.start();
    MessageBoxes::setNonBlocking(false);
    cardButton("speed", "📥 读取")->click(); // returns once the boxes are closed
    MessageBoxes::setNonBlocking(true);

    QCOMPARE(result.size(), 1);
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(result.at(0).at(2).toString(), QStringLiteral("电机断联或响应超时"));
    // One error box for the three refusals, still open under the failure box.
    QCOMPARE(openAtFailure.size(), 2);
    QVERIFY2(openAtFailure.at(0).startsWith(QStringLiteral("错误/发送失败")),
             qPrintable(openAtFailure.at(0)));
    QCOMPARE(openAtFailure.at(1),
             QStringLiteral("失败/速度环高级PID参数读取失败: 电机断联或响应超时"));
    QVERIFY(motor->requests.isEmpty());
}

// A mode byte beyond the two named ones is shown and written back as read
// (the empty box sent FF); a limit typed past 12 bits goes out as 4095, not
// as its low bits (5000 went out as 904, 38 80 14 in bytes 4..6).
void TestMainWindowPid::modeAndLimitsGoOutAsTheFrameCarries() {
    motor.reset();
    motor = std::make_unique<AnsweringMotor>(*node, [](const QByteArray &q) {
        if (q.at(0) == 0 && uint8_t(q.at(1)) == 0xC2)
            return std::optional<QByteArray>(ack(q, "00 5A 00 A0 1E 07"));
        return defaultAnswer(q, QByteArray(), QByteArray());
    });
    QSignalSpy read(probe->advancedPidController(), &AdvancedPIDController::positionPIDReceived);
    cardButton("posTriple", "📥 读取")->click();
    QTRY_COMPARE(read.size(), 1);
    auto *mode = page->findChild<QComboBox *>(QStringLiteral("cb_ptpidmode"));
    QCOMPARE(mode->currentText(), QStringLiteral("未知模式 (7)"));

    QSignalSpy written(probe->advancedPidController(), &AdvancedPIDController::positionPIDSet);
    motor->requests.clear();
    cardButton("posTriple", "📤 写入")->click();
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(motor->requests.last(), hexBytes("01 C2 00 5A 00 A0 1E 07"));

    spin("spin_ptkilmt")->setValue(5000);
    mode->setCurrentIndex(0);
    motor->requests.clear();
    cardButton("posTriple", "📤 写入")->click();
    QTRY_COMPARE(written.size(), 2);
    QCOMPARE(motor->requests.last(), hexBytes("01 C2 00 5A FF F0 1E 00"));
}

// Another device's 29-bit frame, or a remote frame, on the motor's reply
// number is not the motor's answer: the card shows what the motor said.
void TestMainWindowPid::foreignFramesOnTheReplyIdentifierFillNothing_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("29-bit") << int(PCAN_MESSAGE_EXTENDED);
    QTest::newRow("remote") << int(PCAN_MESSAGE_RTR);
}

void TestMainWindowPid::foreignFramesOnTheReplyIdentifierFillNothing() {
    QFETCH(int, type);
    beforeSpeedAnswer = TestBus::frame(0x781, hexBytes("02 B8 FF F0 FF FC FF FF"), uint8_t(type));
    QSignalSpy result(probe->advancedPidController(), &AdvancedPIDController::velocityPIDReceived);
    cardButton("speed", "📥 读取")->click();
    QTRY_COMPARE(result.size(), 1);
    QVERIFY(result.first().first().toBool());
    QCOMPARE(spin("spin_skp")->value(), 1.0625);
    QCOMPARE(spin("spin_ski")->value(), 0.25);
    QCOMPARE(spin("spin_skd")->value(), 0.0);
    QVERIFY(MessageBoxes::requests().isEmpty());
}

AXELON_BOX_TEST_MAIN(TestMainWindowPid)
#include "tst_mainwindowpid.moc"
