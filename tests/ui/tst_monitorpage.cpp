// The monitor page: the parameter and limit fields and the requests their
// buttons emit; the frame-log card's line format, batching, trimming, clear
// and manual sending.
#include "framelogdescribe.h"
#include "monitorpage.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>

class TestMonitorPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void appendedLineThroughThePage();
    void fiftiethLineFlushedAtOnce();
    void clearKeepsBufferedLines();
    void trimsPastFiveHundredBlocks();
    void pendingLinesFlushedOnDestruction();
    void rxCounter();
    void manualSend_data();
    void manualSend();
    void blankManualSendDoesNothing();

    void polePairs_data();
    void polePairs();
    void parameterTexts();
    void torqueEstimate_data();
    void torqueEstimate();
    void limitValuesShownAndClamped();
    void requestsCarryTheFormValues();
    void limitsCardHeldAtItsWidth();

private:
    QString text(const char *label) const;
    QDoubleSpinBox *spin(const char *name) const;
    void click(const char *name) const;

    QPushButton *button(const QString &text) const;
    QStringList lines() const;

    std::unique_ptr<MonitorPage> page;
    FrameLogView *view = nullptr;
    QLineEdit *sendEdit = nullptr;
};

void TestMonitorPage::init() {
    page = std::make_unique<MonitorPage>();
    view = page->findChild<FrameLogView *>(QStringLiteral("logEdit"));
    sendEdit = page->findChild<QLineEdit *>(QStringLiteral("sendEdit"));
    QVERIFY(view && sendEdit);
}

void TestMonitorPage::cleanup() {
    page.reset();
}

// The two icon buttons share their style-role name; their texts tell them apart.
QPushButton *TestMonitorPage::button(const QString &text) const {
    for (QPushButton *b : page->findChildren<QPushButton *>(QStringLiteral("btnIcon"))) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QStringList TestMonitorPage::lines() const {
    return viewLines(*view);
}

void TestMonitorPage::lineFormat_data() {
    QTest::addColumn<bool>("rx");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reply 0x781")
        << true << 0x781u << QByteArray::fromHex("025807")
        << "34:56.789@#484f58| |↓@#06b6d4| |0X781@#a855f7| |02 58 07@#8b949e";
    QTest::newRow("sent 0x1, no data")
        << false << 0x1u << QByteArray()
        << "34:56.789@#484f58| |↑@#eab308| |0X001@#a855f7| |@#8b949e";
}

void TestMonitorPage::lineFormat() {
    QFETCH(bool, rx);
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QCOMPARE(describeNewLine(QStringLiteral("mm:ss.zzz"), false,
                             {QTime(12, 34, 56, 789), rx, canId, data, QString()}),
             expected);
}

void TestMonitorPage::appendedLineThroughThePage() {
    page->appendLog(QStringLiteral("RX"), 0x781, QByteArray::fromHex("025807"));
    page->appendLog(QStringLiteral("rx"), 0x601, QByteArray::fromHex("01"));
    QVERIFY(lines().isEmpty());
    QTRY_COMPARE(lines().size(), 2);
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QVERIFY2(time.match(lines().at(0)).hasMatch(), qPrintable(lines().at(0)));
    QCOMPARE(lines().at(0).mid(10), QStringLiteral("↓ 0X781 02 58 07"));
    QCOMPARE(lines().at(1).mid(10), QStringLiteral("↑ 0X601 01"));
    QCOMPARE(view->paragraphCount(), 1); // one paragraph per batch
}

void TestMonitorPage::fiftiethLineFlushedAtOnce() {
    for (int i = 0; i < MonitorPage::kFlushAtLines - 1; ++i)
        page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QVERIFY(lines().isEmpty());
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QCOMPARE(lines().size(), MonitorPage::kFlushAtLines);
    QVERIFY(view->isAtEnd());
}

void TestMonitorPage::clearKeepsBufferedLines() {
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QTRY_COMPARE(lines().size(), 1);
    page->appendLog(QStringLiteral("TX"), 0x182, QByteArray());
    page->appendLog(QStringLiteral("TX"), 0x183, QByteArray());
    button(QStringLiteral("🗑"))->click();
    QVERIFY(view->toPlainText().isEmpty());
    QTRY_COMPARE(lines().size(), 2);
    QVERIFY(lines().at(0).endsWith(QStringLiteral("0X182 ")));
}

void TestMonitorPage::trimsPastFiveHundredBlocks() {
    for (int i = 0; i < MonitorPage::kMaxBlocks; ++i) {
        page->appendLog(QStringLiteral("RX"), uint(i), QByteArray());
        page->flushLogBuffer();
    }
    QCOMPARE(view->paragraphCount(), MonitorPage::kMaxBlocks);
    page->appendLog(QStringLiteral("RX"), uint(MonitorPage::kMaxBlocks), QByteArray());
    page->flushLogBuffer();

    QCOMPARE(view->paragraphCount(), MonitorPage::kMaxBlocks + 1 - MonitorPage::kTrimLines);
    QVERIFY2(lines().first().contains(QStringLiteral("0X064")), qPrintable(lines().first()));
    QVERIFY(lines().last().contains(QStringLiteral("0X1F4")));
}

void TestMonitorPage::pendingLinesFlushedOnDestruction() {
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QSignalSpy changed(view, &FrameLogView::contentsChanged);
    page.reset();
    QVERIFY(changed.count() > 0);
}

void TestMonitorPage::rxCounter() {
    auto *rx = page->findChild<QLabel *>(QStringLiteral("tagCyan"));
    QVERIFY(rx);
    QCOMPARE(rx->text(), QStringLiteral("RX: 0"));
    // One label update per flush interval, however many frames were counted.
    for (int count = 1; count <= 123456; count += 1000)
        page->setRxCount(count);
    page->setRxCount(123456);
    QCOMPARE(rx->text(), QStringLiteral("RX: 0"));
    QTRY_COMPARE(rx->text(), QStringLiteral("RX: 123456"));
}

void TestMonitorPage::manualSend_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("pieces of all kinds") << "01 2 zz 1FF" << QByteArray::fromHex("010200FF");
    QTest::newRow("two spaces: empty piece") << "01  02" << QByteArray::fromHex("010002");
    QTest::newRow("outer blanks trimmed") << "  0a\t" << QByteArray::fromHex("0A");
    QTest::newRow("signed 32-bit range") << "7FFFFFFF 80000000 -1" << QByteArray::fromHex("FF00FF");
    QTest::newRow("no length limit")
        << "1 2 3 4 5 6 7 8 9" << QByteArray::fromHex("010203040506070809");
}

void TestMonitorPage::manualSend() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QSignalSpy sent(page.get(), &MonitorPage::sendFrame);

    sendEdit->setText(typed);
    QTest::keyClick(sendEdit, Qt::Key_Return);
    sendEdit->setText(typed);
    button(QStringLiteral("▶"))->click();

    QCOMPARE(sent.count(), 2);
    for (const QList<QVariant> &args : sent) {
        QCOMPARE(args.at(0).toUInt(), 0x601u);
        QCOMPARE(args.at(1).toByteArray(), bytes);
    }
    QVERIFY(sendEdit->text().isEmpty());
}

void TestMonitorPage::blankManualSendDoesNothing() {
    QSignalSpy sent(page.get(), &MonitorPage::sendFrame);
    sendEdit->setText(QStringLiteral("   "));
    QTest::keyClick(sendEdit, Qt::Key_Return);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(sendEdit->text(), QStringLiteral("   "));
}

QString TestMonitorPage::text(const char *label) const {
    return page->findChild<QLabel *>(QLatin1String(label))->text();
}

QDoubleSpinBox *TestMonitorPage::spin(const char *name) const {
    return page->findChild<QDoubleSpinBox *>(QLatin1String(name));
}

void TestMonitorPage::click(const char *name) const {
    page->findChild<QPushButton *>(QLatin1String(name))->click();
}

void TestMonitorPage::polePairs_data() {
    QTest::addColumn<int>("pole");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none reported") << 0 << "--";
    QTest::newRow("seven") << 7 << "7";
    QTest::newRow("largest") << 255 << "255";
}

void TestMonitorPage::polePairs() {
    QFETCH(int, pole);
    QFETCH(QString, shown);
    page->showPolePairs(uint8_t(pole));
    QCOMPARE(text("valPolePairs"), shown);
}

void TestMonitorPage::parameterTexts() {
    QCOMPARE(text("valResistance"), QStringLiteral("-- Ohm"));
    page->showResistance(0.9f);
    page->showInductance(0.35f);
    page->showKt(0.00041f);
    page->showGearRatio(36.5f);
    QCOMPARE(text("valResistance"), QStringLiteral("0.900 Ohm"));
    QCOMPARE(text("valInductance"), QStringLiteral("0.350 mH"));
    QCOMPARE(text("valKt"), QStringLiteral("0.0004"));
    QCOMPARE(text("valGearRatio"), QStringLiteral("36.5000"));
    QCOMPARE(text("valKv"), QStringLiteral("-- RPM/V")); // nothing reports it
}

// Nm = limit × kt × 16; 5 decimals below 0.01 Nm, 4 below 1 Nm, else 2.
void TestMonitorPage::torqueEstimate_data() {
    QTest::addColumn<float>("kt");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("2 decimals") << 0.0004f << 2048 << "≈ 13.11 Nm";
    QTest::newRow("4 decimals") << 0.0001f << 100 << "≈ 0.1600 Nm";
    QTest::newRow("5 decimals") << 0.0001f << 5 << "≈ 0.00800 Nm";
    QTest::newRow("exactly 1 Nm") << 0.0005f << 125 << "≈ 1.00 Nm";
    QTest::newRow("no kt yet") << 0.0f << 2048 << "≈ 0.00000 Nm";
}

// Through each road that moves the estimate: a kt reply, a limits reply and
// a typed value.
void TestMonitorPage::torqueEstimate() {
    QFETCH(float, kt);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QCOMPARE(text("lblTorqueNmVs"), QStringLiteral("≈ 0.00 Nm"));
    page->showTorqueLimit12bit(ushort(limit), 1);
    page->showKt(kt);
    QCOMPARE(text("lblTorqueNmVs"), shown);
    page->showTorqueLimit12bit(1, ushort(limit));
    QCOMPARE(text("lblTorqueNmClvs"), shown);
    spin("spinTorqueVs")->setValue(0);
    QCOMPARE(text("lblTorqueNmVs"), QStringLiteral("≈ 0.00000 Nm"));
    spin("spinTorqueVs")->setValue(limit);
    QCOMPARE(text("lblTorqueNmVs"), shown);
}

void TestMonitorPage::limitValuesShownAndClamped() {
    page->showMaxVelocity(6.2831855f);
    QCOMPARE(spin("spinMaxVelocity")->value(), 6.283);
    page->showSpeedAccelLimit(10.0016f, 1000.0f);
    QCOMPARE(spin("spinSpeedLimit")->value(), 10.002);
    QCOMPARE(spin("spinAccelLimit")->value(), 804.0); // the box's range
    page->showTorqueLimit12bit(4095, 1500);
    QCOMPARE(spin("spinTorqueVs")->value(), 2048.0);
    QCOMPARE(spin("spinTorqueClvs")->value(), 1500.0);
}

void TestMonitorPage::requestsCarryTheFormValues() {
    QSignalSpy devId(page.get(), &MonitorPage::requestSetDeviceIdNew);
    page->findChild<QSpinBox *>(QStringLiteral("spinSetDevId"))->setValue(63);
    click("btnSetDevId");
    QCOMPARE(devId.size(), 1);
    QCOMPARE(devId.at(0).at(0).value<uchar>(), uchar(63));

    QSignalSpy planned(page.get(), &MonitorPage::requestSetSpeedAccelLimit);
    spin("spinSpeedLimit")->setValue(12.5);
    spin("spinAccelLimit")->setValue(0.25);
    page->findChild<QCheckBox *>(QStringLiteral("chkEnableSCurve"))->setChecked(true);
    click("btnSetSpeedAccelLimit");
    QCOMPARE(planned.size(), 1);
    QCOMPARE(planned.at(0).at(0).toFloat(), 12.5f);
    QCOMPARE(planned.at(0).at(1).toFloat(), 0.25f);
    QCOMPARE(planned.at(0).at(2).toBool(), true);

    QSignalSpy torque(page.get(), &MonitorPage::requestSetTorqueLimit12bit);
    page->showTorqueLimit12bit(1000, 2048);
    click("btnSetTorqueLimit");
    QCOMPARE(torque.size(), 1);
    QCOMPARE(torque.at(0).at(0).value<ushort>(), ushort(1000));
    QCOMPARE(torque.at(0).at(1).value<ushort>(), ushort(2048));

    QSignalSpy vmax(page.get(), &MonitorPage::requestSetMaxVelocity);
    spin("spinMaxVelocity")->setValue(10000);
    click("btnSetMaxVelocity");
    QCOMPARE(vmax.size(), 1);
    QCOMPARE(vmax.at(0).at(0).toFloat(), 10000.0f);

    // The argument-free requests, one per button.
    QSignalSpy query(page.get(), &MonitorPage::requestQueryMotorParams);
    QSignalSpy queryPlanned(page.get(), &MonitorPage::requestQuerySpeedAccelLimit);
    QSignalSpy savePlanned(page.get(), &MonitorPage::requestSaveSpeedAccelLimit);
    QSignalSpy queryTorque(page.get(), &MonitorPage::requestQueryTorqueLimit12bit);
    QSignalSpy saveTorque(page.get(), &MonitorPage::requestSaveTorqueLimit);
    QSignalSpy queryVmax(page.get(), &MonitorPage::requestQueryMaxVelocity);
    for (const char *name :
         {"btnQueryMotorParams", "btnQuerySpeedAccelLimit", "btnSaveSpeedAccelLimit",
          "btnQueryTorqueLimit", "btnSaveTorqueLimit", "btnQueryMaxVelocity"})
        click(name);
    for (QSignalSpy *spy :
         {&query, &queryPlanned, &savePlanned, &queryTorque, &saveTorque, &queryVmax})
        QCOMPARE(spy->size(), 1);
    QCOMPARE(devId.size() + planned.size() + torque.size() + vmax.size(), 4);
}

// Once held, the limits card keeps its preferred width and the frame log
// takes what the row has left.
void TestMonitorPage::limitsCardHeldAtItsWidth() {
    QWidget *limits =
        page->findChild<QPushButton *>(QStringLiteral("btnSetMaxVelocity"))->parentWidget();
    QCOMPARE(limits->maximumWidth(), QWIDGETSIZE_MAX);
    page->resize(1400, 700);
    page->show();
    QTRY_COMPARE(limits->maximumWidth(), limits->sizeHint().width());
    QTRY_COMPARE(limits->width(), limits->sizeHint().width());
    QVERIFY(view->width() > limits->width());
}

QTEST_MAIN(TestMonitorPage)
#include "tst_monitorpage.moc"
