// The calibration page on its own: its form, the button states, the log and
// the signals it emits.
#include "calibrationpage.h"
#include "findchild.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

// Drives a CalibrationPage through its child widgets with no main window behind it: signal spies
// record what the page emits, and the text of calibLog shows what it writes. A new page is built
// before each test function and destroyed after it, so no log line, spin box value or button state
// carries over. logLines() and running() are built on get() and turn the log and the two motor
// buttons into values to compare. Widgets are found by object name, so a renamed widget shows up
// when the tests run, not when they compile.
class TestCalibrationPage : public QObject {
    Q_OBJECT

private slots:
    void init() { page = std::make_unique<CalibrationPage>(); }
    void cleanup() { page.reset(); }

    void formAtStart();
    void startAndAbort();
    void zeroCalibrationAndGearAging();
    void statusOperations();

private:
    template <typename T> T *get(const char *name) const {
        return requireChild<T>(page.get(), name);
    }
    // split() keeps empty parts, so an empty log gives a list with one empty string, and the size
    // is 1 both before and after the first line is written.
    QStringList logLines() const {
        return get<QTextEdit>("calibLog")->toPlainText().split(QLatin1Char('\n'));
    }
    // True only when start is disabled and abort is enabled. A false result does not prove that
    // start can be clicked again, so tests that need this check that button as well.
    bool running() const {
        return !get<QPushButton>("btnStartMotorCalib")->isEnabled() &&
               get<QPushButton>("btnAbortMotorCalib")->isEnabled();
    }

    std::unique_ptr<CalibrationPage> page;
};

void TestCalibrationPage::formAtStart() {
    QCOMPARE(get<QProgressBar>("calibProgress")->value(), 0);
    auto *table = get<QTableWidget>("calibTable");
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), 3);
    const QStringList names = {"硬件检测", "相序辨识", "角度线性化", "扩展编码器线性化",
                               "参数辨识"};
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(table->item(row, 0)->text(), names.at(row));
        QCOMPARE(table->item(row, 1)->text(), QStringLiteral("—"));
        QCOMPARE(table->item(row, 2)->text(), QStringLiteral("待测"));
    }
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("测量值"));
    QVERIFY(!running());
    QVERIFY(get<QPushButton>("btnStartMotorCalib")->isEnabled());
    QCOMPARE(get<QSpinBox>("spinUpLmt")->value(), 3600);
    // 65535 is the largest uint16_t, the type in which the start signal carries this count.
    QCOMPARE(get<QSpinBox>("spinCount")->maximum(), 65535);
    QCOMPARE(get<QPushButton>("btnGearAgingTest")->toolTip(),
             QStringLiteral("发送 0x380|devid: 01 35 使能齿轮老化测试"));
}

void TestCalibrationPage::startAndAbort() {
    QSignalSpy start(page.get(), &CalibrationPage::motorCalibrationStartRequested);
    QSignalSpy abort(page.get(), &CalibrationPage::motorCalibrationAbortRequested);
    // 255 and 65535 are the largest values of uint8_t and uint16_t, so a narrower type on the way
    // to the signal would change them. setValue() clamps to the range of the box, so each box must
    // also allow its value.
    get<QSpinBox>("spinProductCode")->setValue(255);
    get<QSpinBox>("spinMonth")->setValue(12);
    get<QSpinBox>("spinDay")->setValue(31);
    get<QSpinBox>("spinCount")->setValue(65535);
    // The line is written before the signal, so the main window's lines follow it.
    int linesAtSignal = -1;
    // The second start click below runs this lambda again; the -1 guard keeps the count from the
    // first emission.
    connect(page.get(), &CalibrationPage::motorCalibrationStartRequested, this, [&] {
        if (linesAtSignal < 0)
            linesAtSignal = int(logLines().size());
    });
    get<QPushButton>("btnStartMotorCalib")->click();
    QCOMPARE(start.size(), 1);
    QCOMPARE(linesAtSignal, 1);
    QCOMPARE(start.at(0).at(0).value<uint8_t>(), uint8_t(255));
    QCOMPARE(start.at(0).at(1).value<uint8_t>(), uint8_t(12));
    QCOMPARE(start.at(0).at(2).value<uint8_t>(), uint8_t(31));
    QCOMPARE(start.at(0).at(3).value<uint16_t>(), uint16_t(65535));
    QCOMPARE(logLines().last(),
             QStringLiteral("[电机校准] 开始生产校准: 产品代码=255, 月份=12, 日期=31, 件数=65535"));
    QVERIFY(running());

    get<QPushButton>("btnAbortMotorCalib")->click();
    QCOMPARE(abort.size(), 1);
    QVERIFY(!running());
    QCOMPARE(logLines().last(), QStringLiteral("[电机校准] 用户终止校准"));

    // Starts once more and ends the run from outside: setCalibButtonsIdle() must bring the buttons
    // back without the abort button being clicked.
    get<QPushButton>("btnStartMotorCalib")->click();
    page->setCalibButtonsIdle();
    QVERIFY(!running());
    QVERIFY(get<QPushButton>("btnStartMotorCalib")->isEnabled());
}

void TestCalibrationPage::zeroCalibrationAndGearAging() {
    QSignalSpy zero(page.get(), &CalibrationPage::zeroCalibrationRequested);
    QSignalSpy gear(page.get(), &CalibrationPage::gearAgingTestRequested);
    // Whoever handles the request writes first; the page's line comes after.
    connect(page.get(), &CalibrationPage::zeroCalibrationRequested, page.get(),
            [this] { page->appendLogLine(QStringLiteral("handler")); });
    get<QPushButton>("btnZeroCalib")->click();
    QCOMPARE(zero.size(), 1);
    QCOMPARE(zero.at(0).at(0).value<uint16_t>(), uint16_t(3600));
    QCOMPARE(zero.at(0).at(1).value<uint16_t>(), uint16_t(0));
    // The order of the two lines is the point: a page that logged before emitting would give the
    // reverse list. startAndAbort() expects the opposite order.
    QCOMPARE(logLines(), (QStringList{"handler", "[零位标定] 发送命令: 上限=3600, 下限=0"}));

    get<QPushButton>("btnGearAgingTest")->click();
    QCOMPARE(gear.size(), 1);
    QCOMPARE(logLines().size(), 2); // the page writes nothing for it
}

void TestCalibrationPage::statusOperations() {
    // The labels are read only after all three calls, so a setter that wrote into another one's
    // label would be noticed.
    page->showCalibStatus(QStringLiteral("标定中..."));
    page->showCalibStep(QStringLiteral("硬件检测"));
    page->showCalibDetail(QStringLiteral("无错误"));
    QCOMPARE(get<QLabel>("lblMotorCalibStatus")->text(), QStringLiteral("标定中..."));
    QCOMPARE(get<QLabel>("lblMotorCalibStep")->text(), QStringLiteral("硬件检测"));
    QCOMPARE(get<QLabel>("lblMotorCalibDetail")->text(), QStringLiteral("无错误"));
}

QTEST_MAIN(TestCalibrationPage)
#include "tst_calibrationpage.moc"
