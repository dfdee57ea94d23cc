// The calibration page and the service requests against axelon-motor-sim
// running as its own process.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "controllersettingspage.h"
#include "modelidentpage.h"
#include "windowrig.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

// Clicks the calibration page's buttons in a window connected to a simulated motor, then checks
// what the replies put on the pages. One test runs once per data row: each row gives the simulator
// its options and lists the status, logged items, detail text, table and progress bar expected at
// the end. The other sends single requests from three pages in turn, waiting for each answer
// before the next request. Replies arrive through the event loop, so the first check after a
// request polls with a QTRY macro, and plain comparisons follow once that result is visible.
class TestE2eCalibration : public QObject {
    Q_OBJECT

private slots:
    void productionCalibration_data();
    void productionCalibration();
    void serviceRepliesReachThePages();
};

void TestE2eCalibration::productionCalibration_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("rows"); // the table's status column
    QTest::addColumn<int>("done");         // of the progress bar's five items
    // Items in the order the log must name them. The last one is expected twice, so a full run
    // logs seven entries although the table has five rows.
    const QStringList all = {"等待中",           "硬件检测", "相序辨识", "角度线性化",
                             "扩展编码器线性化", "参数辨识", "参数辨识"};
    QTest::newRow("success") << QStringList() << "标定成功" << all << "Ia=1200, Ib=1190, Ic=1210"
                             << QStringList(5, "通过") << 5;
    QTest::newRow("failure") << QStringList{"--calib-fail"} << "标定失败" << all
                             << "Ia=1200, Ib=1190, Ic=1210"
                             << QStringList{"通过", "通过", "通过", "通过", "失败"} << 5;
    // The run ends at the first item, so later rows stay "待测". The bar still counts the failed
    // item as done: 1 here, and 5 in the row above, where the fifth item fails.
    QTest::newRow("hardware faults")
        << QStringList{"--calib-faults", "05,02"} << "标定失败" << QStringList{"等待中", "硬件检测"}
        << "A相电流传感器幅值错误; C相电流传感器幅值错误; 编码器噪声错误"
        << QStringList{"失败", "待测", "待测", "待测", "待测"} << 1;
}

void TestE2eCalibration::productionCalibration() {
    QFETCH(QStringList, args);
    QFETCH(QString, finalStatus);
    QFETCH(QStringList, items);
    QFETCH(QString, detail);
    QFETCH(QStringList, rows);
    QFETCH(int, done);
    WindowRig rig(WindowRig::Peer::None);
    QVERIFY(rig.startSim({1}, args));
    QVERIFY(rig.connect());
    MainWindowProbe &probe = rig.probe();
    CalibrationPage *page = probe.calibrationPage();
    auto *status = page->findChild<QLabel *>(QStringLiteral("lblMotorCalibStatus"));
    QStringList statesShown;
    // Samples the status label at each change of the log, because waiting for the final text alone
    // would miss the intermediate states. Consecutive repeats are stored once.
    connect(page->findChild<QTextEdit *>(QStringLiteral("calibLog")), &QTextEdit::textChanged, this,
            [&] {
                if (statesShown.isEmpty() || statesShown.last() != status->text())
                    statesShown << status->text();
            });

    page->findChild<QPushButton *>(QStringLiteral("btnStartMotorCalib"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), finalStatus, 10000);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblMotorCalibDetail"))->text(), detail);
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("btnStartMotorCalib"))->isEnabled());

    const QStringList log =
        page->findChild<QTextEdit *>(QStringLiteral("calibLog"))->toPlainText().split('\n');
    QStringList itemsLogged;
    // Keeps the text between the marker and the next comma: "当前项=相序辨识, ..." gives "相序辨识".
    for (const QString &line : log.filter(QStringLiteral("当前项=")))
        itemsLogged << line.section(QStringLiteral("当前项="), 1).section(QLatin1Char(','), 0, 0);
    QCOMPARE(itemsLogged, items);
    QVERIFY(statesShown.contains(QStringLiteral("接受指令")));
    // The in-progress state must appear in the seven-item runs and must not appear when the run
    // stops after two entries.
    QCOMPARE(statesShown.contains(QStringLiteral("标定进行中")), items.size() > 2);
    QCOMPARE(log.last(), finalStatus == QStringLiteral("标定成功")
                             ? QStringLiteral("[电机校准] 生产标定成功完成!")
                             : QStringLiteral("[电机校准] 生产标定失败!"));
    QVERIFY(MessageBoxes::requests().isEmpty());

    // The table and the bar follow the items the motor reported.
    auto *table = page->findChild<QTableWidget *>(QStringLiteral("calibTable"));
    QStringList rowsShown;
    // Comparing the whole list also fixes the row count at five.
    for (int row = 0; row < table->rowCount(); ++row)
        rowsShown << table->item(row, 2)->text();
    QCOMPARE(rowsShown, rows);
    // The first row shows the detail text only if hardware detection itself failed. In the
    // "failure" case that row passed, so it reads "无错误" although the run failed.
    QCOMPARE(table->item(0, 1)->text(),
             rows.first() == QStringLiteral("失败") ? detail : QStringLiteral("无错误"));
    auto *bar = page->findChild<QProgressBar *>(QStringLiteral("calibProgress"));
    QCOMPARE(bar->value(), done);
    QCOMPARE(bar->maximum(), 5);
}

void TestE2eCalibration::serviceRepliesReachThePages() {
    WindowRig rig(WindowRig::Peer::None);
    QVERIFY(rig.startSim({1}));
    QVERIFY(rig.connect());
    MainWindowProbe &probe = rig.probe();
    // Empties the record so that last() below can only return a box requested from here on.
    MessageBoxes::clearRequests();
    CalibrationPage *page = probe.calibrationPage();
    auto *log = page->findChild<QTextEdit *>(QStringLiteral("calibLog"));

    page->findChild<QPushButton *>(QStringLiteral("btnZeroCalib"))->click();
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("[零位标定] 成功! 上限=3600, 下限=0")));
    QCOMPARE(MessageBoxes::requests().last().text, QStringLiteral("电机零位标定成功！"));

    page->findChild<QPushButton *>(QStringLiteral("btnGearAgingTest"))->click();
    // The zero calibration box stays last until the new one arrives, so the differing text proves
    // this request was answered.
    QTRY_COMPARE(MessageBoxes::requests().last().text, QStringLiteral("齿轮老化测试已使能！"));

    ControllerSettingsPage *settings = probe.controllerSettingsPage();
    auto *sm = settings->findChild<QLabel *>(QStringLiteral("lblSmResult"));
    // Emits the page's signal directly, bypassing its input fields. The read that follows must
    // bring back the same 300 and 1000.
    emit settings->requestWriteSlidingMode(300, 1000);
    QTRY_COMPARE(sm->text(), QStringLiteral("✓ 写入成功"));
    emit settings->requestReadSlidingMode();
    QTRY_COMPARE(sm->text(), QStringLiteral("✓ 读取成功: 幅值=300, 带宽=1000"));

    ModelIdentPage *ident = probe.modelIdentPage();
    emit ident->requestConfigSweep(10, 5, 500, 100);
    QTRY_COMPARE(ident->findChild<QLabel *>(QStringLiteral("lblConfigResult"))->text(),
                 QStringLiteral("✓ 扫频参数配置成功"));
    emit ident->requestEnableSweep(300, 1, 2, 4);
    QTRY_COMPARE(ident->findChild<QLabel *>(QStringLiteral("lblEnableResult"))->text(),
                 QStringLiteral("▶️ 扫频测试已启动"));
}

AXELON_BOX_TEST_MAIN(TestE2eCalibration)
#include "tst_e2e_calibration.moc"
