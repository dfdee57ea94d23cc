// The protocol library on its own: no widgets and no adapter, over a
// CanLink to motors simulated in this process. What a command-line tool
// does, it can do with the same controllers as the window.
#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "calibrationcontroller.h"
#include "motorcontroller.h"
#include "scancontroller.h"
#include "simlink.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <vector>

using CanProtocol::AdvancedPIDParams;

class TestHeadless : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scanFindsEveryMotor();
    void calibrationEndsAsTheMotorSays_data();
    void calibrationEndsAsTheMotorSays();
    void pidReadsComeFromTheAddressedMotor();
    void flashStoresTheImageByteExact();
    void flashWithTheLinkGoneFailsAndSaysSo();
    void twoFlashesOnOneLinkKeepToTheirMotors_data();
    void twoFlashesOnOneLinkKeepToTheirMotors();
};

void TestHeadless::initTestCase() {
    QStandardPaths::setTestModeEnabled(true); // settings apart from the user's
}

// The scan finds every motor once, in ascending order, and can run again.
void TestHeadless::scanFindsEveryMotor() {
    SimLink link({9, 1, 4});
    ScanController scan(&link);
    QSignalSpy finished(&scan, &ScanController::finished);
    scan.start();
    QVERIFY(scan.isScanning());
    QVERIFY(finished.wait());
    QVERIFY(!scan.isScanning());
    QCOMPARE(finished.at(0).at(0).value<QList<uint8_t>>(), (QList<uint8_t>{1, 4, 9}));

    scan.start(50);
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(0).value<QList<uint8_t>>(), (QList<uint8_t>{1, 4, 9}));
}

void TestHeadless::calibrationEndsAsTheMotorSays_data() {
    QTest::addColumn<bool>("failAtEnd");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<CalibrationOutcome>("outcome");
    QTest::addColumn<QString>("status");
    QTest::newRow("success") << false << false << CalibrationOutcome::Success << "标定成功";
    QTest::newRow("failure") << true << false << CalibrationOutcome::Failure << "标定失败";
    QTest::newRow("no reply") << false << true << CalibrationOutcome::NoReply << "电机断联";
}

// A run against the simulated motor 2 with motor 3 on the same bus: one
// outcome, the items in order, and the link let go of at the end.
void TestHeadless::calibrationEndsAsTheMotorSays() {
    QFETCH(bool, failAtEnd);
    QFETCH(bool, silent);
    QFETCH(CalibrationOutcome, outcome);
    QFETCH(QString, status);
    SimLink link({2, 3});
    motorsim::CalibrationFaults faults;
    faults.failAtEnd = failAtEnd;
    link.sim.motor(2)->services().setCalibrationFaults(faults);
    link.sim.setSilent(2, silent);
    CalibrationController calib(&link);
    QSignalSpy finished(&calib, &CalibrationController::finished);
    QSignalSpy lines(&calib, &CalibrationController::logLine);
    QSignalSpy sent(&calib, &CalibrationController::frameSent);
    QList<int> done;
    connect(&calib, &CalibrationController::itemsChanged, this,
            [&](const CalibCodec::ItemBoard &b) { done.append(b.done()); });

    calib.start(2, {1, 12, 31, 65535});
    QVERIFY(calib.isRunning());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toUInt(), 0x382u);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).value<CalibrationOutcome>(), outcome);
    QCOMPARE(finished.at(0).at(1).toString(), status);
    QVERIFY(!calib.isRunning());
    QCOMPARE(lines.at(0).at(0).toString(),
             QStringLiteral("[电机校准] 启动生产标定: 产品代码=1, SN=0c1fffff"));
    QVERIFY(std::is_sorted(done.cbegin(), done.cend()));
    if (!silent)
        QCOMPARE(done.last(), CalibCodec::ItemBoard::kCount);

    // Over: the motor's later frames reach nobody, and nothing more is said.
    const int said = lines.size();
    emit link.frameReceived(0x782, QByteArray::fromHex("0334050010200000"));
    QCOMPARE(lines.size(), said);
    calib.cancel();
    QCOMPARE(finished.size(), 1);
}

void TestHeadless::pidReadsComeFromTheAddressedMotor() {
    SimLink link({2, 3});
    MotorController motor(&link);
    AdvancedPIDController advanced(&link);
    QObject::connect(&link, &CanLink::frameReceived, &motor, &MotorController::parseResponse);
    QObject::connect(&link, &CanLink::frameReceived, &advanced,
                     &AdvancedPIDController::handleResponse);

    motor.devId = 2;
    QSignalSpy current(&motor, &MotorController::currentPIDReceived);
    motor.queryCurrentPID();
    QVERIFY(current.wait());
    QCOMPARE(current.at(0), (QVariantList{1.0f, 0.25f, 0.0f})); // the motor's defaults

    // A set written to motor 3 reads back from motor 3 alone.
    AdvancedPIDParams written;
    written.Kp = 2;
    written.Ki = 0.5f;
    written.Kd = 0.25f;
    written.Kd_fc = 50;
    written.Kd_fp = 20;
    written.Kd_fz = 10;
    written.Out_fc = 80;
    written.KiLmt = 30;
    written.OutLmt = 40;
    written.PidMode = 1;
    advanced.devId = 3;
    QSignalSpy set(&advanced, &AdvancedPIDController::velocityPIDSet);
    advanced.writeVelocityPID(written);
    QVERIFY(set.wait());
    QVERIFY(set.at(0).at(0).toBool());
    QCOMPARE(link.sim.motor(3)->advancedPid().set(0).pidMode, quint8(1));
    QCOMPARE(link.sim.motor(2)->advancedPid().set(0).pidMode, quint8(0));

    QSignalSpy read(&advanced, &AdvancedPIDController::velocityPIDReceived);
    advanced.readVelocityPID();
    QVERIFY(read.wait());
    QVERIFY(read.at(0).at(0).toBool());
    QCOMPARE(read.at(0).at(1).value<AdvancedPIDParams>(), written);
}

namespace {
// An image of a few data groups that does not end on a group boundary.
QByteArray testImage() {
    QByteArray image;
    for (int i = 0; i < 1001; ++i)
        image.append(char(i * 7 + 3));
    return image;
}
} // namespace

void TestHeadless::flashStoresTheImageByteExact() {
    SimLink link({5});
    BootloaderController loader(&link);
    QObject::connect(&link, &CanLink::frameReceived, &loader,
                     &BootloaderController::handleResponse);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testImage());
    file.close();

    QSignalSpy done(&loader, &BootloaderController::upgradeCompleted);
    loader.startUpgrade(file.fileName(), 5);
    QVERIFY(done.wait(60000)); // two restarts of the motor, 4 s each
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(link.sim.motor(5)->bootloader().image().left(testImage().size()), testImage());
}

void TestHeadless::flashWithTheLinkGoneFailsAndSaysSo() {
    auto *link = new SimLink({5});
    BootloaderController loader(link);
    QObject::connect(link, &CanLink::frameReceived, &loader, &BootloaderController::handleResponse);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testImage());
    file.close();

    QSignalSpy done(&loader, &BootloaderController::upgradeCompleted);
    QSignalSpy lost(&loader, &BootloaderController::motorDisconnected);
    delete link; // before the first frame is answered
    loader.startUpgrade(file.fileName(), 5);
    QVERIFY(done.wait(60000));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QCOMPARE(lost.size(), 1);
}

// A multi-motor flash: one controller a motor, all on one link and offered
// every frame. Each takes only its own motor's replies: each motor ends with
// its own image, every request goes to its controller's motor (or is the
// verification broadcast), and a silent motor's upgrade fails rather than
// going on with the other motor's answers.
void TestHeadless::twoFlashesOnOneLinkKeepToTheirMotors_data() {
    QTest::addColumn<bool>("secondSilent");
    QTest::newRow("both answer") << false;
    QTest::newRow("the second silent") << true;
}

void TestHeadless::twoFlashesOnOneLinkKeepToTheirMotors() {
    QFETCH(bool, secondSilent);
    SimLink link({1, 2});
    link.sim.setSilent(2, secondSilent);
    const QList<quint8> ids{1, 2};
    std::vector<std::unique_ptr<BootloaderController>> loaders;
    std::vector<std::unique_ptr<QTemporaryFile>> files;
    std::vector<std::unique_ptr<QSignalSpy>> results;
    QList<QSet<uint>> targets(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QByteArray image = testImage();
        image.append(QByteArray(int(i) * 8 + 3, char(0xA0 + i))); // other sizes, other bytes
        auto file = std::make_unique<QTemporaryFile>();
        QVERIFY(file->open());
        file->write(image);
        file->close();
        auto loader = std::make_unique<BootloaderController>(&link);
        QObject::connect(&link, &CanLink::frameReceived, loader.get(),
                         &BootloaderController::handleResponse);
        QObject::connect(loader.get(), &BootloaderController::frameSent,
                         [&targets, i](uint32_t canId) { targets[i].insert(canId); });
        results.push_back(
            std::make_unique<QSignalSpy>(loader.get(), &BootloaderController::upgradeCompleted));
        loaders.push_back(std::move(loader));
        files.push_back(std::move(file));
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        loaders[i]->startUpgrade(files[i]->fileName(), ids[i]);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(results[i]->size(), 1, 60000);
        const bool silent = secondSilent && ids[i] == 2;
        QCOMPARE(results[i]->at(0).at(0).toBool(), !silent);
        if (silent) {
            QCOMPARE(results[i]->at(0).at(1).toString(), QStringLiteral("通信超时，电机断联"));
            QCOMPARE(targets[i], QSet<uint>{0x382u});
            continue;
        }
        QFile file(files[i]->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        QCOMPARE(link.sim.motor(ids[i])->bootloader().image().left(image.size()), image);
        // The verification query is a broadcast: a motor whose application
        // answers another upgrade's query first is done without its own.
        QVERIFY(targets[i].contains(0x380u | ids[i]));
        QVERIFY((targets[i] - QSet<uint>{0x380u | ids[i], 0x3FFu}).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
