// The controller settings and model identification pages driven by their own
// widgets, through the main window, against axelon-motor-sim as its own process.
#include "boxtestmain.h"
#include "controllersettingspage.h"
#include "findchild.h"
#include "modelidentpage.h"
#include "windowrig.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

// Sets a page's inputs, clicks a button by its object name, then compares the label that button
// writes. A first comparison directly after the click catches the text set inside it, and a
// retrying one waits for the motor's answer. Every test builds its own WindowRig, and the two that
// need a motor start the simulator before they connect. The list of message box requests outlives
// a single test, so init() empties it ahead of each one and the checks on it cover that test
// alone.
class TestE2eSettings : public QObject {
    Q_OBJECT

private slots:
    void init() { MessageBoxes::clearRequests(); }
    void clicksWhileDisconnectedAreRefused();
    void controllerSettingsAgainstTheMotor();
    void sweepAgainstTheMotor();

private:
    template <typename T> static T *get(QWidget *page, const char *name) {
        return requireChild<T>(page, name);
    }
    static QString text(QWidget *page, const char *name) { return get<QLabel>(page, name)->text(); }
    static void click(QWidget *page, const char *name) { get<QPushButton>(page, name)->click(); }
};

void TestE2eSettings::clicksWhileDisconnectedAreRefused() {
    // Neither startSim() nor connect() follows, so the window stays without a link. It also starts
    // hidden, since the clicks and label texts don't need it on screen; only the width check
    // further down does.
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindow &window = rig.window();
    MainWindowProbe &probe = rig.probe();
    ControllerSettingsPage *settings = probe.controllerSettingsPage();
    ModelIdentPage *ident = probe.modelIdentPage();
    const char *buttons[] = {"btnExecute", "btnSmExecute", "btnFilterConfig2", "btnFilterNum"};
    for (const char *button : buttons)
        click(settings, button);
    click(ident, "btnConfigSweep");
    click(ident, "btnEnableSweep");
    // Four clicks on the settings page and two on the identification page make six requests, so a
    // button that asked twice or kept quiet would break the count.
    QCOMPARE(MessageBoxes::requests().size(), 6);
    for (const MessageBoxes::Request &box : MessageBoxes::requests())
        QCOMPARE(box.text, QStringLiteral("请先连接电机设备！"));
    // The page's own text follows the refusal on the label it writes.
    QCOMPARE(text(settings, "lblResult"), QStringLiteral("正在读取变结构PID参数..."));
    QCOMPARE(text(settings, "lblSmResult"), QStringLiteral("正在读取滑膜控制器参数..."));
    // The refusal of a filter goes to its own row, over the page's text.
    QCOMPARE(text(settings, "lblFilterStatus1"), QStringLiteral("等待"));
    QCOMPARE(text(settings, "lblFilterStatus2"), QStringLiteral("请先连接设备！"));
    QCOMPARE(text(settings, "lblFilterNumStatus"), QStringLiteral("请先连接设备！"));
    // Label widths mean something only once the layout has run, which takes a visible window with
    // the settings page, row 6, in front.
    window.show();
    probe.ui()->navList->setCurrentRow(6);
    for (const char *name : {"lblFilterStatus2", "lblFilterNumStatus"}) {
        auto *label = get<QLabel>(settings, name);
        // Layout happens in the event loop, hence the retry. The label must be at least as wide as
        // its text drawn in its own font, or the refusal would be cut off; the label's name is the
        // failure message.
        QTRY_VERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), name);
    }
    QCOMPARE(text(ident, "lblConfigResult"), QStringLiteral("正在配置扫频参数..."));
    QCOMPARE(text(ident, "lblEnableResult"), QStringLiteral("正在启动扫频测试..."));
}

void TestE2eSettings::controllerSettingsAgainstTheMotor() {
    WindowRig rig(WindowRig::Peer::None);
    QVERIFY(rig.startSim({1}));
    QVERIFY(rig.connect());
    MainWindowProbe &probe = rig.probe();
    probe.ui()->navList->setCurrentRow(6);
    ControllerSettingsPage *settings = probe.controllerSettingsPage();
    QCOMPARE(probe.currentPage(), settings);

    auto *amp = get<QSpinBox>(settings, "spinSmAmp");
    auto *bw = get<QSpinBox>(settings, "spinSmBw");
    // Index 1 selects writing and index 0 reading, as the result texts show.
    get<QComboBox>(settings, "cbSmRwMode")->setCurrentIndex(1);
    amp->setValue(300);
    bw->setValue(1000);
    click(settings, "btnSmExecute");
    // Compared without a retry because no events have been processed since the click: the reply
    // comes from another process and can't have replaced the pending text yet. The next check lets
    // the event loop run.
    QCOMPARE(text(settings, "lblSmResult"), QStringLiteral("正在写入滑膜控制器参数..."));
    QTRY_COMPARE(text(settings, "lblSmResult"), QStringLiteral("✓ 写入成功"));

    get<QComboBox>(settings, "cbSmRwMode")->setCurrentIndex(0);
    // Overwrites both fields so that the 300 and 1000 expected below can come only from the
    // motor's reply, not from what was typed for the write.
    amp->setValue(0);
    bw->setValue(0);
    click(settings, "btnSmExecute");
    QTRY_COMPARE(text(settings, "lblSmResult"), QStringLiteral("✓ 读取成功: 幅值=300, 带宽=1000"));
    QCOMPARE(amp->value(), 300);
    QCOMPARE(bw->value(), 1000);

    // The variable-structure PID: written, then read back into the fields.
    get<QComboBox>(settings, "cbRwMode")->setCurrentIndex(1);
    get<QSpinBox>(settings, "spinInDownLmt")->setValue(10);
    get<QSpinBox>(settings, "spinInUpLmt")->setValue(200);
    get<QSpinBox>(settings, "spinOutUpLmt")->setValue(1000);
    click(settings, "btnExecute");
    QTRY_COMPARE(text(settings, "lblResult"), QStringLiteral("✓ 写入成功"));
    get<QComboBox>(settings, "cbRwMode")->setCurrentIndex(0);
    // The same precaution for three fields: without it, a read that never filled them would still
    // find 10, 200 and 1000 there.
    for (const char *box : {"spinInDownLmt", "spinInUpLmt", "spinOutUpLmt"})
        get<QSpinBox>(settings, box)->setValue(0);
    click(settings, "btnExecute");
    QCOMPARE(text(settings, "lblResult"), QStringLiteral("正在读取变结构PID参数..."));
    QTRY_COMPARE(text(settings, "lblResult"),
                 QStringLiteral("✓ 读取成功: 输入下限=10, 输入上限=200, 输出上限=1000"));
    QCOMPARE(get<QSpinBox>(settings, "spinInDownLmt")->value(), 10);
    QCOMPARE(get<QSpinBox>(settings, "spinInUpLmt")->value(), 200);
    QCOMPARE(get<QSpinBox>(settings, "spinOutUpLmt")->value(), 1000);

    // A filter's status goes to its own row only.
    click(settings, "btnFilterConfig2");
    // No retry here: the row must already show its text when click() returns.
    QCOMPARE(text(settings, "lblFilterStatus2"), QStringLiteral("✓ 滤波器2已配置"));
    for (const char *other :
         {"lblFilterStatus1", "lblFilterStatus3", "lblFilterStatus5", "lblFilterNumStatus"})
        QCOMPARE(text(settings, other), QStringLiteral("等待"));
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestE2eSettings::sweepAgainstTheMotor() {
    WindowRig rig(WindowRig::Peer::None);
    QVERIFY(rig.startSim({1}));
    QVERIFY(rig.connect());
    MainWindowProbe &probe = rig.probe();
    ModelIdentPage *ident = probe.modelIdentPage();
    click(ident, "btnConfigSweep");
    // The sweep is started only after its configuration has been confirmed, so the two exchanges
    // don't overlap.
    QTRY_COMPARE(text(ident, "lblConfigResult"), QStringLiteral("✓ 扫频参数配置成功"));
    click(ident, "btnEnableSweep");
    QTRY_COMPARE(text(ident, "lblEnableResult"), QStringLiteral("▶️ 扫频测试已启动"));
    QVERIFY(MessageBoxes::requests().isEmpty());
}

AXELON_BOX_TEST_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"
