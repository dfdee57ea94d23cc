// Read and written back unedited, every value the window can write leaves
// axelon-motor-sim as it was. The motor's raw values are put there and read
// back by a node of this test in the motor's own bytes, not through the
// window's encoders: values off the fields' display grids, the ends of each
// range and a PidMode beyond the two named ones.
#include "advancedpidcontroller.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"
#include "windowrig.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kWaitMs = 10000;

// A value as the motor holds it: the write that stores it and the read that
// answers it, both in the motor's bytes.
struct Held {
    const char *what;
    const char *write; // the 8 bytes to 0x381
    const char *read;  // the read request to 0x381, whose reply carries
                       // in bytes 2..7 what the write carried
};

// Kp 17/16 shows as 1.06 on the position cards, Kd 204/1024 as 0.1992 and
// 0.199, 65535 is each word's end; the current card is a PI card and writes
// Kd 0. 1630 units of 2π/512 are the 20.003 rad/s a typed 20 becomes.
const Held kHeld[] = {
    {"current PI", "01 B0 00 11 FF FF 00 00", "00 B0"},
    {"speed gains", "01 B8 00 11 00 01 00 CC", "00 B8"},
    {"speed filters", "01 B9 30 39 00 01 FF FF", "00 B9"},
    {"speed limits", "01 BA FF FF FF F0 01 07", "00 BA"}, // KiLmt 4095, OutLmt 1, mode 7
    {"triple gains", "01 C0 FF FF 00 03 00 01", "00 C0"},
    {"triple filters", "01 C1 00 00 00 01 00 02", "00 C1"},
    {"triple limits", "01 C2 00 07 00 1F FF 01", "00 C2"},
    {"single gains", "01 C8 00 11 FF FF FF FF", "00 C8"},
    {"single filters", "01 C9 FF FE 00 00 00 10", "00 C9"},
    {"single limits", "01 CA 12 34 AB CD EF FF", "00 CA"}, // mode 255
    {"speed/accel limits", "22 22 5E 06 FF FF 00 00", "00 22"},
    {"torque limits", "01 21 FF 0F 01 00 00 00", "00 21"},
    {"max velocity", "01 BE 00 0B 81 3E 00 00", "00 BE"}, // 75.3982 rad/s
};

QByteArray frame8(const char *hex) {
    QByteArray bytes = hexBytes(hex);
    bytes.resize(8, '\0');
    return bytes;
}

} // namespace

class TestE2eValues : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageBoxes::setNonBlocking(true); }
    void readAndWrittenBackUneditedChangesNothing();

private:
    // The motor's answer to `request` on 0x381, seen by the test's node.
    QByteArray ask(const QByteArray &request);
    void readEverything();
    void writeEverythingBack();

    std::unique_ptr<WindowRig> rig;
    std::unique_ptr<vbus::Node> node;
    MainWindowProbe *probe = nullptr;
};

QByteArray TestE2eValues::ask(const QByteArray &request) {
    vbus::Frame f;
    // What the node heard of the window's traffic is no answer to this request.
    while (node->read(f) == vbus::Node::ReadResult::Frame) {
    }
    node->send(TestBus::frame(0x381, request));
    while (TestBus::receive(*node, f, kWaitMs)) {
        const QByteArray reply = TestBus::payload(f);
        if (f.id == 0x781 && reply.size() >= 2 && reply.at(1) == request.at(1))
            return reply;
    }
    return QByteArray();
}

void TestE2eValues::readEverything() {
    MotorController *motor = probe->motorController();
    AdvancedPIDController *adv = probe->advancedPidController();
    QSignalSpy current(motor, &MotorController::currentPIDReceived);
    QSignalSpy speed(adv, &AdvancedPIDController::velocityPIDReceived);
    QSignalSpy single(adv, &AdvancedPIDController::unitPositionPIDReceived);
    QSignalSpy triple(adv, &AdvancedPIDController::positionPIDReceived);
    QSignalSpy planned(motor, &MotorController::speedAccelLimitReceived);
    QSignalSpy torque(motor, &MotorController::torqueLimit12bitReceived);
    QSignalSpy vmax(motor, &MotorController::maxVelocityReceived);
    buttonWithText(probe->pidConfigPage(), QStringLiteral("📥 读取全部"))->click();
    for (const char *query :
         {"btnQuerySpeedAccelLimit", "btnQueryTorqueLimit", "btnQueryMaxVelocity"})
        probe->monitorPage()->findChild<QPushButton *>(QLatin1String(query))->click();
    for (QSignalSpy *spy : {&current, &speed, &single, &triple, &planned, &torque, &vmax})
        QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, kWaitMs);
    for (QSignalSpy *spy : {&speed, &single, &triple})
        QVERIFY(spy->at(0).at(0).toBool());
}

void TestE2eValues::writeEverythingBack() {
    MotorController *motor = probe->motorController();
    AdvancedPIDController *adv = probe->advancedPidController();
    PIDConfigPage *page = probe->pidConfigPage();
    QSignalSpy current(motor, &MotorController::pidParamsSet);
    QSignalSpy speed(adv, &AdvancedPIDController::velocityPIDSet);
    QSignalSpy single(adv, &AdvancedPIDController::unitPositionPIDSet);
    QSignalSpy triple(adv, &AdvancedPIDController::positionPIDSet);
    QSignalSpy planned(motor, &MotorController::speedAccelLimitSet);
    QSignalSpy torque(motor, &MotorController::torqueLimit12bitSet);
    QSignalSpy vmax(motor, &MotorController::maxVelocitySet);
    for (const char *card : {"current", "speed", "posSingle", "posTriple"})
        pidCardButton(page, QLatin1String(card), QStringLiteral("📤 写入"))->click();
    for (const char *set : {"btnSetSpeedAccelLimit", "btnSetTorqueLimit", "btnSetMaxVelocity"})
        probe->monitorPage()->findChild<QPushButton *>(QLatin1String(set))->click();
    for (QSignalSpy *spy : {&current, &speed, &single, &triple, &planned, &torque, &vmax}) {
        QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, kWaitMs);
        QVERIFY(spy->at(0).at(0).toBool());
    }
}

void TestE2eValues::readAndWrittenBackUneditedChangesNothing() {
    rig = std::make_unique<WindowRig>(WindowRig::Peer::None, WindowRig::Shown::No);
    QVERIFY(rig->startSim({1}));
    node = rig->bus.node();
    for (const Held &h : kHeld)
        QVERIFY2(!ask(frame8(h.write)).isEmpty(), h.what);

    probe = &rig->probe();
    QVERIFY(rig->connect());
    readEverything();
    PIDConfigPage *page = probe->pidConfigPage();
    QCOMPARE(pidSpin(page, QStringLiteral("spin_pskp"))->text(), QStringLiteral("1.06"));
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("cb_spidmode"))->currentText(),
             QStringLiteral("未知模式 (7)"));
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("cb_pspidmode"))->currentText(),
             QStringLiteral("未知模式 (255)"));
    writeEverythingBack();
    // The window leaves the bus before the motor is asked what it holds.
    rig->closeWindow();

    for (const Held &h : kHeld) {
        const QByteArray reply = ask(frame8(h.read));
        QCOMPARE(reply.left(2), QByteArray("\x02") + frame8(h.read).mid(1, 1));
        QVERIFY2(reply.mid(2) == frame8(h.write).mid(2),
                 qPrintable(QStringLiteral("%1: the motor holds %2, it was given %3")
                                .arg(QLatin1String(h.what), QString::fromLatin1(reply.toHex(' ')),
                                     QString::fromLatin1(frame8(h.write).toHex(' ')))));
    }
}

QTEST_MAIN(TestE2eValues)
#include "tst_e2e_values.moc"
