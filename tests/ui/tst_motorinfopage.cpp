// The information page alone: its two control states, the file dialog, the
// start checks, progress and status colours, and the displays.
#include "filedialogdriver.h"
#include "findchild.h"
#include "motorinfopage.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Every test gets a page of its own from init(), so a file chosen or a status set in one test
// cannot reach the next.
class TestMotorInfoPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { page.reset(); }

    void controlStates();
    void startWithoutFileTurnsStatusRed();
    void chosenFileSurvivesCancelledDialog();
    void progressInCyan();
    void buttonsRequestAtOnce();
    void headerAndProductInfo();

private:
    template <typename T> T *get(const char *name) const {
        return requireChild<T>(page.get(), name);
    }
    // Clicks the browse button with a driver standing by that answers the dialog: a path picks
    // that file, an empty string cancels. The driver must exist before the click, because the
    // dialog has come and gone by the time click() returns. What it saw is kept in lastDialog and
    // lastFolder. A cancelled dialog counts as answered too, so true does not mean that a file was
    // chosen.
    bool choose(const QString &path) {
        FileDialogDriver driver(path);
        get<QPushButton>("btnSelectBinFile")->click();
        lastDialog = {driver.title, driver.filters.join(";;")};
        lastFolder = driver.directory;
        return driver.answered();
    }

    std::unique_ptr<MotorInfoPage> page;
    QStringList lastDialog;
    QString lastFolder;
};

void TestMotorInfoPage::init() {
    page = std::make_unique<MotorInfoPage>();
    page->show();
}

void TestMotorInfoPage::controlStates() {
    auto *start = get<QPushButton>("btnStartUpgrade");
    auto *browse = get<QPushButton>("btnSelectBinFile");
    auto *cancel = get<QPushButton>("btnCancelUpgrade");
    auto *bar = get<QProgressBar>("progressUpgrade");
    // Start and browse are enabled exactly when cancel is not, so an upgrade can be neither
    // started twice nor given another file while it runs.
    QVERIFY(start->isEnabled() && browse->isEnabled() && !cancel->isEnabled());
    QCOMPARE(get<QLabel>("lblUpgradeStatus")->text(), QStringLiteral("等待升级..."));

    page->setUpgrading(true);
    QVERIFY(!start->isEnabled() && !browse->isEnabled() && cancel->isEnabled());
    page->setUpgradeProgress(40, QStringLiteral("正在传输数据... 40%"));
    QCOMPARE(bar->value(), 40);
    // Ending an upgrade resets the bar from 40 to 0 and swaps the buttons back.
    page->setUpgrading(false);
    QVERIFY(start->isEnabled() && browse->isEnabled() && !cancel->isEnabled());
    QCOMPARE(bar->value(), 0);
    // The last status stays for the user to read.
    QCOMPARE(get<QLabel>("lblUpgradeStatus")->text(), QStringLiteral("正在传输数据... 40%"));
}

void TestMotorInfoPage::startWithoutFileTurnsStatusRed() {
    QSignalSpy start(page.get(), &MotorInfoPage::requestStartUpgrade);
    get<QPushButton>("btnStartUpgrade")->click();
    // The check comes before the request: with no file chosen, nothing is emitted and the user
    // sees only the red status.
    QVERIFY(start.isEmpty());
    auto *status = get<QLabel>("lblUpgradeStatus");
    QCOMPARE(status->text(), QStringLiteral("❌ 请先选择.bin固件文件"));
    QCOMPARE(status->styleSheet(), QStringLiteral("font-size:11px;color:#f85149;"));
}

void TestMotorInfoPage::chosenFileSurvivesCancelledDialog() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.bin");
    // A real file, though an empty one, so the dialog has something to select. The temporary
    // directory is removed together with its contents when the test ends.
    QFile file(first);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QVERIFY(choose(first));
    QCOMPARE(lastDialog, (QStringList{"选择固件文件", "BIN文件 (*.bin);;所有文件 (*.*)"}));
    QCOMPARE(get<QLineEdit>("editBinFilePath")->text(), first);
    auto *status = get<QLabel>("lblUpgradeStatus");
    QCOMPARE(status->text(), QStringLiteral("✓ 已选择固件文件"));
    QCOMPARE(status->styleSheet(), QStringLiteral("font-size:11px;color:#56d364;"));

    // Cancelling must not clear the earlier choice: the path stays in the field and is what the
    // start request carries.
    QVERIFY(choose(QString()));                            // the second dialog is cancelled
    QCOMPARE(lastFolder, QFileInfo(first).absolutePath()); // it opened where the file was
    QCOMPARE(get<QLineEdit>("editBinFilePath")->text(), first);
    QSignalSpy start(page.get(), &MotorInfoPage::requestStartUpgrade);
    get<QPushButton>("btnStartUpgrade")->click();
    QCOMPARE(start.size(), 1);
    QCOMPARE(start.first().first().toString(), first);
    // The path can be changed only through the dialog, not by typing.
    QVERIFY(get<QLineEdit>("editBinFilePath")->isReadOnly());
}

// Bar and text are set independently: the bar takes the 95 as given, whatever the text counts.
// Cyan sets work in progress apart from the red of an error and the green of a chosen file.
void TestMotorInfoPage::progressInCyan() {
    page->setUpgradeProgress(95, QStringLiteral("等待电机重启... (1/2)"));
    QCOMPARE(get<QProgressBar>("progressUpgrade")->value(), 95);
    auto *status = get<QLabel>("lblUpgradeStatus");
    QCOMPARE(status->text(), QStringLiteral("等待电机重启... (1/2)"));
    QCOMPARE(status->styleSheet(), QStringLiteral("font-size:11px;color:#22d3ee;"));
}

void TestMotorInfoPage::buttonsRequestAtOnce() {
    QSignalSpy version(page.get(), &MotorInfoPage::requestQueryVersion);
    QSignalSpy erase(page.get(), &MotorInfoPage::requestEraseUserParams);
    QSignalSpy cancel(page.get(), &MotorInfoPage::requestCancelUpgrade);
    get<QPushButton>("btnReadVersion")->click();
    get<QPushButton>("btnEraseUser")->click(); // no question first
    QVERIFY(!QApplication::activeModalWidget());
    // click() does nothing on a disabled button, and cancel is enabled only during an upgrade, so
    // that state has to be set first.
    page->setUpgrading(true);
    get<QPushButton>("btnCancelUpgrade")->click();
    QCOMPARE(version.size(), 1);
    QCOMPARE(erase.size(), 1);
    QCOMPARE(cancel.size(), 1);
}

// The id is shown as at least two lower-case hex digits, so 5 becomes 0x05 and 0x7F becomes 0x7f,
// while deviceId() returns the plain number. The product name goes to two labels, the header and
// the information field, and the two must agree. Until a version has arrived, its field shows
// dashes.
void TestMotorInfoPage::headerAndProductInfo() {
    QCOMPARE(get<QLabel>("lblDevid")->text(), QStringLiteral("0x01"));
    page->setDeviceId(5);
    QCOMPARE(get<QLabel>("lblDevid")->text(), QStringLiteral("0x05"));
    page->setDeviceId(0x7F);
    QCOMPARE(get<QLabel>("lblDevid")->text(), QStringLiteral("0x7f"));
    QCOMPARE(page->deviceId(), 0x7F);
    QCOMPARE(get<QLabel>("valFirmwareVer")->text(), QStringLiteral("--"));
    page->setProductInfo(QStringLiteral("Axelon V0"), QStringLiteral("V1.2.3"));
    QCOMPARE(get<QLabel>("valProductModel")->text(), QStringLiteral("Axelon V0"));
    QCOMPARE(get<QLabel>("valFirmwareVer")->text(), QStringLiteral("V1.2.3"));
    QCOMPARE(get<QLabel>("lblProduct")->text(), QStringLiteral("Axelon V0"));
}

QTEST_MAIN(TestMotorInfoPage)
#include "tst_motorinfopage.moc"
