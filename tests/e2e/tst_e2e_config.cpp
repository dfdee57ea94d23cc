// The monitor page's configuration backup and restore against
// axelon-motor-sim: "💾 备份配置" saves the motor's document where the file
// dialog says; "📂 恢复配置" shows what a file would change, writes nothing on
// "取消" and writes, saves and verifies on "写入并保存". Each opens its own
// outcome box and no other: the replies it causes only fill the pages.
#include "boxtestmain.h"
#include "configdiffdialog.h"
#include "configfile.h"
#include "filedialogdriver.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "pidconfigpage.h"
#include "simprocess.h"
#include "testbus.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kWaitMs = 10000;
}

class TestE2eConfig : public QObject {
    Q_OBJECT

private slots:
    void backupThenRestoreThroughTheDialog();

private:
    QPushButton *button(const char *name) const {
        return probe->monitorPage()->findChild<QPushButton *>(QLatin1String(name));
    }
    // Waits for a box whose text contains `part`.
    bool boxShown(const QString &part) const {
        return QTest::qWaitFor(
            [&] {
                const auto boxes = MessageBoxes::requests();
                return std::any_of(boxes.begin(), boxes.end(),
                                   [&](const auto &r) { return r.text.contains(part); });
            },
            kWaitMs);
    }
    static QStringList boxTexts() {
        QStringList texts;
        for (const MessageBoxes::Request &r : MessageBoxes::requests())
            texts << r.text;
        return texts;
    }
    double speedCardKp() const {
        return probe->pidConfigPage()->cardParams(PIDConfigPage::SpeedCard).Kp;
    }
    ConfigDiffDialog *openDialog() const {
        ConfigDiffDialog *d = nullptr;
        const bool open = QTest::qWaitFor(
            [&] {
                d = window->findChild<ConfigDiffDialog *>();
                return d && d->isVisible();
            },
            kWaitMs);
        return open ? d : nullptr;
    }
    // The current-loop words motor 1 answers a read with, asked by a node of
    // the test in the motor's bytes.
    QByteArray currentLoopOnMotor();

    TestBus bus;
    SimProcess sim;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
};

QByteArray TestE2eConfig::currentLoopOnMotor() {
    std::unique_ptr<vbus::Node> node = bus.node();
    node->send(TestBus::frame(0x381, hexBytes("00 B0 00 00 00 00 00 00")));
    vbus::Frame f;
    while (TestBus::receive(*node, f, kWaitMs))
        if (f.id == 0x781 && TestBus::payload(f).at(1) == char(0xB0))
            return TestBus::payload(f).mid(2, 6);
    return QByteArray();
}

void TestE2eConfig::backupThenRestoreThroughTheDialog() {
    QVERIFY(sim.start({"--ids", "1", "--status-hz", "0"}));
    window = std::make_unique<MainWindow>();
    window->resize(960, 680);
    window->show();
    probe = std::make_unique<MainWindowProbe>(*window);

    button("btnConfigBackup")->click(); // no channel open yet
    QVERIFY(boxShown("请先连接CAN设备！"));
    probe->ui()->btnConnect->click();
    QVERIFY(probe->canConnected());

    QTemporaryDir dir;
    const QString path = dir.filePath("motor1.json");
    MessageBoxes::clearRequests();
    {
        FileDialogDriver driver(path);
        button("btnConfigBackup")->click();
        QVERIFY(boxShown("配置已备份到"));
        QCOMPARE(driver.filters.first(), "配置文件 (*.json)");
    }
    QCOMPARE(boxTexts(), QStringList{"电机 0x01 的配置已备份到\n" + path});
    // The reads filled the pages as any reply does.
    const double speedKp = speedCardKp();
    QVERIFY(speedKp > 0);
    QString error;
    auto file = ConfigFile::read(path, &error);
    QVERIFY2(file, qPrintable(error));
    QCOMPARE(file->node, 1);
    QCOMPARE(file->raws("currentLoop"), (QList<quint64>{16, 1, 0}));

    // Groups whose writes and saves each have a result box of their own
    // when the user asks for them one by one.
    QVERIFY(file->setRaw("currentLoop", {24}, 0));
    QVERIFY(file->setRaw("velocityLoop", {file->raws("velocityLoop").first() + 16}, 0)); // Kp + 1
    for (const char *group : {"torqueLimit", "maxVelocity"})
        QVERIFY(file->setRaw(group, {file->raws(group).first() + 1}, 0));
    QVERIFY(ConfigFile::write(path, *file, &error));
    MessageBoxes::clearRequests();
    for (const char *answer : {"btnConfigCancel", "btnConfigWrite"}) {
        FileDialogDriver driver(path);
        button("btnConfigRestore")->click();
        ConfigDiffDialog *dialog = openDialog();
        QVERIFY(dialog);
        auto *table = dialog->findChild<QTableWidget *>("tableConfigDiff");
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->item(0, 0)->text(), "电流环 (currentLoop)");
        QCOMPARE(table->item(0, 2)->text(), "1 (raw 16)");
        QCOMPARE(table->item(0, 3)->text(), "1.5 (raw 24)");
        // Nothing is written while the question is open.
        QCOMPARE(currentLoopOnMotor(), hexBytes("00 10 00 01 00 00"));
        dialog->findChild<QPushButton *>(QLatin1String(answer))->click();
        if (QLatin1String(answer) == QLatin1String("btnConfigCancel")) {
            QTRY_VERIFY(!window->findChild<ConfigDiffDialog *>());
            QCOMPARE(currentLoopOnMotor(), hexBytes("00 10 00 01 00 00"));
        }
    }
    QVERIFY(boxShown("配置已写入、保存并回读校验一致"));
    QCOMPARE(boxTexts(), QStringList{"电机 0x01 的配置已写入、保存并回读校验一致"});
    QCOMPARE(speedCardKp(), speedKp + 1);
    QCOMPARE(currentLoopOnMotor(), hexBytes("00 18 00 01 00 00"));
}

AXELON_BOX_TEST_MAIN(TestE2eConfig)
#include "tst_e2e_config.moc"
