// The motor control page: modes, fields and the status model, the refresh,
// and real-time control as the page asks for it and shows it, joined to a
// real loop (whose timing is tested on its core).
#include "motorcontrolpage.h"
#include "motorstatusdata.h"
#include "pageloop.h"
#include "realtimechart.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Lets frames be written as spaced byte pairs, so "00 3F" gives the two bytes 0x00 and 0x3F.
QByteArray hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The velocity-loop feedback of the worked example: π rad, 100 × kt, 2.30 rad/s, 40 °C.
const QByteArray kFeedback = hex("00 3F FF 64 00 E8 03 28");
// Sent under id 0x4A7, this frame ends a run with the mode mismatch warning and adds no sample to
// the curves.
const QByteArray kMismatch = hex("FF 00 FF 00 00 00 00 00");

// The status model is a singleton that outlives each page, so values one test stores would show up
// in the next. This puts back the gains, references, limits and enable state. The measured values
// (current, velocity, position, temperature, bus voltage) are not touched here, so a test that
// changes one of them restores it at its own end.
void resetStatus() {
    MotorStatusData *s = MotorStatusData::instance();
    s->currentPid = CurrentPID_t();
    s->velocityPid = VelocityPID_t();
    s->positionSinglePid = PositionSinglePID_t();
    s->positionTriplePid = PositionTriplePID_t();
    s->mitKp = 20;
    s->mitKd = 0.4f;
    s->refCurrent = s->refVelocity = s->refPosition = 0;
    s->limits = LimitsParams_t();
    // Both flags are needed: with enableKnown false the page shows the state as unknown, and only
    // once it is true does enabled choose between the two other texts.
    s->enabled = false;
    s->enableKnown = false;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, apart from init() and cleanup(),
// which it calls around each of them, and the _data slot, which supplies rows to the test of the
// same name. A new test must therefore be a private slot, while the lookup helpers stay outside
// that section.
class TestMotorControlPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsInTheVelocityLoop();
    void mitTabSelectsTheListWithoutItsHandler();
    void currentLoopHidesRowFiveAndStoresNoKd();
    void threeLoopSharesVelocityKpAndShowsSpeedLimit();
    void fieldsTakeWhatTheirFrameCarries_data();
    void fieldsTakeWhatTheirFrameCarries();
    void listAndTabsIgnoreUnknownModes();
    void focusedFieldIsNotOverwritten();
    void refreshShowsStatusModel();
    void refreshLeavesUnchangedFieldsUnpainted();
    void enableButtons();
    void runFollowsModeAndFields();
    void requestsCarryTheRunsInput();
    void feedbackShownAndForwarded();
    void valueLabelsShowEveryValueWholeWithoutRelayout();
    void runEndedByTheLoop();
    void newTargetStopsARunningSession();

private:
    // Fields, captions and their object names count from 1 to 5, so field(1) is spinParam1.
    QDoubleSpinBox *field(int n) const;
    QLabel *label(const char *name) const;
    QPushButton *tab(const QString &text) const;
    QPushButton *role(const char *name) const;
    QStringList captions() const;
    void setFields(const QList<double> &values);

    // Owned here and built anew for each test, so mode, field values and run state start from
    // their defaults.
    std::unique_ptr<MotorControlPage> page;
};

// The model is reset before the page is built, because the page already shows the model's values
// when it is first looked at. The fixed size gives the layout tests the same starting geometry.
void TestMotorControlPage::init() {
    resetStatus();
    page = std::make_unique<MotorControlPage>();
    page->resize(900, 600);
}

void TestMotorControlPage::cleanup() {
    page.reset();
}

QDoubleSpinBox *TestMotorControlPage::field(int n) const {
    return page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam%1").arg(n));
}

QLabel *TestMotorControlPage::label(const char *name) const {
    return page->findChild<QLabel *>(QLatin1String(name));
}

// Tabs carry their style role as object name; their texts tell them apart.
QPushButton *TestMotorControlPage::tab(const QString &text) const {
    // The text must match exactly, including the blank at either end, as in " MIT ". Asking for a
    // checkable button as well keeps out an ordinary button that happens to have the same text.
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text() == text && b->isCheckable())
            return b;
    }
    return nullptr;
}

QPushButton *TestMotorControlPage::role(const char *name) const {
    return page->findChild<QPushButton *>(QLatin1String(name));
}

QStringList TestMotorControlPage::captions() const {
    QStringList out;
    // The character data from qPrintable lives until the end of the statement, which is long
    // enough for the lookup by name.
    for (int i = 1; i <= 5; ++i)
        out << label(qPrintable(QStringLiteral("lblParam%1").arg(i)))->text();
    return out;
}

// Fills the fields from the first on, as many as the list has values. Every field that really
// changes reports it separately, so a spy on the page's input sees intermediate states; tests read
// its last entry to get the complete set.
void TestMotorControlPage::setFields(const QList<double> &values) {
    for (int i = 0; i < values.size(); ++i)
        field(i + 1)->setValue(values.at(i));
}

// Pins the state of a fresh page: list, tab, captions, gains and field limits must all agree on
// mode 1 without any selection having been made. The button at the end then requests exactly that
// mode, once.
void TestMotorControlPage::startsInTheVelocityLoop() {
    auto *list = page->findChild<QComboBox *>(QStringLiteral("cbControlMode"));
    QCOMPARE(page->currentControlMode(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("速度环"));
    QVERIFY(tab(QStringLiteral(" 速度环 "))->isChecked());
    QCOMPARE(tab(QStringLiteral(" 速度环 "))->objectName(), QStringLiteral("tabActive"));
    QCOMPARE(tab(QStringLiteral(" 电流环 "))->objectName(), QStringLiteral("tabInactive"));
    QCOMPARE(captions(), (QStringList{"参考速度 (rad/s)", "Kp", "Ki", "Kd", "附加力矩"}));
    QCOMPARE(field(2)->value(), 10.0);
    QCOMPARE(field(3)->value(), 0.5);
    QCOMPARE(field(4)->value(), 0.2);
    QCOMPARE(field(1)->maximum(), 75.4); // 24π rad/s at two decimals
    QCOMPARE(field(4)->singleStep(), 0.01);
    QCOMPARE(field(5)->minimum(), -1.0);
    QCOMPARE(field(5)->decimals(), 2);

    QSignalSpy mode(page.get(), &MotorControlPage::requestSetControlMode);
    role("btnPrimarySmall")->click();
    QCOMPARE(mode.size(), 1);
    QCOMPARE(mode.at(0).at(0).value<CanProtocol::ControlMode>(), CanProtocol::VelocityLoop);
}

void TestMotorControlPage::mitTabSelectsTheListWithoutItsHandler() {
    // The references must be in the model before the tab is clicked, since the click loads the
    // fields and they are compared at once, without waiting for a refresh.
    MotorStatusData::instance()->refPosition = 1.5f;
    MotorStatusData::instance()->refVelocity = -2;
    MotorStatusData::instance()->refCurrent = 0.25f;
    auto *list = page->findChild<QComboBox *>(QStringLiteral("cbControlMode"));
    // The list has to follow the tab silently. If its index signal got out, the mode change would
    // be handled a second time through the list, so the spy must stay empty although the list's
    // text has changed.
    QSignalSpy listChanged(list, &QComboBox::currentIndexChanged);
    QSignalSpy mode(page.get(), &MotorControlPage::requestSetControlMode);

    tab(QStringLiteral(" MIT "))->click();
    QCOMPARE(page->currentControlMode(), 4);
    QCOMPARE(list->currentText(), QStringLiteral("MIT 模式"));
    QCOMPARE(listChanged.size(), 0);
    QCOMPARE(tab(QStringLiteral(" MIT "))->objectName(), QStringLiteral("tabActive"));
    QCOMPARE(tab(QStringLiteral(" 速度环 "))->objectName(), QStringLiteral("tabInactive"));
    QVERIFY(!tab(QStringLiteral(" 速度环 "))->isChecked());
    QCOMPARE(captions(),
             (QStringList{"参考位置 (rad)", "参考速度 (rad/s)", "Kp", "Kd", "附加力矩"}));
    QCOMPARE(field(1)->value(), 1.5);
    QCOMPARE(field(2)->value(), -2.0);
    QCOMPARE(field(3)->value(), 20.0);
    // The model holds 0.4 as a float, which is slightly off as a double; the field rounds it to
    // its decimals, so comparing with 0.4 holds.
    QCOMPARE(field(4)->value(), 0.4);
    QCOMPARE(field(5)->value(), 0.25);

    role("btnPrimarySmall")->click();
    QCOMPARE(mode.at(0).at(0).value<CanProtocol::ControlMode>(), CanProtocol::Mit);
}

void TestMotorControlPage::currentLoopHidesRowFiveAndStoresNoKd() {
    // isVisible() is false for every child of a window that is not shown, so without this the
    // checks for hidden rows would pass for the wrong reason and the later check for a visible one
    // would fail.
    page->show();
    auto *list = page->findChild<QComboBox *>(QStringLiteral("cbControlMode"));
    list->setCurrentIndex(0);
    QCOMPARE(page->currentControlMode(), 0);
    QVERIFY(tab(QStringLiteral(" 电流环 "))->isChecked());
    QVERIFY(!label("lblParam5")->isVisible());
    QVERIFY(!field(5)->isVisible());
    QCOMPARE(captions().mid(0, 4), (QStringList{"参考电流 (A)", "Kp", "Ki", "Kd"}));
    QCOMPARE(field(2)->value(), 1.0);
    QCOMPARE(field(3)->value(), 0.1);
    QCOMPARE(field(4)->value(), 0.0);
    QCOMPARE(field(5)->value(), 0.0);

    // The current loop has no place in the model for these two fields. The Kd values of the other
    // modes differ (0.2, 0.3 and 0.4), so a 3 written to the wrong one would be noticed below.
    field(4)->setValue(3);
    field(5)->setValue(0.7);
    field(1)->setValue(0.5);
    const MotorStatusData *s = MotorStatusData::instance();
    QCOMPARE(s->refCurrent, 0.5f);     // field 1 is stored ...
    QCOMPARE(s->velocityPid.Kd, 0.2f); // ... fields 4 and 5 are not
    QCOMPARE(s->positionSinglePid.Kd, 0.3f);
    QCOMPARE(s->mitKd, 0.4f);

    // Leaving the mode reloads the fields from the model: the 3 typed as Kd is gone and 0.2 is
    // back, while the 0.5 stored through field 1 now appears in field 5, because both show the
    // reference current.
    tab(QStringLiteral(" 速度环 "))->click();
    QVERIFY(field(5)->isVisible());
    QCOMPARE(field(4)->value(), 0.2);
    QCOMPARE(field(5)->value(), 0.5); // the reference current is the additional torque here
}

// One model value can appear in two modes at different positions. The velocity Kp is field 3 here
// and field 2 in the velocity loop, so 12.5 entered here must be found there after the switch.
void TestMotorControlPage::threeLoopSharesVelocityKpAndShowsSpeedLimit() {
    tab(QStringLiteral(" PID三环 "))->click();
    QCOMPARE(captions(),
             (QStringList{"参考位置 (rad)", "位置环 Kp", "速度环 Kp", "速度限幅", "附加力矩"}));
    QCOMPARE(field(2)->value(), 100.0);
    QCOMPARE(field(3)->value(), 10.0);
    // 24π rad/s is 12 turns a second, and 12 × 60 gives 720 rpm. The default limit lies above
    // that, so the field shows its maximum.
    QCOMPARE(field(4)->value(), 720.0); // 3000 rpm is past the frame's 24π rad/s

    // These edits go to the model as they are made, with no button pressed: the limit in rpm as
    // entered, the gain into the velocity loop's own set.
    field(3)->setValue(12.5);
    field(4)->setValue(600);
    QCOMPARE(MotorStatusData::instance()->limits.speedLimit, 600.0f);
    tab(QStringLiteral(" 速度环 "))->click();
    QCOMPARE(field(2)->value(), 12.5);
    QCOMPARE(MotorStatusData::instance()->velocityPid.Kp, 12.5f);
}

void TestMotorControlPage::fieldsTakeWhatTheirFrameCarries_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("min");
    QTest::addColumn<QList<double>>("max");
    // At each field's decimals; fields a mode does not send keep the form's range.
    QTest::newRow("current") << 0 << QList<double>{-75.4, 0, 0, -9999, -100}
                             << QList<double>{75.4, 4095.938, 4095.938, 9999, 100};
    QTest::newRow("velocity") << 1 << QList<double>{-75.4, 0, 0, -9999, -1}
                              << QList<double>{75.4, 4095.938, 4095.938, 9999, 1};
    QTest::newRow("single position") << 2 << QList<double>{-6.28, 0, -9999, 0, -1}
                                     << QList<double>{6.28, 4095.938, 9999, 63.999, 1};
    QTest::newRow("three-loop") << 3 << QList<double>{-6.28, 0, 0, -720, -1}
                                << QList<double>{6.28, 255.938, 1023.75, 720, 1};
    QTest::newRow("MIT") << 4 << QList<double>{-6.28, -75.398, 0, 0, -1}
                         << QList<double>{6.28, 75.398, 255.938, 1023.75, 1};
}

// Each mode's fields stop where its frame does: the 12-bit gains of the
// packed frames at 4095 steps (MIT Kp 256 went out as 0), the three-loop
// speed limit at 24π rad/s in rpm. A value of another mode that lies beyond
// is shown at the end and kept in the status model as it was.
void TestMotorControlPage::fieldsTakeWhatTheirFrameCarries() {
    QFETCH(int, mode);
    QFETCH(QList<double>, min);
    QFETCH(QList<double>, max);
    // Chosen to lie between the two kinds of gain range: it fits below 4095.938 but not below
    // 1023.75, so the same model value shows whole in one mode and clamped in the other.
    MotorStatusData::instance()->velocityPid.Kp = 2000;
    // The page already is in mode 1, so for the velocity row this changes nothing and the new gain
    // arrives with the periodic refresh; that is why the values below are waited for.
    page->findChild<QComboBox *>(QStringLiteral("cbControlMode"))->setCurrentIndex(mode);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(field(i + 1)->minimum(), min[i]);
        QCOMPARE(field(i + 1)->maximum(), max[i]);
    }
    if (mode == CanProtocol::VelocityLoop)
        QTRY_COMPARE(field(2)->value(), 2000.0); // within the 16-bit gain
    if (mode == CanProtocol::PositionTripleLoop)
        QTRY_COMPARE(field(3)->value(), 1023.75); // the 12-bit gain's end
    // Clamping must stay a matter of display. If the field's change to 1023.75 were stored, merely
    // visiting the three-loop mode would lower the velocity gain.
    QCOMPARE(MotorStatusData::instance()->velocityPid.Kp, 2000.0f);
}

// The modes run from 0 to 4, so 5 and -1 lie just outside on either side. An index of -1 also
// means that a list has no selection. In each case the page keeps its current mode and captions.
void TestMotorControlPage::listAndTabsIgnoreUnknownModes() {
    page->onModeTabChanged(5);
    page->onModeTabChanged(-1);
    page->findChild<QComboBox *>(QStringLiteral("cbControlMode"))->setCurrentIndex(-1);
    QCOMPARE(page->currentControlMode(), 1);
    QCOMPARE(captions().at(0), QStringLiteral("参考速度 (rad/s)"));
}

void TestMotorControlPage::focusedFieldIsNotOverwritten() {
    page->show();
    // Keyboard focus is given only in an active window, so the test waits for that before it asks
    // for focus.
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    field(1)->setFocus();
    QTRY_VERIFY(field(1)->hasFocus());
    MotorStatusData *s = MotorStatusData::instance();
    // Both values are set before the event loop runs again, so one refresh sees both. When the
    // position label has changed, the velocity reference has therefore been offered to the field
    // too, and the 0 it still shows is a real refusal.
    s->refVelocity = 7;
    s->motorPosition = 1.5f;
    QTRY_COMPARE(label("statPositionValue")->text(), QStringLiteral("1.50 rad")); // refreshed ...
    QCOMPARE(field(1)->value(), 0.0); // ... around the field being typed in
    // Moving the focus away releases the field, and the next refresh brings the 7 that was held
    // back.
    field(2)->setFocus();
    QTRY_COMPARE(field(1)->value(), 7.0);
    s->motorPosition = 0;
}

// Waits for one label and then compares the others directly: a refresh writes them together, so
// once the first has its new text the rest are up to date as well. The numbers also pin the
// rounding, such as 1.234 to 1.23 for the current and -3.24 to -3.2 for the velocity.
void TestMotorControlPage::refreshShowsStatusModel() {
    MotorStatusData *s = MotorStatusData::instance();
    // Until a motor has said it, its state is unknown.
    QTRY_COMPARE(label("lblEnableStatus")->text(), QStringLiteral("● 未知"));
    QVERIFY(label("lblEnableStatus")->styleSheet().contains(QStringLiteral("#8b949e")));
    QCOMPARE(label("lblDevid")->text(), QStringLiteral("0x01"));
    QCOMPARE(label("statVoltageValue")->text(), QStringLiteral("24.0 V"));
    QCOMPARE(label("statProductValue")->text(), QStringLiteral("0X0001"));
    QCOMPARE(label("statTempValue")->text(), QStringLiteral("25.0 °C"));

    // Known but not enabled is a state of its own, with a red text in place of the grey one for
    // unknown.
    s->enableKnown = true;
    QTRY_COMPARE(label("lblEnableStatus")->text(), QStringLiteral("● 未使能"));
    QVERIFY(label("lblEnableStatus")->styleSheet().contains(QStringLiteral("#ef4444")));
    s->enabled = true;
    s->motorCurrent = 1.234f;
    s->motorVelocity = -3.24f;
    s->motorPosition = 0.5f;
    QTRY_COMPARE(label("lblEnableStatus")->text(), QStringLiteral("● 已使能"));
    QVERIFY(label("lblEnableStatus")->styleSheet().contains(QStringLiteral("#22c55e")));
    QCOMPARE(label("statCurrentValue")->text(), QStringLiteral("1.23 A"));
    QCOMPARE(label("statVelocityValue")->text(), QStringLiteral("-3.2 rad/s"));
    QCOMPARE(label("statPositionValue")->text(), QStringLiteral("0.50 rad"));
    s->motorCurrent = s->motorVelocity = s->motorPosition = 0;
}

namespace {

// Counts paint events of the object it is installed on. The comparison adds 1 or 0, and returning
// false passes the event on, so the watched field behaves as usual.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A field set again to the value it shows would repaint ten times a second.
void TestMotorControlPage::refreshLeavesUnchangedFieldsUnpainted() {
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    MotorStatusData *s = MotorStatusData::instance();
    PaintCounter painted;
    // Each new voltage changes a label, which shows that a refresh has taken place. With the
    // filter installed after 30 V, the refreshes for 31 V and 32 V are the ones counted.
    for (float volts : {30.0f, 31.0f, 32.0f}) { // each a refresh seen through
        s->busVoltage = volts;
        QTRY_COMPARE(label("statVoltageValue")->text(), QStringLiteral("%1.0 V").arg(volts));
        // Delivers paints still pending, so those of the first round are over before counting
        // starts and those of later rounds are counted before the result is read.
        QApplication::processEvents();
        if (volts == 30.0f)
            field(1)->installEventFilter(&painted); // from a settled page on
    }
    QCOMPARE(painted.count, 0);
    s->busVoltage = 24;
}

// Both buttons raise the same signal and differ only in its argument: green asks for true, red for
// false.
void TestMotorControlPage::enableButtons() {
    QSignalSpy enable(page.get(), &MotorControlPage::requestMotorEnable);
    role("btnGreen")->click();
    role("btnRed")->click();
    QCOMPARE(enable.size(), 2);
    QCOMPARE(enable.at(0).at(0).toBool(), true);
    QCOMPARE(enable.at(1).at(0).toBool(), false);
}

// The page asks for a run with what it shows, offers each change to the
// running loop, and shows the run as the loop reports it; the commands
// follow the mode and the fields from the next tick on.
void TestMotorControlPage::runFollowsModeAndFields() {
    // Joins the page's requests to a loop that the test advances by hand, so frames go out on
    // run.tick() and not with real time.
    PageLoop run(page.get());
    QSignalSpy sent(&run.loop, &RealtimeLoop::frameSent);
    QSignalSpy started(page.get(), &MotorControlPage::realtimeControlStarted);
    QSignalSpy stopped(page.get(), &MotorControlPage::realtimeControlStopped);
    // Set before the click, since the run starts with what the fields show at that moment.
    setFields({10, 10, 0.5, 0.2, 0});
    QPushButton *button = role("btnPrimary");
    button->click();
    QVERIFY(page->isRealtimeActive());
    QCOMPARE(button->text(), QStringLiteral("🛑 停止实时"));
    QVERIFY(button->styleSheet().contains(QStringLiteral("#ef4444")));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 1);
    QCOMPARE(started.at(0).at(1).value<uchar>(), uchar(1));
    page->enableRealtimeControl(); // already running: nothing
    QCOMPARE(started.size(), 1);

    run.tick();
    // One tick gives one frame; starting the run has sent none by itself.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.last().at(0).toUInt(), 0x081u);
    // Kp 10 and Ki 0.5 are sent in steps of 1/16, as 00 A0 (160) and 00 08 (8). The velocity takes
    // the 12 bits 90F ahead of them. Kd is not part of this frame, and the 80 after the gains is
    // an additional torque of 0, the middle of its range.
    QCOMPARE(sent.last().at(1).toByteArray(), hex("90 F0 00 A0 00 08 80 00"));
    // A quarter of the ±1 range adds 0x20 to the middle 0x80, so that byte becomes A0 while the
    // rest of the frame stays as it was.
    field(5)->setValue(0.25);
    run.tick();
    QCOMPARE(sent.last().at(1).toByteArray(), hex("90 F0 00 A0 00 08 A0 00"));
    tab(QStringLiteral(" 位置单环 "))->click();
    setFields({1, 50, 1, 0.3, 0});
    run.tick();
    QCOMPARE(sent.last().at(0).toUInt(), 0x101u);
    // Position 1 rad of 2π is 5215 of 32767, or 14 5F. Kp 50 × 16 = 800 gives 03 20, and Kd 0.3 ×
    // 1024 = 307 gives 01 33. The 1 in field 3 does not appear, since this mode does not send it.
    QCOMPARE(sent.last().at(1).toByteArray(), hex("14 5F 03 20 01 33 80 00"));

    button->click();
    QVERIFY(!page->isRealtimeActive());
    QVERIFY(!run.loop.isRunning());
    QCOMPARE(button->text(), QStringLiteral("🚀 发送参数"));
    QVERIFY(button->styleSheet().isEmpty());
    QCOMPARE(stopped.size(), 1);
    page->disableRealtimeControl(); // already stopped: nothing
    QCOMPARE(stopped.size(), 1);
}

// What a run starts with and what it is offered later: the mode, the
// fields and kt as they are when asked.
void TestMotorControlPage::requestsCarryTheRunsInput() {
    QSignalSpy start(page.get(), &MotorControlPage::requestRealtimeStart);
    QSignalSpy input(page.get(), &MotorControlPage::realtimeInputChanged);
    // A new kt is offered even with no run active. The offer carries mode, fields and kt in this
    // order, and the start request has the node id as an additional second argument.
    page->setKt(0.25f);
    QCOMPARE(input.last().at(2).toFloat(), 0.25f);
    tab(QStringLiteral(" MIT "))->click();
    QCOMPARE(input.last().at(0).toInt(), 4);
    setFields({1, 2, 3, 0.4, 0.5});
    // Each of the five edits made an offer of its own, so only the last one holds all the new
    // values.
    const auto f = input.last().at(1).value<RealtimeFrames::Fields>();
    QCOMPARE((QList<float>{f.f1, f.f2, f.f3, f.f4, f.f5}), (QList<float>{1, 2, 3, 0.4f, 0.5f}));
    // Only the low 8 bits count, so 0x107 is node 7.
    page->setNodeId(0x107);
    page->enableRealtimeControl(); // no loop answers: the page shows no run
    QVERIFY(!page->isRealtimeActive());
    QCOMPARE(start.size(), 1);
    QCOMPARE(start.at(0).at(0).toInt(), 4);
    QCOMPARE(start.at(0).at(1).value<uchar>(), uchar(7));
    QCOMPARE(start.at(0).at(2).value<RealtimeFrames::Fields>().f5, 0.5f);
    QCOMPARE(start.at(0).at(3).toFloat(), 0.25f);
}

void TestMotorControlPage::feedbackShownAndForwarded() {
    PageLoop run(page.get());
    QSignalSpy data(page.get(), &MotorControlPage::realtimeDataUpdated);
    // Feedback counts only during a run. Nothing may be forwarded or marked as received before the
    // start.
    run.loop.onFrameReceived(0x501, kFeedback); // stopped: ignored
    QVERIFY(data.isEmpty());
    QVERIFY(!page->hasFeedback());

    // Set before the start so the run converts torque with it: the raw 100 of the frame times 0.5
    // gives the 50 expected below.
    page->setKt(0.5f);
    page->enableRealtimeControl();
    run.loop.onFrameReceived(0x501, kFeedback);
    QCOMPARE(data.size(), 1);
    QVERIFY(page->hasFeedback());
    QVERIFY(qAbs(data.at(0).at(0).toFloat() - 3.1415f) < 1e-3f);
    QVERIFY(qAbs(data.at(0).at(1).toFloat() - 2.301f) < 1e-3f);
    QCOMPARE(data.at(0).at(2).toFloat(), 50.0f);
    QCOMPARE(data.at(0).at(3).toFloat(), 0.0f);
    QCOMPARE(data.at(0).at(4).toFloat(), 40.0f);
    QCOMPARE(label("statPositionValue")->text(), QStringLiteral("3.14 rad"));
    QCOMPARE(label("statVelocityValue")->text(), QStringLiteral("2.3 rad/s"));
    QCOMPARE(label("statCurrentValue")->text(), QStringLiteral("0.00 A")); // no torque here
    QCOMPARE(label("statTempValue")->text(), QStringLiteral("40.0 °C"));
    QCOMPARE(page->curves()->sampleIndex(), 1);
    QCOMPARE(page->curves()->torqueSeries()->at(0).y(), 50.0);

    // The refresh writes what feedback does not carry, and only that.
    MotorStatusData *s = MotorStatusData::instance();
    // These values differ from the feedback on purpose. Once the current label shows 2.50 A, a
    // refresh has run, so the unchanged position, velocity and temperature prove that it left them
    // alone.
    s->motorPosition = 9;
    s->motorVelocity = 9;
    s->motorTemperature = 9;
    s->motorCurrent = 2.5f;
    QTRY_COMPARE(label("statCurrentValue")->text(), QStringLiteral("2.50 A"));
    QCOMPARE(label("statPositionValue")->text(), QStringLiteral("3.14 rad"));
    QCOMPARE(label("statVelocityValue")->text(), QStringLiteral("2.3 rad/s"));
    QCOMPARE(label("statTempValue")->text(), QStringLiteral("40.0 °C"));
    // With the run over, the refresh owns all the labels again, and the 9s held back until now
    // appear.
    page->disableRealtimeControl();
    QTRY_COMPARE(label("statPositionValue")->text(), QStringLiteral("9.00 rad"));
    QCOMPARE(label("statTempValue")->text(), QStringLiteral("9.0 °C"));
    s->motorPosition = s->motorVelocity = s->motorCurrent = 0;
    s->motorTemperature = 25;
}

// The lowest values either frame carries, in a font set after the page was
// built: each shows whole, and none asks the status card for a new layout.
// A value beyond any frame's still shows whole.
void TestMotorControlPage::valueLabelsShowEveryValueWholeWithoutRelayout() {
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->setStyleSheet(QStringLiteral("QLabel { font-size: 22px; }"));
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("frameStatus"));
    // The new font itself makes the card ask for a layout. Delivering those requests first means
    // the filter counts only what the values cause.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            count += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } requests;
    card->installEventFilter(&requests);

    const QStringList names{"statCurrentValue", "statVelocityValue", "statPositionValue",
                            "statTempValue"};
    // Collects the texts of labels that are smaller than their size hint in either direction. An
    // empty list means all four show whole, and on a failure the comparison prints the texts that
    // were cut.
    auto cut = [&] {
        QStringList out;
        for (const QString &n : names) {
            QLabel *l = label(qPrintable(n));
            if (l->width() < l->sizeHint().width() || l->height() < l->sizeHint().height())
                out << l->text();
        }
        return out;
    };
    PageLoop run(page.get());
    page->enableRealtimeControl();
    // 00 80, low byte first, is the lowest 16-bit velocity and shows as -75.4 rad/s; FF is the
    // highest temperature byte, 255.
    run.loop.onFrameReceived(0x501, hex("00 80 00 00 00 00 80 FF"));
    QCOMPARE(label("statVelocityValue")->text(), QStringLiteral("-75.4 rad/s"));
    QCOMPARE(label("statTempValue")->text(), QStringLiteral("255.0 °C"));
    QCOMPARE(cut(), QStringList());
    run.loop.onFrameReceived(0x501, kFeedback);
    page->disableRealtimeControl();
    MotorStatusData *s = MotorStatusData::instance();
    // The lowest 16-bit number, -32768, at three scales: a thousandth for the current, a tenth for
    // the velocity and a hundredth for the position.
    s->motorCurrent = -32.768f;
    s->motorVelocity = -3276.8f;
    s->motorPosition = -327.68f;
    QTRY_COMPARE(label("statPositionValue")->text(), QStringLiteral("-327.68 rad"));
    QCOMPARE(label("statCurrentValue")->text(), QStringLiteral("-32.77 A"));
    QCOMPARE(label("statVelocityValue")->text(), QStringLiteral("-3276.8 rad/s"));
    QCOMPARE(cut(), QStringList());
    // Layout requests are posted, not sent at once, so they must be delivered before the count
    // means anything.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(requests.count, 0);

    // Comes after the count is checked: this value must show whole, but it may cost a new layout.
    s->motorVelocity = -12345.67f;
    QTRY_COMPARE(label("statVelocityValue")->text(), QStringLiteral("-12345.7 rad/s"));
    QCOMPARE(cut(), QStringList());
    s->motorPosition = s->motorVelocity = s->motorCurrent = 0;
    s->motorTemperature = 25;
}

// A run the loop ends, by a mismatch or by the watchdog, shows as stopped,
// the warning after the stop; the loop's own timing is its core's test.
void TestMotorControlPage::runEndedByTheLoop() {
    PageLoop run(page.get());
    QSignalSpy warning(&run.loop, &RealtimeLoop::warning);
    QSignalSpy sent(&run.loop, &RealtimeLoop::frameSent);
    // Starts at -1 so that a stop never reported cannot be mistaken for one reported with no
    // warning yet. The lambda refers to locals, so both runs must have ended before the function
    // returns.
    int warningsAtStop = -1;
    connect(page.get(), &MotorControlPage::realtimeControlStopped, this,
            [&] { warningsAtStop = int(warning.size()); });
    page->enableRealtimeControl();
    run.loop.onFrameReceived(0x4A7, kMismatch);
    QVERIFY(!page->isRealtimeActive());
    QCOMPARE(warningsAtStop, 0);
    QCOMPARE(warning.size(), 1);
    QCOMPARE(warning.at(0).at(0).toString(), QStringLiteral("控制模式不匹配"));
    QCOMPARE(page->curves()->sampleIndex(), 0);

    page->enableRealtimeControl();
    // Lets the whole feedback limit pass without a frame, which ends the second run as a lost
    // motor.
    run.expire(RealtimeLoopCore::kFeedbackLimitMs);
    QVERIFY(!page->isRealtimeActive());
    QCOMPARE(warning.size(), 2);
    QCOMPARE(warning.at(1).at(0).toString(), QStringLiteral("电机断联"));
    // A tick after the end must send nothing. As no tick came during either run, the spy also
    // shows that starting alone sends no command.
    run.tick();
    QVERIFY(sent.isEmpty());
}

void TestMotorControlPage::newTargetStopsARunningSession() {
    PageLoop run(page.get());
    QSignalSpy stopped(page.get(), &MotorControlPage::realtimeControlStopped);
    QSignalSpy sent(&run.loop, &RealtimeLoop::frameSent);
    page->enableRealtimeControl();
    // Setting the id already in use must not interrupt a run; only a different motor does, because
    // the running commands were meant for the old one.
    page->setNodeId(1); // the same motor: goes on
    QVERIFY(page->isRealtimeActive());
    page->setNodeId(0x102); // low 8 bits
    QVERIFY(!page->isRealtimeActive());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(page->currentNodeId(), uint8_t(2));

    page->enableRealtimeControl();
    run.tick();
    QCOMPARE(sent.last().at(0).toUInt(), 0x082u);
    // The two frames differ only in the id, so the address alone decides: 0x481 comes from motor 1
    // and is dropped, 0x482 from motor 2 and is accepted.
    run.loop.onFrameReceived(0x481, kFeedback); // motor 1 is no longer the target
    QVERIFY(!page->hasFeedback());
    run.loop.onFrameReceived(0x482, kFeedback);
    QVERIFY(page->hasFeedback());
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestMotorControlPage)
#include "tst_motorcontrolpage.moc"
