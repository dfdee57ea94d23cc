// The monitor page against axelon-motor-sim running as its own process: the
// basic parameters and limits as the simulator keeps them, set / query / save
// of every limit, and a device-identifier change the window follows.
#include "boxtestmain.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"
#include "windowsuite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

class TestE2eMonitor : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void cleanup();

    void queryFillsEveryField();
    void limitsRoundTrip();
    void deviceIdChangeMovesTheMotor();

private:
    // The window connected to the simulator playing `ids`.
    void openWindow(const QList<int> &ids);
    QString text(const char *label) const;
    QDoubleSpinBox *spin(const char *name) const;
    QPushButton *button(const char *name) const;
    // Clicks `name` and waits for the next box; it must read `boxText`.
    void clickForBox(const char *name, const QString &boxText);
    // Sets the spin box to `other`, queries, and waits until the motor's
    // value is back.
    void queryRestores(const char *spinName, double other, double expected, const char *query);

    MonitorPage *page = nullptr;
};

void TestE2eMonitor::cleanup() {
    closeRig();
}

void TestE2eMonitor::openWindow(const QList<int> &ids) {
    openRig(WindowRig::Peer::None);
    page = probe->monitorPage();
    QVERIFY(rig->startSim(ids));
    QVERIFY(rig->connect());
}

QString TestE2eMonitor::text(const char *label) const {
    return rig->child<QLabel>(label)->text();
}

QDoubleSpinBox *TestE2eMonitor::spin(const char *name) const {
    return rig->child<QDoubleSpinBox>(name);
}

QPushButton *TestE2eMonitor::button(const char *name) const {
    return rig->child<QPushButton>(name);
}

void TestE2eMonitor::clickForBox(const char *name, const QString &boxText) {
    QCOMPARE(rig->clickForBox(button(name)).text, boxText);
}

void TestE2eMonitor::queryRestores(const char *spinName, double other, double expected,
                                   const char *query) {
    spin(spinName)->setValue(other);
    button(query)->click();
    QTRY_COMPARE_WITH_TIMEOUT(spin(spinName)->value(), expected, 5000);
}

void TestE2eMonitor::queryFillsEveryField() {
    openWindow({1});
    button("btnQueryMotorParams")->click();
    // The maximum velocity is the last of the queue's parameter reads.
    QTRY_COMPARE_WITH_TIMEOUT(spin("spinMaxVelocity")->value(), 314.159, 5000);
    QCOMPARE(text("valPolePairs"), QStringLiteral("7"));
    QCOMPARE(text("valResistance"), QStringLiteral("0.900 Ohm"));
    QCOMPARE(text("valInductance"), QStringLiteral("0.350 mH"));
    QCOMPARE(text("valKt"), QStringLiteral("0.0004"));
    QCOMPARE(text("valGearRatio"), QStringLiteral("10.0000"));
    QCOMPARE(text("valKv"), QStringLiteral("-- RPM/V")); // nothing reports it
    QCOMPARE(spin("spinSpeedLimit")->value(), 10.002);   // 815 units of 2π/512
    QCOMPARE(spin("spinAccelLimit")->value(), 100.003);  // 8149 units
    QCOMPARE(spin("spinTorqueVs")->value(), 2048.0);
    QCOMPARE(spin("spinTorqueClvs")->value(), 2048.0);
    QCOMPARE(text("lblTorqueNmVs"), QStringLiteral("≈ 13.11 Nm"));
    QCOMPARE(text("lblTorqueNmClvs"), QStringLiteral("≈ 13.11 Nm"));
    QCOMPARE(probe->motorControlPage()->currentKt(), 0.0004f);
    QCOMPARE(MotorStatusData::instance()->limits.speedLimit, 314.159f / 6.2831855f * 60.0f);
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestE2eMonitor::limitsRoundTrip() {
    openWindow({1});
    // Planned motion, first with the S-curve (written on the reply identifier).
    spin("spinSpeedLimit")->setValue(20);
    spin("spinAccelLimit")->setValue(200);
    page->findChild<QCheckBox *>(QStringLiteral("chkEnableSCurve"))->setChecked(true);
    clickForBox("btnSetSpeedAccelLimit", QStringLiteral("限幅参数设置成功！"));
    queryRestores("spinSpeedLimit", 1, 20.003, "btnQuerySpeedAccelLimit"); // 1630 units
    QCOMPARE(spin("spinAccelLimit")->value(), 199.994);                    // 16297 units
    page->findChild<QCheckBox *>(QStringLiteral("chkEnableSCurve"))->setChecked(false);
    spin("spinSpeedLimit")->setValue(5);
    clickForBox("btnSetSpeedAccelLimit", QStringLiteral("限幅参数设置成功！"));
    queryRestores("spinSpeedLimit", 1, 4.995, "btnQuerySpeedAccelLimit"); // 407 units
    clickForBox("btnSaveSpeedAccelLimit", QStringLiteral("限幅参数已保存！"));

    spin("spinTorqueVs")->setValue(1000);
    spin("spinTorqueClvs")->setValue(1500);
    clickForBox("btnSetTorqueLimit", QStringLiteral("力矩限幅设置成功！"));
    queryRestores("spinTorqueVs", 1, 1000, "btnQueryTorqueLimit");
    QCOMPARE(spin("spinTorqueClvs")->value(), 1500.0);
    clickForBox("btnSaveTorqueLimit", QStringLiteral("力矩限幅已保存！"));

    spin("spinMaxVelocity")->setValue(50.5);
    clickForBox("btnSetMaxVelocity", QStringLiteral("最大转速限幅: 50.500 rad/s"));
    queryRestores("spinMaxVelocity", 1, 50.5, "btnQueryMaxVelocity");
    QCOMPARE(MessageBoxes::requests().size(), 6); // one box per set and save, none per query
}

void TestE2eMonitor::deviceIdChangeMovesTheMotor() {
    openWindow({1, 2});
    QVERIFY(rig->scan({1, 2}));
    QComboBox *list = probe->ui()->cbNodeId;
    list->setCurrentIndex(list->findText(QStringLiteral("0X01")));
    QCOMPARE(probe->devId(), uint8_t(1));

    page->findChild<QSpinBox *>(QStringLiteral("spinSetDevId"))->setValue(5);
    clickForBox("btnSetDevId",
                QStringLiteral("设备ID已从 0X01 修改为 0X05\n请使用新ID进行后续操作"));
    QCOMPARE(probe->devId(), uint8_t(5));
    QCOMPARE(probe->motorController()->devId, uint8_t(5));
    QCOMPARE(list->currentText(), QStringLiteral("0X05"));
    QCOMPARE(list->count(), 3);
    QCOMPARE(probe->motorControlPage()->currentNodeId(), uint8_t(5));
    QCOMPARE(probe->motorInfoPage()->deviceId(), 5);
    QTRY_COMPARE(probe->motorControlPage()->findChild<QLabel *>(QStringLiteral("lblDevid"))->text(),
                 QStringLiteral("0x05"));

    // The motor answers on its new identifier, the other one still on its own.
    button("btnQueryMotorParams")->click();
    QTRY_COMPARE_WITH_TIMEOUT(text("valPolePairs"), QStringLiteral("7"), 5000);
    QVERIFY(rig->scan({2, 5}));
    QStringList found;
    for (int i = 0; i < list->count(); ++i)
        found << list->itemText(i);
    QCOMPARE(found, (QStringList{"0X02", "0X05"}));
}

AXELON_BOX_TEST_MAIN(TestE2eMonitor)
#include "tst_e2e_monitor.moc"
