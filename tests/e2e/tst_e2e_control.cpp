// Real-time control through the motor control page against axelon-motor-sim
// running as its own process: mode, enable, start, the curves and status
// labels following the simulator's feedback, stop; another mode; a mode
// mismatch; a motor that stops answering.
#include "motorcontrolpage.h"
#include "realtimechart.h"
#include "realtimeloop.h"
#include "windowsuite.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestE2eControl : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void initTestCase() { MessageBoxes::setNonBlocking(true); }
    void cleanup();

    void velocityThenPositionLoop();
    void mismatchStopsTheRun();
    void silentMotorStopsTheRun();

private:
    // The window connected to the simulator playing `ids`, on the control
    // page, with the motors scanned.
    void openWindow(const QList<int> &ids, const QStringList &simOptions = {});
    QPushButton *tab(const QString &text) const;
    QString label(const char *name) const;
    QDoubleSpinBox *field(int n) const;

    Ui::MotorControlPage *form = nullptr;
    MotorControlPage *page = nullptr;
};

void TestE2eControl::cleanup() {
    closeRig();
}

void TestE2eControl::openWindow(const QList<int> &ids, const QStringList &simOptions) {
    openRig(WindowRig::Peer::None);
    page = rig->probe().motorControlPage();
    form = rig->controlForm();
    QVERIFY(rig->startSim(ids, simOptions));
    rig->ui()->navList->setCurrentRow(5);
    QVERIFY(rig->connect());
    QVERIFY(rig->scan(ids));
    QCOMPARE(rig->ui()->cbNodeId->currentText(), QStringLiteral("0X01"));
    page->setKt(0.0004f); // the motor's torque constant, as its parameters report it
}

QPushButton *TestE2eControl::tab(const QString &text) const {
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->isCheckable() && b->text() == text)
            return b;
    }
    return nullptr;
}

QString TestE2eControl::label(const char *name) const {
    return page->findChild<QLabel *>(QLatin1String(name))->text();
}

QDoubleSpinBox *TestE2eControl::field(int n) const {
    return page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam%1").arg(n));
}

void TestE2eControl::velocityThenPositionLoop() {
    openWindow({1, 2}, {"--log"});

    QCOMPARE(rig->clickForBox(form->btnApplyMode).text,
             QStringLiteral("控制模式切换成功！")); // mode 1
    QCOMPARE(rig->clickForBox(form->btnMotorEnable).text, QStringLiteral("电机已使能！"));
    QTRY_COMPARE(label("lblEnableStatus"), QStringLiteral("● 已使能"));
    field(1)->setValue(5); // rad/s
    RealtimeChart *curves = page->curves();
    form->btnSendParams->click();
    QVERIFY(page->isRealtimeActive());
    QTRY_VERIFY_WITH_TIMEOUT(curves->sampleIndex() >= 20, 5000);
    // 5 rad/s travels as 135/2048 of 24π: 4.97 rad/s.
    QTRY_COMPARE(label("statVelocityValue"), QStringLiteral("5.0 rad/s"));
    QVERIFY(qAbs(curves->velocitySeries()->points().last().y() - 4.97) < 0.05);
    QVERIFY(label("statTempValue").startsWith(QStringLiteral("38.0")));
    const QList<QPointF> position = curves->positionSeries()->points();
    QVERIFY(position.last().y() != position.first().y()); // the shaft turns
    form->btnSendParams->click();
    QVERIFY(!page->isRealtimeActive());
    const int samples = curves->sampleIndex();

    tab(QStringLiteral(" 位置单环 "))->click();
    QCOMPARE(rig->clickForBox(form->btnApplyMode).text, QStringLiteral("控制模式切换成功！"));
    field(1)->setValue(1); // rad
    form->btnSendParams->click();
    QTRY_COMPARE_WITH_TIMEOUT(label("statPositionValue"), QStringLiteral("1.00 rad"), 5000);
    QTRY_VERIFY(curves->sampleIndex() > samples + 10); // the sample numbers go on ...
    QVERIFY(curves->positionSeries()->count() <=
            curves->sampleIndex() - samples); // ... the curves start anew
    QCOMPARE(curves->setpointSeries()->points().last().y(),
             1.0); // the reference position, in its lane
    QCOMPARE(curves->setpointLane(), int(PositionCurve));
    form->btnSendParams->click();

    // The simulator saw both modes' commands for motor 1, and answered them.
    const QString log = rig->sim.output();
    QVERIFY(log.count(QStringLiteral(" usb1 081#8870")) >= 10);
    QVERIFY(log.count(QStringLiteral(" usb1 481#")) >= 10);
    QVERIFY(log.count(QStringLiteral(" usb1 101#145F")) >= 5);
    QVERIFY(log.count(QStringLiteral(" usb1 501#")) >= 5);
    QVERIFY(!log.contains(QStringLiteral(" usb1 082#")));
    QCOMPARE(MessageBoxes::requests().size(), 3); // the three results, no warning
}

void TestE2eControl::mismatchStopsTheRun() {
    openWindow({1});
    QCOMPARE(rig->clickForBox(form->btnApplyMode).text,
             QStringLiteral("控制模式切换成功！")); // mode 1
    tab(QStringLiteral(" MIT "))->click();          // shown, not sent to the motor
    form->btnSendParams->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isRealtimeActive(), 5000);
    QCOMPARE(MessageBoxes::requests().last().title, QStringLiteral("控制模式不匹配"));
    QVERIFY(!page->hasFeedback());
}

void TestE2eControl::silentMotorStopsTheRun() {
    openWindow({1}, {"--no-feedback", "--log"});
    QSignalSpy sent(probe->realtimeLoop(), &RealtimeLoop::frameSent);
    QElapsedTimer clock;
    clock.start();
    form->btnSendParams->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isRealtimeActive(), 5000);
    QVERIFY2(clock.elapsed() >= 1001, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(MessageBoxes::requests().last().title, QStringLiteral("电机断联"));
    QVERIFY(!sent.isEmpty());
    QTRY_COMPARE(int(rig->sim.output().count(QStringLiteral(" usb1 081#"))),
                 int(sent.size())); // it heard every command
}

QTEST_MAIN(TestE2eControl)
#include "tst_e2e_control.moc"
