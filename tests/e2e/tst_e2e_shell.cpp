// The main window against axelon-motor-sim running as its own process.
#include "advancedpidcontroller.h"
#include "boxtestmain.h"
#include "canmanager.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "windowrig.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Follows one session from connecting to disconnecting and checks it from both ends: the signals
// the controllers emit and the simulator's log of received frames. The spies must exist before the
// query button is clicked, and the log is read only after the last expected replies, otherwise the
// code lists could be incomplete.
class TestE2eShell : public QObject {
    Q_OBJECT

private slots:
    void scanSelectAndQueryMotor();
};

void TestE2eShell::scanSelectAndQueryMotor() {
    WindowRig rig(WindowRig::Peer::None);
    QVERIFY(rig.startSim({1, 2, 3}, {"--log"}));
    MainWindowProbe &probe = rig.probe();
    Ui::MainWindow *ui = probe.ui();

    QVERIFY(rig.connect());
    QVERIFY(rig.scan({1, 2, 3}));
    QStringList found;
    for (int i = 0; i < ui->cbNodeId->count(); ++i)
        found << ui->cbNodeId->itemText(i);
    // The order in which motors enter the box is not under test, so the names are sorted; a motor
    // listed twice would still fail the comparison.
    found.sort();
    QCOMPARE(found, (QStringList{"0X01", "0X02", "0X03"}));

    // Choosing the entry sets the device id to 2, which sends the later requests to 0x382, the id
    // the log is searched for.
    ui->cbNodeId->setCurrentIndex(ui->cbNodeId->findText(QStringLiteral("0X02")));
    QCOMPARE(probe.devId(), uint8_t(2));

    MotorController *motor = probe.motorController();
    QSignalSpy pole(motor, &MotorController::polePairsReceived);
    QSignalSpy gear(motor, &MotorController::gearRatioReceived);
    QSignalSpy ls(motor, &MotorController::inductanceReceived);
    QSignalSpy rs(motor, &MotorController::resistanceReceived);
    QSignalSpy kt(motor, &MotorController::ktReceived);
    QSignalSpy limits(motor, &MotorController::speedAccelLimitReceived);
    QSignalSpy torque(motor, &MotorController::torqueLimit12bitReceived);
    QSignalSpy vmax(motor, &MotorController::maxVelocityReceived);
    QSignalSpy pid(motor, &MotorController::currentPIDReceived);
    // This loop's codes, 00C8 to 00CA, end the advanced list below, so waiting for its signal
    // covers the other two loops' requests as well.
    QSignalSpy unitPosition(probe.advancedPidController(),
                            &AdvancedPIDController::unitPositionPIDReceived);

    ui->btnConnectMotor->click();
    // The current PID request, 00B0, is the last of the queue. Once its reply is in, the eight
    // other signals must have arrived, so they are compared without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(pid.size(), 1, 5000);
    for (QSignalSpy *spy : {&pole, &gear, &ls, &rs, &kt, &limits, &torque, &vmax})
        QCOMPARE(spy->size(), 1);
    QCOMPARE(pole.at(0).at(0).value<uint8_t>(), uint8_t(7));
    QCOMPARE(gear.at(0).at(0).toFloat(), 10.0f);
    QCOMPARE(ls.at(0).at(0).toFloat(), 0.35f);
    QCOMPARE(rs.at(0).at(0).toFloat(), 0.9f);
    QCOMPARE(kt.at(0).at(0).toFloat(), 0.0004f);

    // The three advanced loops are read alongside the paced queue.
    QTRY_COMPARE_WITH_TIMEOUT(unitPosition.size(), 1, 5000);
    QVERIFY(unitPosition.at(0).at(0).toBool());

    // The simulator saw the requests to motor 2 in the order issued, the
    // advanced transactions' frames interleaved with the queue's.
    const QRegularExpression request(QStringLiteral(R"(\) usb1 382#([0-9A-F]{4}))"));
    // Splits the codes by their last two digits: 00B9 and 00C8 match and count as advanced, while
    // 00BE and 00B0 don't and stay with the queue. Each list then has a fixed order, however the
    // two streams interleave.
    const QRegularExpression advancedCode(QStringLiteral("^00(B[89A]|C[0-289A])$"));
    QStringList codes;
    QStringList advanced;
    for (const auto &m : request.globalMatch(rig.sim.output()))
        (advancedCode.match(m.captured(1)).hasMatch() ? advanced : codes) << m.captured(1);
    QCOMPARE(codes,
             (QStringList{"0158", "0159", "015A", "015D", "015C", "0022", "0021", "00BE", "00B0"}));
    QCOMPARE(advanced,
             (QStringList{"00B8", "00B9", "00BA", "00C0", "00C1", "00C2", "00C8", "00C9", "00CA"}));
    QVERIFY(MessageBoxes::requests().isEmpty());

    // Both the window's own flag and the CAN manager must report the closed link as soon as the
    // click returns.
    ui->btnDisconnect->click();
    QVERIFY(!probe.canConnected());
    QVERIFY(!probe.canManager()->isConnected());
}

AXELON_BOX_TEST_MAIN(TestE2eShell)
#include "tst_e2e_shell.moc"
