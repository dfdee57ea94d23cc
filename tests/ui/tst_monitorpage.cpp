// The monitor page: the parameter and limit fields and the requests their
// buttons emit; the frame-log card's line format, batching, trimming, clear
// and manual sending.
#include "framelogdescribe.h"
#include "monitorpage.h"
#include "motorcodec.h"
#include "uicolors.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>

// Drives a MonitorPage through its widgets and public methods, with no device behind it. Log lines
// go in through appendLog(), wait in a buffer and reach the view in batches, so the tests either
// let the event loop run or flush explicitly before looking. For the parameter and limit fields,
// the show methods stand in for replies and signal spies or lambdas catch what the buttons
// request. Setup builds a new page for each test and looks up the two log widgets again, because
// both belong to that page.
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
    void manualSendRefused_data();
    void manualSendRefused();
    void blankManualSendDoesNothing();

    void polePairs_data();
    void polePairs();
    void parameterTexts();
    void torqueEstimate_data();
    void torqueEstimate();
    void limitValuesShownAndClamped();
    void everyReadLimitSetsBackAsRead();
    void requestsCarryTheFormValues();
    void limitsCardHeldAtItsWidth();

private:
    QString text(const char *label) const;
    QDoubleSpinBox *spin(const char *name) const;
    void click(const char *name) const;

    QPushButton *button(const QString &text) const;
    QStringList lines() const;

    // Owns the page and, through it, the two widgets pointed to below; both pointers dangle once
    // it is reset, until init() sets them again.
    std::unique_ptr<MonitorPage> page;
    FrameLogView *view = nullptr;
    QLineEdit *sendEdit = nullptr;
};

void TestMonitorPage::init() {
    page = std::make_unique<MonitorPage>();
    view = page->findChild<FrameLogView *>(QStringLiteral("logEdit"));
    sendEdit = page->findChild<QLineEdit *>(QStringLiteral("sendEdit"));
    // A failed check in init() makes Qt Test skip the test function, so the tests can use both
    // pointers unchecked.
    QVERIFY(view && sendEdit);
}

void TestMonitorPage::cleanup() {
    // Also fine after the test that has already destroyed the page, since resetting an empty
    // pointer does nothing.
    page.reset();
}

// The two icon buttons share their style-role name; their texts tell them apart.
QPushButton *TestMonitorPage::button(const QString &text) const {
    for (QPushButton *b : page->findChildren<QPushButton *>(QStringLiteral("btnIcon"))) {
        if (b->text() == text)
            return b;
    }
    // Callers use the result directly, so the text they pass must match a button on the page
    // exactly.
    return nullptr;
}

// Returns shown lines, not paragraphs: a batch of several lines forms one paragraph, so this count
// and paragraphCount() can differ.
QStringList TestMonitorPage::lines() const {
    return viewLines(*view);
}

void TestMonitorPage::lineFormat_data() {
    QTest::addColumn<bool>("rx");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    // The expected string lists the pieces of a line separated by "|", each coloured piece
    // followed by "@" and its colour. 12:34:56.789 shows as 34:56.789 because the format has no
    // hours.
    QTest::newRow("reply 0x781")
        << true << 0x781u << QByteArray::fromHex("025807")
        << "34:56.789@#484f58| |↓@#06b6d4| |0X781@#a855f7| |02 58 07@#8b949e";
    // The identifier is padded to three hex digits, so 0x1 becomes 0X001; an empty payload still
    // leaves an empty coloured piece at the end.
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
    // The direction is matched with its case: "rx" is not "RX" and is shown with the arrow of a
    // sent frame.
    page->appendLog(QStringLiteral("rx"), 0x601, QByteArray::fromHex("01"));
    // Nothing appears yet, because no event loop has run since the lines were buffered; the next
    // line lets it run until the batch arrives.
    QVERIFY(lines().isEmpty());
    QTRY_COMPARE(lines().size(), 2);
    // Checks only the shape of the time, as its value is the clock's. It takes nine characters
    // plus a space, which is why the comparisons below start at 10.
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QVERIFY2(time.match(lines().at(0)).hasMatch(), qPrintable(lines().at(0)));
    QCOMPARE(lines().at(0).mid(10), QStringLiteral("↓ 0X781 02 58 07"));
    QCOMPARE(lines().at(1).mid(10), QStringLiteral("↑ 0X601 01"));
    QCOMPARE(view->paragraphCount(), 1); // one paragraph per batch
}

void TestMonitorPage::fiftiethLineFlushedAtOnce() {
    // Stops one line short of the limit, which must leave the view empty.
    for (int i = 0; i < MonitorPage::kFlushAtLines - 1; ++i)
        page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QVERIFY(lines().isEmpty());
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    // No events are processed between the append and this check, so the flush must have happened
    // inside appendLog() itself.
    QCOMPARE(lines().size(), MonitorPage::kFlushAtLines);
    QVERIFY(view->isAtEnd());
}

void TestMonitorPage::clearKeepsBufferedLines() {
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    QTRY_COMPARE(lines().size(), 1);
    // These two are still buffered when the button is clicked. Clearing empties the view but not
    // the buffer, so they appear with the next flush.
    page->appendLog(QStringLiteral("TX"), 0x182, QByteArray());
    page->appendLog(QStringLiteral("TX"), 0x183, QByteArray());
    button(QStringLiteral("🗑"))->click();
    QVERIFY(view->toPlainText().isEmpty());
    QTRY_COMPARE(lines().size(), 2);
    // The old 0X181 line has not come back. The trailing space is the separator before an empty
    // payload.
    QVERIFY(lines().at(0).endsWith(QStringLiteral("0X182 ")));
}

void TestMonitorPage::trimsPastFiveHundredBlocks() {
    // Flushing after each line makes one paragraph per line, so the limit is reached with
    // identifiers that number the paragraphs from 0.
    for (int i = 0; i < MonitorPage::kMaxBlocks; ++i) {
        page->appendLog(QStringLiteral("RX"), uint(i), QByteArray());
        page->flushLogBuffer();
    }
    QCOMPARE(view->paragraphCount(), MonitorPage::kMaxBlocks);
    page->appendLog(QStringLiteral("RX"), uint(MonitorPage::kMaxBlocks), QByteArray());
    page->flushLogBuffer();

    // One paragraph past the limit removes a whole chunk, not just one: 501 paragraphs become 401.
    QCOMPARE(view->paragraphCount(), MonitorPage::kMaxBlocks + 1 - MonitorPage::kTrimLines);
    // Identifiers 0 to 99 are gone, so the oldest left is 100 = 0x064, while the line that
    // triggered the trim, 500 = 0x1F4, is kept.
    QVERIFY2(lines().first().contains(QStringLiteral("0X064")), qPrintable(lines().first()));
    QVERIFY(lines().last().contains(QStringLiteral("0X1F4")));
}

void TestMonitorPage::pendingLinesFlushedOnDestruction() {
    page->appendLog(QStringLiteral("RX"), 0x181, QByteArray());
    // Watches the view because its text cannot be read after the page is gone. The change has to
    // be signalled while the view still exists, so the page must flush before its children are
    // destroyed.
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
    // Still the initial text after more than a hundred updates, since the event loop has not run.
    // The label then goes straight to the last count set.
    QCOMPARE(rx->text(), QStringLiteral("RX: 0"));
    QTRY_COMPARE(rx->text(), QStringLiteral("RX: 123456"));
}

void TestMonitorPage::manualSend_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    // One digit is a byte of its own, so the final "0" becomes 00 and is not joined to its
    // neighbour.
    QTest::newRow("one and two digits, any case")
        << "01 2F ff 0" << QByteArray::fromHex("012FFF00");
    QTest::newRow("outer blanks trimmed") << "  0a\t" << QByteArray::fromHex("0A");
    QTest::newRow("eight bytes") << "1 2 3 4 5 6 7 8" << QByteArray::fromHex("0102030405060708");
}

void TestMonitorPage::manualSend() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QSignalSpy sent(page.get(), &MonitorPage::sendFrame);

    // Sends once with Return and once with the button. The text is set again in between because a
    // successful send empties the field.
    sendEdit->setText(typed);
    QTest::keyClick(sendEdit, Qt::Key_Return);
    sendEdit->setText(typed);
    button(QStringLiteral("▶"))->click();

    QCOMPARE(sent.count(), 2);
    for (const QList<QVariant> &args : sent) {
        // The identifier a manually typed frame goes out with.
        QCOMPARE(args.at(0).toUInt(), 0x601u);
        QCOMPARE(args.at(1).toByteArray(), bytes);
    }
    QVERIFY(sendEdit->text().isEmpty());
    QVERIFY(sendEdit->styleSheet().isEmpty());
}

// Text that is not 1 to 8 bytes of one or two hex digits between single
// spaces is never turned into some other frame: nothing goes out, the text
// stays, the field is red and its tooltip says why, already while typing.
void TestMonitorPage::manualSendRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    const QString example = QStringLiteral("。示例：01 48 00");
    // An extra space gets its own reason instead of a complaint about an empty byte.
    QTest::newRow("two spaces") << "11  22"
                                << "字节之间只用一个空格分隔" + example;
    QTest::newRow("not hex") << "GG 1"
                             << "“GG” 不是一个字节（1～2 位十六进制数）" + example;
    QTest::newRow("three bytes run together")
        << "112233"
        << "“112233” 不是一个字节（1～2 位十六进制数）" + example;
    // The message quotes the piece at fault, here the second, not the whole input.
    QTest::newRow("three digits") << "01 1FF"
                                  << "“1FF” 不是一个字节（1～2 位十六进制数）" + example;
    // Two characters long, so a length check alone would let it through; both must be hex digits.
    QTest::newRow("signed") << "-1"
                            << "“-1” 不是一个字节（1～2 位十六进制数）" + example;
    QTest::newRow("prefixed") << "0x12"
                              << "“0x12” 不是一个字节（1～2 位十六进制数）" + example;
    // Only a space separates bytes. A tab inside the text stays part of the piece, whereas blanks
    // at either end are trimmed.
    QTest::newRow("tab inside") << "01\t02"
                                << "“01\t02” 不是一个字节（1～2 位十六进制数）" + example;
    // Ten valid bytes: the pieces are fine and only their number is refused.
    QTest::newRow("ten bytes") << "1 2 3 4 5 6 7 8 9 A"
                               << "一帧最多 8 个字节，输入了 10 个" + example;
}

void TestMonitorPage::manualSendRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    QSignalSpy sent(page.get(), &MonitorPage::sendFrame);

    sendEdit->setText(typed);
    // Checked before Return or the button is used, so the reason must come from the text change
    // itself.
    QCOMPARE(sendEdit->toolTip(), reason);
    QVERIFY(sendEdit->styleSheet().contains(UiColors::kFailure));
    QTest::keyClick(sendEdit, Qt::Key_Return);
    button(QStringLiteral("▶"))->click();
    QCOMPARE(sent.count(), 0);
    // The refused text is kept for correction, unlike a sent one, which is cleared.
    QCOMPARE(sendEdit->text(), typed);
    QCOMPARE(sendEdit->toolTip(), reason);

    // Corrected, the mark goes and the frame is sent.
    sendEdit->setText(QStringLiteral("11 22"));
    QVERIFY(sendEdit->styleSheet().isEmpty());
    QVERIFY(sendEdit->toolTip().isEmpty());
    button(QStringLiteral("▶"))->click();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(1).toByteArray(), QByteArray::fromHex("1122"));
}

void TestMonitorPage::blankManualSendDoesNothing() {
    QSignalSpy sent(page.get(), &MonitorPage::sendFrame);
    sendEdit->setText(QStringLiteral("   "));
    QTest::keyClick(sendEdit, Qt::Key_Return);
    QCOMPARE(sent.count(), 0);
    // A blank field is left as it is: no frame goes out and the blanks are not cleared.
    QCOMPARE(sendEdit->text(), QStringLiteral("   "));
}

// The lookup result is used directly, in this helper and the next two, so the name must be that of
// an existing widget of the right type.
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
    // Zero is shown as "no value", not as a number of pole pairs.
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
    // Before a reply arrives the unit is shown with dashes in place of the number.
    QCOMPARE(text("valResistance"), QStringLiteral("-- Ohm"));
    page->showResistance(0.9f);
    page->showInductance(0.35f);
    // Shown with four decimals, so 0.00041 reads 0.0004.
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
    // 2048 × 0.0004 × 16 = 13.1072, shown with two decimals.
    QTest::newRow("2 decimals") << 0.0004f << 2048 << "≈ 13.11 Nm";
    QTest::newRow("4 decimals") << 0.0001f << 100 << "≈ 0.1600 Nm";
    // 5 × 0.0001 × 16 = 0.008, below 0.01; four decimals would drop the last digit asked for here.
    QTest::newRow("5 decimals") << 0.0001f << 5 << "≈ 0.00800 Nm";
    // 125 × 0.0005 × 16 = 1, the boundary itself, which already belongs to the two-decimal range.
    QTest::newRow("exactly 1 Nm") << 0.0005f << 125 << "≈ 1.00 Nm";
    // A zero result falls in the smallest range and gets five decimals, so it differs from the
    // page's initial "≈ 0.00 Nm".
    QTest::newRow("no kt yet") << 0.0f << 2048 << "≈ 0.00000 Nm";
}

// Through each road that moves the estimate: a kt reply, a limits reply and
// a typed value.
void TestMonitorPage::torqueEstimate() {
    QFETCH(float, kt);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QCOMPARE(text("lblTorqueNmVs"), QStringLiteral("≈ 0.00 Nm"));
    // The limit arrives before kt, so the kt reply that follows must recompute the estimate from
    // the limit already in the field.
    page->showTorqueLimit12bit(ushort(limit), 1);
    page->showKt(kt);
    QCOMPARE(text("lblTorqueNmVs"), shown);
    // Now kt is known and the limits reply alone must update the second estimate. It also changes
    // the first limit to 1.
    page->showTorqueLimit12bit(1, ushort(limit));
    QCOMPARE(text("lblTorqueNmClvs"), shown);
    // Goes through zero first, so that setting the limit afterwards is a real change; a spin box
    // does not signal a value it already holds.
    spin("spinTorqueVs")->setValue(0);
    QCOMPARE(text("lblTorqueNmVs"), QStringLiteral("≈ 0.00000 Nm"));
    spin("spinTorqueVs")->setValue(limit);
    QCOMPARE(text("lblTorqueNmVs"), shown);
}

void TestMonitorPage::limitValuesShownAndClamped() {
    page->showMaxVelocity(6.2831855f);
    // The field keeps four decimals, so the float nearest 2π is stored as 6.2832; the speed field
    // below keeps three.
    QCOMPARE(spin("spinMaxVelocity")->value(), 6.2832);
    page->showSpeedAccelLimit(10.0016f, 1000.0f);
    QCOMPARE(spin("spinSpeedLimit")->value(), 10.002);
    // 65535 × 2π/512 = 804.235 to three decimals, so the 1000 passed in is held at the largest
    // value the frame can carry.
    QCOMPARE(spin("spinAccelLimit")->value(), 804.235); // 65535 units, the frame's end
    page->showTorqueLimit12bit(5000, 1500);
    // 5000 exceeds the 12-bit maximum of 4095 and is clamped, not wrapped; the second value is in
    // range and stays.
    QCOMPARE(spin("spinTorqueVs")->value(), 4095.0); // 12 bits
    QCOMPARE(spin("spinTorqueClvs")->value(), 1500.0);
}

// Every value a limit reply can carry, shown and set again unedited, is
// requested as the same raw value: a typed 20 rad/s reads back as 20.003
// because that is the wire's step (2π/512 rad/s), not a fault, and 20.003
// goes out as the 1630 units it came in as. The maximum velocity travels
// as a float: exact up to 1024 rad/s, where the float's step passes the
// wire's 0.0001 rad/s; a sweep covers that range, the 16-bit range in full.
void TestMonitorPage::everyReadLimitSetsBackAsRead() {
    // Filled by the lambdas below at each click. Plain variables replace spies here, as a spy
    // would store the arguments of tens of thousands of clicks.
    float vel = 0, acc = 0, vmax = 0;
    ushort vs = 0, clvs = 0;
    connect(page.get(), &MonitorPage::requestSetSpeedAccelLimit, this,
            [&](float v, float a) { vel = v, acc = a; });
    connect(page.get(), &MonitorPage::requestSetTorqueLimit12bit, this,
            [&](ushort v, ushort c) { vs = v, clvs = c; });
    connect(page.get(), &MonitorPage::requestSetMaxVelocity, this, [&](float v) { vmax = v; });
    QString shown;
    // The second value runs the opposite way, 65535 down to 0, so one pass takes both fields
    // through their full range and a swap of the two would show.
    for (int units = 0; units <= 0xFFFF; ++units) {
        // Builds the reply's bytes and decodes them with the codec, so the sweep covers the way in
        // as well as the way out.
        const auto pair =
            MotorCodec::lePair(QByteArray::fromHex("0222") + MotorCodec::le16(uint16_t(units)) +
                               MotorCodec::le16(uint16_t(0xFFFF - units)));
        page->showSpeedAccelLimit(MotorCodec::limitFromUnits(pair->first),
                                  MotorCodec::limitFromUnits(pair->second));
        click("btnSetSpeedAccelLimit");
        // Rounding the field to 0.001 moves a value by at most 0.0005 rad/s, about 0.04 of a unit,
        // so rounding to the nearest unit recovers the raw value.
        if (MotorCodec::limitUnits(vel) != units || MotorCodec::limitUnits(acc) != 0xFFFF - units)
            QFAIL(qPrintable(QStringLiteral("%1 units go out as %2")
                                 .arg(units)
                                 .arg(MotorCodec::limitUnits(vel))));
        // Neighbouring raw values must also look different in the field, or a change of one unit
        // would be invisible to the user.
        QVERIFY(spin("spinSpeedLimit")->text() != shown);
        shown = spin("spinSpeedLimit")->text();
    }
    // Torque limits are whole numbers with no scaling; again the two run in opposite directions.
    for (int limit = 0; limit <= 4095; ++limit) {
        page->showTorqueLimit12bit(ushort(limit), ushort(4095 - limit));
        click("btnSetTorqueLimit");
        QCOMPARE(int(vs), limit);
        QCOMPARE(int(clvs), 4095 - limit);
    }
    // One round trip for a raw maximum velocity: decoded from a big-endian reply with 10000 units
    // per rad/s, shown, requested unedited and converted back. Returns whether the raw value
    // survived.
    const auto setsBack = [&](uint32_t raw) {
        const auto value =
            MotorCodec::scaledBe32(QByteArray::fromHex("02BE") + MotorCodec::be32(raw), 10000.0f);
        page->showMaxVelocity(*value);
        click("btnSetMaxVelocity");
        return MotorCodec::maxVelocityValue(vmax) == raw;
    };
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw)
        QVERIFY2(setsBack(raw), qPrintable(QString::number(raw)));
    // Samples the rest of the range up to 10240000 / 10000 = 1024 rad/s. Just below that a float
    // steps by about 0.00006, still finer than the wire's 0.0001; from 1024 on it steps by about
    // 0.00012.
    for (uint32_t raw = 0xFFFF; raw <= 10240000; raw += 97)
        QVERIFY2(setsBack(raw), qPrintable(QString::number(raw)));
    // The stride of 97 from 65535 does not land on the end of the range, so the end is checked
    // separately.
    QVERIFY(setsBack(10240000));
}

void TestMonitorPage::requestsCarryTheFormValues() {
    QSignalSpy devId(page.get(), &MonitorPage::requestSetDeviceIdNew);
    page->findChild<QSpinBox *>(QStringLiteral("spinSetDevId"))->setValue(63);
    click("btnSetDevId");
    QCOMPARE(devId.size(), 1);
    QCOMPARE(devId.at(0).at(0).value<uchar>(), uchar(63));

    QSignalSpy planned(page.get(), &MonitorPage::requestSetSpeedAccelLimit);
    // 12.5 and 0.25 are exact in binary, so the float comparisons below need no tolerance.
    spin("spinSpeedLimit")->setValue(12.5);
    spin("spinAccelLimit")->setValue(0.25);
    page->findChild<QCheckBox *>(QStringLiteral("chkEnableSCurve"))->setChecked(true);
    click("btnSetSpeedAccelLimit");
    QCOMPARE(planned.size(), 1);
    QCOMPARE(planned.at(0).at(0).toFloat(), 12.5f);
    QCOMPARE(planned.at(0).at(1).toFloat(), 0.25f);
    QCOMPARE(planned.at(0).at(2).toBool(), true);

    QSignalSpy torque(page.get(), &MonitorPage::requestSetTorqueLimit12bit);
    // Fills the fields the way a reply does; different values show that the two arguments are not
    // swapped.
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
    // Six different buttons were clicked once each, so a count of 0 or 2 would mean a button wired
    // to the wrong request.
    for (QSignalSpy *spy :
         {&query, &queryPlanned, &savePlanned, &queryTorque, &saveTorque, &queryVmax})
        QCOMPARE(spy->size(), 1);
    // The query and save buttons must not send a set request too: the four set spies still hold
    // one emission each.
    QCOMPARE(devId.size() + planned.size() + torque.size() + vmax.size(), 4);
}

// Once held, the limits card keeps its preferred width and the frame log
// takes what the row has left.
void TestMonitorPage::limitsCardHeldAtItsWidth() {
    QWidget *limits =
        page->findChild<QPushButton *>(QStringLiteral("btnSetMaxVelocity"))->parentWidget();
    // No limit before the page is shown; the width is fixed only afterwards, hence the retrying
    // checks below.
    QCOMPARE(limits->maximumWidth(), QWIDGETSIZE_MAX);
    page->resize(1400, 700);
    page->show();
    QTRY_COMPARE(limits->maximumWidth(), limits->sizeHint().width());
    QTRY_COMPARE(limits->width(), limits->sizeHint().width());
    // The page is made wide enough for the log to end up wider than the card, which shows that the
    // spare width went to the log.
    QVERIFY(view->width() > limits->width());
}

// Supplies main() with a QApplication; the included moc file holds the meta-object code for the
// class defined in this source.
QTEST_MAIN(TestMonitorPage)
#include "tst_monitorpage.moc"
