// The PID configuration page against axelon-motor-sim running as its own
// process: every card written, read back and saved, on a clean bus and on a
// bus that loses one frame in ten.
#include "advancedpidcontroller.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

constexpr int kLongWaitMs = 60000;

// One value typed into a card and how finely the wire carries it: a read
// shows it at the nearest multiple of `quantum`.
struct Field {
    QString spin;
    double value;
    double quantum;
};

// Three groups per advanced card, one per transaction frame.
struct CardPlan {
    const char *card;
    const char *prefix;
    QList<QList<Field>> groups;
    int pidMode;
    double pageDefaultKp;
    // What the simulated motor holds before any write, per group.
    QList<QList<double>> motorDefaults;
};

QList<Field> fields(const char *prefix, const QList<const char *> &suffixes,
                    const QList<double> &values, const QList<double> &quanta) {
    QList<Field> out;
    for (int i = 0; i < suffixes.size(); ++i)
        out << Field{
            QStringLiteral("spin_%1%2").arg(QLatin1String(prefix), QLatin1String(suffixes[i])),
            values[i], quanta[i]};
    return out;
}

CardPlan plan(const char *card, const char *prefix, const QList<double> &values, int pidMode,
              double pageDefaultKp, const QList<double> &motorGains) {
    const QList<double> whole{1, 1, 1};
    return {card,
            prefix,
            {fields(prefix, {"kp", "ki", "kd"}, values.mid(0, 3), {1.0 / 16, 1.0 / 4, 1.0 / 1024}),
             fields(prefix, {"kd_fc", "kd_fp", "kd_fz"}, values.mid(3, 3), whole),
             fields(prefix, {"out_fc", "kilmt", "outlmt"}, values.mid(6, 3), whole)},
            pidMode,
            pageDefaultKp,
            {motorGains, {100, 0, 0}, {100, 10, 20}}};
}

QList<CardPlan> plans() {
    return {
        plan("speed", "s", {1.3, 0.3, 0.0123, 250, 3, 4, 150, 12.5, 33.3}, 1, 0.08,
             {10, 0.5, 204 / 1024.0}),
        plan("posSingle", "ps", {20.5, 1.25, 0.3, 80, 5, 6, 120, 100, 200}, 0, 15,
             {50, 1, 307 / 1024.0}),
        plan("posTriple", "pt", {150.2, 3.5, 0.75, 90, 7, 8, 110, 4000, 4095}, 1, 100,
             {100, 2, 0.5}),
    };
}

} // namespace

class TestE2ePid : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void initTestCase() { MessageBoxes::setNonBlocking(true); }
    void cleanup() { closeRig(); }
    void writeReadAndSaveEveryLoop();
    void lossyBusShowsOnlyWhatTheMotorHolds();

private:
    // The window connected to the simulator playing motor 1 with `extra` options.
    void start(const QStringList &extra);
    void type(const CardPlan &plan);
    void resetAll();
    // Writes every card; `results` holds the success of each advanced write.
    void writeAll();
    // Reads every loop; `results` holds the success of each advanced read.
    void readAll();
    void awaitResults(QSignalSpy &speed, QSignalSpy &single, QSignalSpy &triple);
    QDoubleSpinBox *spin(const QString &name) const { return pidSpin(page, name); }
    QComboBox *mode(const CardPlan &plan) const {
        return page->findChild<QComboBox *>(QStringLiteral("cb_%1pidmode").arg(plan.prefix));
    }
    bool groupShows(const QList<Field> &group, const QList<double> &values) const;
    bool groupShowsWritten(const QList<Field> &group) const;
    QList<QString> boxTexts() const;

    PIDConfigPage *page = nullptr;
    QList<bool> results;
};

void TestE2ePid::start(const QStringList &extra) {
    openRig(WindowRig::Peer::None, WindowRig::Shown::No);
    page = probe->pidConfigPage();
    QVERIFY(rig->startSim({1}, extra));
    QVERIFY(rig->connect());
}

void TestE2ePid::type(const CardPlan &plan) {
    for (const QList<Field> &group : plan.groups) {
        for (const Field &f : group)
            spin(f.spin)->setValue(f.value);
    }
    mode(plan)->setCurrentIndex(plan.pidMode);
}

void TestE2ePid::resetAll() {
    for (const char *card : {"current", "speed", "posSingle", "posTriple"})
        pidCardButton(page, QLatin1String(card), QStringLiteral("↺ 复位"))->click();
}

void TestE2ePid::writeAll() {
    AdvancedPIDController *adv = probe->advancedPidController();
    QSignalSpy speed(adv, &AdvancedPIDController::velocityPIDSet);
    QSignalSpy single(adv, &AdvancedPIDController::unitPositionPIDSet);
    QSignalSpy triple(adv, &AdvancedPIDController::positionPIDSet);
    page->setCurrentPI(2.5, 0.75);
    pidCardButton(page, QStringLiteral("current"), QStringLiteral("📤 写入"))->click();
    for (const CardPlan &plan : plans()) {
        type(plan);
        pidCardButton(page, QLatin1String(plan.card), QStringLiteral("📤 写入"))->click();
    }
    awaitResults(speed, single, triple);
}

void TestE2ePid::readAll() {
    AdvancedPIDController *adv = probe->advancedPidController();
    QSignalSpy speed(adv, &AdvancedPIDController::velocityPIDReceived);
    QSignalSpy single(adv, &AdvancedPIDController::unitPositionPIDReceived);
    QSignalSpy triple(adv, &AdvancedPIDController::positionPIDReceived);
    buttonWithText(page, QStringLiteral("📥 读取全部"))->click();
    awaitResults(speed, single, triple);
}

void TestE2ePid::awaitResults(QSignalSpy &speed, QSignalSpy &single, QSignalSpy &triple) {
    results.clear();
    QTRY_COMPARE_WITH_TIMEOUT(speed.size(), 1, kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(single.size(), 1, kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(triple.size(), 1, kLongWaitMs);
    for (QSignalSpy *spy : {&speed, &single, &triple})
        results << spy->at(0).at(0).toBool();
}

// Shown values equal `values` to the decimals their spin boxes keep.
bool TestE2ePid::groupShows(const QList<Field> &group, const QList<double> &values) const {
    for (int i = 0; i < group.size(); ++i) {
        const QDoubleSpinBox *s = spin(group[i].spin);
        const double shown = s->value();
        const double tolerance = 0.5 * std::pow(10.0, -s->decimals()) + 1e-9;
        if (std::abs(shown - values[i]) > tolerance)
            return false;
    }
    return true;
}

// The written value as the wire carries it: at the nearest step of its quantum.
bool TestE2ePid::groupShowsWritten(const QList<Field> &group) const {
    QList<double> expected;
    for (const Field &f : group)
        expected << std::round(f.value / f.quantum) * f.quantum;
    return groupShows(group, expected);
}

QList<QString> TestE2ePid::boxTexts() const {
    QList<QString> texts;
    for (const MessageBoxes::Request &r : MessageBoxes::requests())
        texts << r.title + QLatin1Char('/') + r.text;
    return texts;
}

void TestE2ePid::writeReadAndSaveEveryLoop() {
    start({});
    writeAll();
    QCOMPARE(results, (QList<bool>{true, true, true}));
    // The current loop's write is acknowledged by the motor controller's own
    // box; the advanced ones follow in the order written.
    QList<QString> boxes = boxTexts();
    QCOMPARE(boxes.removeAll(QStringLiteral("成功/PID参数设置成功！")), 1);
    QCOMPARE(boxes, (QList<QString>{"成功/速度环高级PID参数设置成功！",
                                    "成功/单位置环高级PID参数设置成功！",
                                    "成功/位置环高级PID参数设置成功！"}));
    resetAll();
    readAll();
    QCOMPARE(results, (QList<bool>{true, true, true}));
    QTRY_COMPARE(page->currentPI(), std::make_pair(2.5, 0.75));
    for (const CardPlan &plan : plans()) {
        for (const QList<Field> &group : plan.groups)
            QVERIFY2(groupShowsWritten(group), plan.card);
        QCOMPARE(mode(plan)->currentIndex(), plan.pidMode);
    }

    // One save at a time, as a user does behind each box: the motor
    // controller awaits a single save reply at a time.
    MessageBoxes::clearRequests();
    int saves = 0;
    for (const char *card : {"current", "speed", "posSingle", "posTriple"}) {
        pidCardButton(page, QLatin1String(card), QStringLiteral("💾 保存"))->click();
        ++saves;
        QTRY_COMPARE(MessageBoxes::requests().size(), saves);
    }
    QCOMPARE(boxTexts(), (QList<QString>{"提示/电流环 PID 参数已保存到 Flash",
                                         "提示/速度环 PID 参数已保存到 Flash",
                                         "提示/单位置环 PID 参数已保存到 Flash",
                                         "提示/位置环 PID 参数已保存到 Flash"}));
}

// A write that succeeded is read back exactly; one that failed may have left
// some frames written, so each frame's values are either the written ones or
// the motor's defaults, never a mixture. A failed read leaves the card as it
// was (the page defaults after the reset).
void TestE2ePid::lossyBusShowsOnlyWhatTheMotorHolds() {
    start({"--drop", "0.1"});
    writeAll();
    QCOMPARE(results.size(), 3);
    const QList<bool> written = results;
    resetAll();
    readAll();
    QCOMPARE(results.size(), 3);
    const QList<bool> read = results;

    const QList<CardPlan> cards = plans();
    for (int c = 0; c < cards.size(); ++c) {
        const CardPlan &plan = cards[c];
        if (!read[c]) {
            QCOMPARE(spin(plan.groups[0][0].spin)->value(), plan.pageDefaultKp);
            continue;
        }
        for (int g = 0; g < plan.groups.size(); ++g) {
            const QList<Field> &group = plan.groups[g];
            const bool asWritten = groupShowsWritten(group);
            QVERIFY2(asWritten || (!written[c] && groupShows(group, plan.motorDefaults[g])),
                     qPrintable(QStringLiteral("%1 frame %2").arg(plan.card).arg(g + 1)));
        }
    }
    const auto current = page->currentPI();
    QVERIFY(current == std::make_pair(2.5, 0.75) || current == std::make_pair(1.0, 0.25) ||
            current == std::make_pair(0.25, 0.05));
    for (const MessageBoxes::Request &r : MessageBoxes::requests()) {
        if (r.title == QStringLiteral("失败"))
            QVERIFY2(r.text.endsWith(QStringLiteral(": 电机断联或响应超时")), qPrintable(r.text));
        else
            QCOMPARE(r.title, QStringLiteral("成功"));
    }

    // Saves: a lost reply shows nothing, an answered one the right text. Once
    // the save has left the queue, an advanced read follows it; the motor
    // answers in order, so when the read ends the save's answer, if any, is in.
    MessageBoxes::clearRequests();
    MotorController *motor = probe->motorController();
    AdvancedPIDController *adv = probe->advancedPidController();
    for (const char *card : {"current", "speed", "posSingle", "posTriple"}) {
        pidCardButton(page, QLatin1String(card), QStringLiteral("💾 保存"))->click();
        QTRY_VERIFY(!motor->isSending() && motor->queuedFrames().isEmpty());
        QSignalSpy after(adv, &AdvancedPIDController::velocityPIDReceived);
        adv->readVelocityPID();
        QTRY_COMPARE_WITH_TIMEOUT(after.size(), 1, kLongWaitMs);
    }
    for (const MessageBoxes::Request &r : MessageBoxes::requests()) {
        if (r.title == QStringLiteral("提示"))
            QVERIFY2(r.text.endsWith(QStringLiteral(" PID 参数已保存到 Flash")),
                     qPrintable(r.text));
        else
            QCOMPARE(r.text, QStringLiteral("速度环高级PID参数读取失败: 电机断联或响应超时"));
    }
}

QTEST_MAIN(TestE2ePid)
#include "tst_e2e_pid.moc"
