// The information page's wiring in the main window, against the real
// CanManager, the stand-in library and a test node playing the motor.
#include "bootloadercontroller.h"
#include "boxtestmain.h"
#include "filedialogdriver.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "uicolors.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Drives the information page's upgrade, version read and factory reset by clicking its buttons,
// and answers as the motor from a test node. An upgrade test calls connectAndChoose(), clicks
// start, takes what the window sent with nextFrame(), replies through motor, then checks labels
// and message boxes. The upgrade goes through check, jump, prepare and data groups, and the tests
// stop it at different steps. init() writes a fresh image and opens the rig before each test and
// cleanup() undoes both, so rig, probe and motor hold for one test, while the settings directory
// serves the whole run.
class TestMainWindowUpgrade : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedWithoutConnection();
    void silentMotorEndsInDisconnect();
    void cancelShowsFailureAndIdles();
    void unloadableFileFailsAtOnce_data();
    void unloadableFileFailsAtOnce();
    void aLargeImageIsReadAwayFromTheWindow();
    void cancellingWhileTheImageLoadsSendsNothing();
    void upgradeGoesToTheSelectedMotorAndStaysThere();
    void versionAndFactoryReset();
    void onlyTheMotorsFramesAnswerTheLoader();
    void jumpCarriesTheSettingsGuardWord_data();
    void jumpCarriesTheSettingsGuardWord();

private:
    // Looks up a child of the information page by objectName, so a widget of the same name
    // elsewhere in the window is not met. The result is null if the name or the type does not fit.
    template <typename T> T *get(const char *name) const {
        return probe->motorInfoPage()->findChild<T *>(QString::fromLatin1(name));
    }
    void connectAndChoose() {
        QVERIFY(rig->connect());
        FileDialogDriver driver(imagePath);
        get<QPushButton>("btnSelectBinFile")->click();
        QVERIFY(driver.answered());
    }
    bool idle() const {
        return get<QPushButton>("btnStartUpgrade")->isEnabled() &&
               get<QPushButton>("btnSelectBinFile")->isEnabled() &&
               !get<QPushButton>("btnCancelUpgrade")->isEnabled();
    }
    // The next frame the motor node receives, as "381#00 10 ...", while the
    // window's timers run.
    QString nextFrame(int timeoutMs = 2000) {
        vbus::Frame f;
        QElapsedTimer clock;
        clock.start();
        // The zero timeout only polls the node, and the 1 ms wait between polls runs the event
        // loop; a blocking receive would stop the very timers that make the window send. The time
        // limit is looked at only while no frame is waiting.
        while (!TestBus::receive(*motor, f, 0)) {
            if (clock.elapsed() > timeoutMs)
                return QString();
            QTest::qWait(1);
        }
        return QStringLiteral("%1#%2")
            .arg(f.id, 3, 16)
            .arg(QString(TestBus::payload(f).toHex(' ')));
    }
    // The first frame that is not a retry of `repeated`: the bootloader resends
    // a command it waited 100 ms on, which a loaded machine easily exceeds.
    QString nextFrameAfter(const QString &repeated) {
        QString frame = nextFrame();
        // On silence nextFrame() returns an empty string, which differs from `repeated`, so the
        // loop ends and the caller gets the empty string.
        while (frame == repeated)
            frame = nextFrame();
        return frame;
    }
    void checkStatus(const QString &text, const QString &colour) {
        auto *status = get<QLabel>("lblUpgradeStatus");
        QCOMPARE(status->text(), text);
        QVERIFY2(status->styleSheet().contains(colour), qPrintable(status->styleSheet()));
    }
    QString lastBox() const {
        const QList<MessageBoxes::Request> boxes = MessageBoxes::requests();
        return boxes.isEmpty() ? QString() : boxes.last().title + " / " + boxes.last().text;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    QString imagePath;
};

// setPath() counts for QSettings objects made afterwards, so this has to run before init() opens
// the first window.
void TestMainWindowUpgrade::initTestCase() {
    // Settings of this run only, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestMainWindowUpgrade::init() {
    imagePath = dir.filePath("fw.bin");
    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 64 bytes make 16 groups of four, each 42 42 42 42. The test that reaches the data phase
    // depends on both the count and the pattern.
    file.write(QByteArray(64, char(0x42)));
    file.close();
    openRig();
}

void TestMainWindowUpgrade::cleanup() {
    // Whatever a test made of the image (a FIFO would block the next init).
    QFile::remove(imagePath);
    // QFile::remove() does not take a directory away, so rmdir() does; whichever of the two does
    // not fit the path fails without effect.
    QDir().rmdir(imagePath);
    closeRig();
}

void TestMainWindowUpgrade::refusedWithoutConnection() {
    FileDialogDriver driver(imagePath);
    get<QPushButton>("btnSelectBinFile")->click();
    QVERIFY(driver.answered());
    get<QPushButton>("btnStartUpgrade")->click();
    QCOMPARE(lastBox(), QStringLiteral("警告 / 请先连接电机设备再进行升级！"));
    QVERIFY(idle());
    QCOMPARE(probe->bootloaderController()->phase(), UpgradePhase::Idle);
}

void TestMainWindowUpgrade::silentMotorEndsInDisconnect() {
    connectAndChoose();
    get<QPushButton>("btnStartUpgrade")->click();
    QVERIFY(!idle());
    // The check is left unanswered, and the same frame has to come three times. nextFrame() sees
    // each try, while nextFrameAfter() would swallow the repeats.
    for (int attempt = 0; attempt < 3; ++attempt)
        QCOMPARE(nextFrame(), QStringLiteral("381#00 10 00 00 00 00 00 00"));
    QTRY_COMPARE(lastBox(), QStringLiteral("升级失败 / 通信超时，电机断联"));
    QVERIFY(idle());
    checkStatus(QStringLiteral("通信超时，电机断联"), UiColors::kIdle);
    QVERIFY(!probe->canConnected());
    QCOMPARE(probe->ui()->lblStatus->text(), QStringLiteral("未连接"));
    QCOMPARE(probe->ui()->btnConnect->text(), QStringLiteral("连接"));
    QVERIFY(probe->ui()->btnDisconnect->isVisible());
}

void TestMainWindowUpgrade::cancelShowsFailureAndIdles() {
    connectAndChoose();
    get<QPushButton>("btnStartUpgrade")->click();
    const QString check = nextFrame();
    QCOMPARE(check, QStringLiteral("381#00 10 00 00 00 00 00 00"));
    // The window addresses a motor on 0x380 plus its number and the motor answers on 0x780 plus
    // its number, here 1. The reply repeats the command in its second byte, 10 for the check, and
    // names the motor in its third.
    motor->send(TestBus::frame(0x781, hexBytes("02 10 01 5A 00 00 00 00")));
    QCOMPARE(nextFrameAfter(check), QStringLiteral("381#01 ff 00 00 a5 5a c3 3c"));
    motor->send(TestBus::frame(0x781, hexBytes("02 FF 00 00 00 00 00 00")));
    QTRY_COMPARE(get<QLabel>("lblUpgradeStatus")->text(),
                 QStringLiteral("等待 Bootloader 初始化..."));
    get<QPushButton>("btnCancelUpgrade")->click();
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 升级被取消"));
    QVERIFY(idle());
    // The outcome, not the last progress text in the colour of progress.
    checkStatus(QStringLiteral("升级被取消"), UiColors::kIdle);
    QCOMPARE(get<QProgressBar>("progressUpgrade")->value(), 0);
    QVERIFY(probe->canConnected());
}

// What the chosen file has become by the time the upgrade starts.
enum class Hostile { Missing, Empty, Fifo, DevZero, Directory, TooLarge };

void TestMainWindowUpgrade::unloadableFileFailsAtOnce_data() {
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << Hostile::Missing << QStringLiteral("文件不存在");
    QTest::newRow("empty") << Hostile::Empty << QStringLiteral("文件为空");
    QTest::newRow("fifo") << Hostile::Fifo << QStringLiteral("不是普通文件（命名管道）");
    QTest::newRow("symlink to /dev/zero")
        << Hostile::DevZero << QStringLiteral("不是普通文件（设备）");
    QTest::newRow("directory") << Hostile::Directory << QStringLiteral("不是普通文件（目录）");
    // One byte past 2^24 groups of 4 bytes, sparse: nothing is allocated.
    QTest::newRow("over 2^24 groups")
        << Hostile::TooLarge << QStringLiteral("文件过大（64.1 MB，上限 64 MB）");
}

void TestMainWindowUpgrade::unloadableFileFailsAtOnce() {
    QFETCH(Hostile, kind);
    QFETCH(QString, reason);
    connectAndChoose();
    // Replaced after the choice: the file was good when it was picked, so the change has to be
    // found when the upgrade starts.
    QVERIFY(QFile::remove(imagePath));
    const QByteArray path = QFile::encodeName(imagePath);
    switch (kind) {
    case Hostile::Missing:
        break;
    case Hostile::Empty:
        QVERIFY(QFile(imagePath).open(QIODevice::WriteOnly));
        break;
    case Hostile::Fifo:
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        break;
    case Hostile::DevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), imagePath));
        break;
    case Hostile::Directory:
        QVERIFY(QDir().mkdir(imagePath));
        break;
    case Hostile::TooLarge: {
        QFile file(imagePath);
        // 4 << 24 is 67,108,864 bytes, exactly 64 MB, so this is the limit plus one byte. The
        // expected text says 64.1 MB: the size is rounded up, or it would read the same as the
        // limit.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize((qint64(4) << 24) + 1));
        break;
    }
    }
    QElapsedTimer clock;
    clock.start();
    get<QPushButton>("btnStartUpgrade")->click(); // refused before anything is read
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 加载bin文件失败：") + reason);
    QVERIFY(idle());
    QCOMPARE(probe->bootloaderController()->phase(), UpgradePhase::Idle);
    QVERIFY(nextFrame(200).isEmpty());
}

// 40 MB of image (sparse): read on a thread, the window runs meanwhile and
// the upgrade starts once the image is in.
void TestMainWindowUpgrade::aLargeImageIsReadAwayFromTheWindow() {
    connectAndChoose();
    {
        // The inner scope closes the file before the upgrade starts. WriteOnly empties it first,
        // so the image is 40 MB of zeros.
        QFile file(imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(40) << 20));
    }
    get<QPushButton>("btnStartUpgrade")->click();
    // Compared with no turn of the event loop since the click, so click() came back with the image
    // still to be taken in.
    QCOMPARE(get<QLabel>("lblUpgradeStatus")->text(), QStringLiteral("正在读取固件文件..."));
    QCOMPARE(nextFrame(10000), QStringLiteral("381#00 10 00 00 00 00 00 00"));
    // 40 MB are 41,943,040 bytes; at four bytes a group that makes 10,485,760 groups, which is 10
    // << 20.
    QCOMPARE(probe->bootloaderController()->groupCount(), 10u << 20);
    get<QPushButton>("btnCancelUpgrade")->click();
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 升级被取消"));
}

void TestMainWindowUpgrade::cancellingWhileTheImageLoadsSendsNothing() {
    connectAndChoose();
    {
        QFile file(imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(40) << 20));
    }
    // No event runs in between, so the image cannot have been taken in.
    get<QPushButton>("btnStartUpgrade")->click();
    get<QPushButton>("btnCancelUpgrade")->click();
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 升级被取消"));
    QVERIFY(idle());
    // nextFrame() runs the event loop, so a load that ends late can deliver its result during
    // these 500 ms. It must neither send a frame nor add a second box.
    QVERIFY(nextFrame(500).isEmpty());
    QCOMPARE(probe->bootloaderController()->phase(), UpgradePhase::Idle);
    QCOMPARE(MessageBoxes::requests().size(), 1);
}

void TestMainWindowUpgrade::upgradeGoesToTheSelectedMotorAndStaysThere() {
    connectAndChoose();
    QComboBox *nodes = probe->ui()->cbNodeId;
    nodes->addItem(QStringLiteral("0X05"));
    nodes->addItem(QStringLiteral("0X07"));
    nodes->setCurrentIndex(nodes->findText(QStringLiteral("0X05")));
    QCOMPARE(get<QLabel>("lblDevid")->text(), QStringLiteral("0x05"));
    QCOMPARE(probe->bootloaderController()->devId, uint8_t(5));

    get<QPushButton>("btnStartUpgrade")->click();
    const QString check = nextFrame();
    QCOMPARE(check, QStringLiteral("385#00 10 00 00 00 00 00 00"));
    // Choosing another motor mid-upgrade must not split the image between two.
    nodes->setCurrentIndex(nodes->findText(QStringLiteral("0X07")));
    // The page's choice has moved to 7, yet the jump below still goes to 385: the running upgrade
    // keeps the motor it started with, apart from devId.
    QCOMPARE(probe->bootloaderController()->devId, uint8_t(7));
    motor->send(TestBus::frame(0x785, hexBytes("02 10 05 5A 00 00 00 00")));
    QCOMPARE(nextFrameAfter(check), QStringLiteral("385#01 ff 00 00 a5 5a c3 3c"));
    get<QPushButton>("btnCancelUpgrade")->click();
}

void TestMainWindowUpgrade::versionAndFactoryReset() {
    QVERIFY(rig->connect());
    QSignalSpy version(probe->motorController(), &MotorController::versionReceived);
    get<QPushButton>("btnReadVersion")->click();
    QCOMPARE(nextFrame(), QStringLiteral("381#00 19 00 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 19 01 02 03 00 00 00")));
    QTRY_COMPARE(version.size(), 1);
    QCOMPARE(get<QLabel>("valFirmwareVer")->text(), version.first().first().toString());
    QCOMPARE(get<QLabel>("valProductModel")->text(), QStringLiteral("Axelon V0"));

    // The erase asks first; No sends nothing, Yes sends the erase.
    const qsizetype boxes = MessageBoxes::requests().size();
    // Set before the click, because the question is asked and answered inside it.
    MessageBoxes::setQuestionAnswer(false);
    get<QPushButton>("btnEraseUser")->click();
    QCOMPARE(MessageBoxes::requests().size(), boxes + 1);
    const MessageBoxes::Request ask = MessageBoxes::requests().last();
    QCOMPARE(ask.icon, QMessageBox::Question);
    QCOMPARE(ask.title, QStringLiteral("恢复出厂设置"));
    QCOMPARE(ask.text, QStringLiteral("将清除电机 0x01 的全部用户参数，确定继续？"));
    // The version request serves as a marker: frames arrive in order, so an erase sent in spite of
    // the No would be read before it.
    get<QPushButton>("btnReadVersion")->click();
    QCOMPARE(nextFrame(), QStringLiteral("381#00 19 00 00 00 00 00 00")); // nothing before it
    MessageBoxes::setQuestionAnswer(true);
    get<QPushButton>("btnEraseUser")->click();
    MessageBoxes::setQuestionAnswer(false);
    QCOMPARE(nextFrame(), QStringLiteral("381#01 11 00 00 00 00 00 00"));
}

// Mid-flash, a 29-bit or a remote frame claiming the whole image is no
// answer of the motor's; the motor itself asking for a group it was never
// sent ends the upgrade at once, saying which.
void TestMainWindowUpgrade::onlyTheMotorsFramesAnswerTheLoader() {
    connectAndChoose();
    get<QPushButton>("btnStartUpgrade")->click();
    const QString check = nextFrame();
    QCOMPARE(check, QStringLiteral("381#00 10 00 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 10 01 5A 00 00 00 00")));
    const QString jump = nextFrameAfter(check);
    QCOMPARE(jump, QStringLiteral("381#01 ff 00 00 a5 5a c3 3c"));
    motor->send(TestBus::frame(0x781, hexBytes("02 FF 00 00 00 00 00 00")));
    // nextFrame() gives up after 2 s, less than the loader's start takes, so an empty result here
    // is normal. Five more tries allow about 12 s in all.
    QString prepare = nextFrameAfter(jump);
    for (int wait = 0; prepare.isEmpty() && wait < 5; ++wait) // the loader's 4 s start
        prepare = nextFrame();
    QCOMPARE(prepare, QStringLiteral("381#01 fe 00 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 FE 00 00 00 00 00 00")));
    const QString group0 = nextFrameAfter(prepare);
    QCOMPARE(group0, QStringLiteral("381#00 fd 00 00 42 42 42 42"));
    motor->send(TestBus::frame(0x781, hexBytes("02 FD 00 00 00 00 00 00")));
    const QString group1 = nextFrameAfter(group0);
    QCOMPARE(group1, QStringLiteral("381#00 fd 00 01 42 42 42 42"));

    // The groups are numbered 0 to 15, so a motor that expects 16, hex 10, says that it has them
    // all.
    const QByteArray wholeImage = hexBytes("03 FD 00 00 00 00 10 00"); // expects 16 of 16
    motor->send(TestBus::frame(0x781, wholeImage, PCAN_MESSAGE_EXTENDED));
    motor->send(TestBus::frame(0x781, wholeImage, PCAN_MESSAGE_RTR));
    // The two false frames go onto the bus before this real acknowledgement, so once group 2 is
    // out they have been dealt with. Had one of them counted, the upgrade would have ended instead
    // of going on.
    motor->send(TestBus::frame(0x781, hexBytes("02 FD 00 00 00 00 00 00")));
    QCOMPARE(nextFrameAfter(group1), QStringLiteral("381#00 fd 00 02 42 42 42 42"));
    QVERIFY(MessageBoxes::requests().isEmpty());

    // The same bytes, now as a standard data frame. Group 2 is the last one sent, so a request for
    // 16 ends the upgrade, but unlike a timeout it leaves the link up.
    motor->send(TestBus::frame(0x781, wholeImage));
    QTRY_COMPARE(lastBox(),
                 QStringLiteral("升级失败 / 电机请求的数据组超出范围（第 16 组，共 16 组）"));
    QVERIFY(idle());
    QVERIFY(probe->canConnected());
}

// The word comes from the settings; one that is not eight hex digits is
// not guessed at: the default goes out.
void TestMainWindowUpgrade::jumpCarriesTheSettingsGuardWord_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("jump");
    QTest::newRow("set") << "0badCAFE"
                         << "381#01 ff 00 00 0b ad ca fe";
    // Read leniently as a number, this text would give the same word as the row above, so the
    // default in the frame proves that it was turned down.
    QTest::newRow("not eight hex digits") << "0xBADCAFE"
                                          << "381#01 ff 00 00 a5 5a c3 3c";
}

void TestMainWindowUpgrade::jumpCarriesTheSettingsGuardWord() {
    QFETCH(QString, setting);
    QFETCH(QString, jump);
    // init() has already opened the window, so this takes effect only if the word is read later
    // than the window is built.
    QSettings().setValue(QStringLiteral("bootloader/guardWord"), setting);
    connectAndChoose();
    get<QPushButton>("btnStartUpgrade")->click();
    const QString check = nextFrame();
    motor->send(TestBus::frame(0x781, hexBytes("02 10 01 5A 00 00 00 00")));
    const QString sent = nextFrameAfter(check);
    get<QPushButton>("btnCancelUpgrade")->click();
    // Cancel and removal come before the compare: a failing QCOMPARE returns at once and would
    // leave the setting behind for the next row.
    QSettings().remove(QStringLiteral("bootloader/guardWord"));
    QCOMPARE(sent, jump);
}

AXELON_BOX_TEST_MAIN(TestMainWindowUpgrade)
#include "tst_mainwindowupgrade.moc"
