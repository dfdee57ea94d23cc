// The PID configuration page alone: its cards and fields, the requests its
// buttons emit with the values gathered from a card, filling a card, reset
// and the node shown in the top bar.
#include "advancedpidcodec.h"
#include "motorcodec.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>

using CanProtocol::AdvancedPIDParams;

// Drives a freshly built PIDConfigPage with no main window or bus behind it. Values enter through
// the page's setters or its input fields, a button click turns them into a signal, and a spy or
// lambda catches that signal for comparison. The two round-trip tests extend this path to the
// wire: a made-up reply is decoded, put in a card, written back and encoded again, and the bytes
// must match. The tests share only the page pointer, which is replaced around each test, so none
// depends on what another left in the fields.
class TestPidConfigPage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so each row
    // starts from the page's defaults.
    void init() { page = std::make_unique<PIDConfigPage>(); }
    void cleanup() { page.reset(); }

    void fields_data();
    void fields();
    void cardsAndRoles();
    void plainRequests();
    void advancedWrites_data();
    void advancedWrites();
    void fillCards();
    void everyReadValueWritesBackAsRead_data();
    void everyReadValueWritesBackAsRead();
    void currentCardWritesBackAsRead();
    void unknownPidModeShownAndKept();
    void limitsStopAt12Bits();
    void resetRestoresDefaults();
    void nodeInTopBar();

private:
    // The visible texts hold emoji and Chinese characters, so they are decoded as UTF-8; the card
    // keys are plain ASCII.
    QPushButton *cardButton(const char *card, const char *text) const {
        return pidCardButton(page.get(), QLatin1String(card), QString::fromUtf8(text));
    }
    // Owned here from init() to cleanup(). Connections made to a page end when it is destroyed.
    std::unique_ptr<PIDConfigPage> page;
};

void TestPidConfigPage::fields_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    // The maxima are the largest 16-bit word in each field's scale, rounded to its decimals: 65535
    // / 16 = 4095.9375 with four decimals but 4095.94 with two, 65535 / 4 = 16383.75, and 65535 /
    // 1024 = 63.999 to four. The two limits have only 12 bits, hence 4095.
    QTest::addColumn<double>("max"); // what the frame carries, to the field's decimals
    QTest::newRow("ckp") << "spin_ckp" << 0.001 << 4 << 0.25 << 4095.9375;
    QTest::newRow("cki") << "spin_cki" << 0.001 << 4 << 0.05 << 16383.75;
    QTest::newRow("skp") << "spin_skp" << 0.001 << 4 << 0.08 << 4095.9375;
    QTest::newRow("skd") << "spin_skd" << 0.0001 << 4 << 0.001 << 63.999;
    QTest::newRow("pskp") << "spin_pskp" << 0.1 << 2 << 15.0 << 4095.94;
    QTest::newRow("pski") << "spin_pski" << 0.001 << 4 << 0.0 << 16383.75;
    QTest::newRow("ptkp") << "spin_ptkp" << 0.1 << 2 << 100.0 << 4095.94;
    QTest::newRow("ptki") << "spin_ptki" << 0.001 << 4 << 2.0 << 16383.75;
    QTest::newRow("ptkd") << "spin_ptkd" << 0.001 << 4 << 0.5 << 63.999;
    QTest::newRow("skd_fc") << "spin_skd_fc" << 1.0 << 1 << 100.0 << 65535.0;
    QTest::newRow("pskd_fz") << "spin_pskd_fz" << 1.0 << 1 << 0.0 << 65535.0;
    QTest::newRow("ptout_fc") << "spin_ptout_fc" << 1.0 << 1 << 100.0 << 65535.0;
    QTest::newRow("pskilmt") << "spin_pskilmt" << 0.1 << 2 << 10.0 << 4095.0;
    QTest::newRow("ptoutlmt") << "spin_ptoutlmt" << 0.1 << 2 << 20.0 << 4095.0;
}

void TestPidConfigPage::fields() {
    QFETCH(QString, name);
    QFETCH(double, step);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, max);
    QDoubleSpinBox *spin = pidSpin(page.get(), name);
    QVERIFY(spin);
    QCOMPARE(spin->singleStep(), step);
    QCOMPARE(spin->decimals(), decimals);
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->minimum(), 0.0);
    QCOMPARE(spin->maximum(), max);
    QCOMPARE(spin->minimumHeight(), 30);
    QCOMPARE(spin->maximumHeight(), 30);
    // Dropping the five characters of "spin_" leaves the suffix that field and label share, so
    // spin_ckp needs a label named lbl_ckp.
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("lbl_") + name.mid(5)));
}

void TestPidConfigPage::cardsAndRoles() {
    auto *grid = page->findChild<QGridLayout *>(QStringLiteral("pidGrid"));
    QVERIFY(grid);
    const QStringList cards{"current", "speed", "posSingle", "posTriple"};
    const QStringList tags{"tagCyan", "tagLive", "tagYellow", "tagOrange"};
    for (int i = 0; i < 4; ++i) {
        QWidget *card = pidCard(page.get(), cards[i]);
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("cardFrame"));
        // A card that is not in the grid has index -1, for which getItemPosition leaves these
        // values alone; the row then stays -1 and the comparison below fails.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(card), &row, &column, &rowSpan, &columnSpan);
        // Cards fill a two-column grid in list order: posSingle, at index 2, belongs in row 1,
        // column 0.
        QCOMPARE(row, i / 2);
        QCOMPARE(column, i % 2);
        QVERIFY(card->findChild<QLabel *>(tags[i]));
        QCOMPARE(buttonWithText(card, QStringLiteral("📤 写入"))->objectName(),
                 QStringLiteral("btnPrimary"));
        QCOMPARE(buttonWithText(card, QStringLiteral("↺ 复位"))->objectName(),
                 QStringLiteral("btnWarn"));
        QPushButton *save = buttonWithText(card, QStringLiteral("💾 保存"));
        QVERIFY(save);
        QCOMPARE(save->objectName(), QStringLiteral("btnGreen"));
        QCOMPARE(save->toolTip(), QStringLiteral("保存该环 PID 参数到 Flash（掉电不丢失）"));
    }
    QCOMPARE(buttonWithText(page.get(), QStringLiteral("📤 写入全部"))->objectName(),
             QStringLiteral("btnPrimary"));
    for (const char *name : {"cb_spidmode", "cb_pspidmode", "cb_ptpidmode"}) {
        auto *mode = page->findChild<QComboBox *>(QLatin1String(name));
        QVERIFY(mode);
        QCOMPARE(mode->count(), 2);
        QCOMPARE(mode->itemText(0), QStringLiteral("普通模式"));
        QCOMPARE(mode->itemText(1), QStringLiteral("零极点模式"));
        // The item's data, not its text, is the number a write sends as the mode.
        QCOMPARE(mode->itemData(1).toInt(), 1);
        QCOMPARE(mode->height(), 30);
    }
}

// Every button that requests without values, and what it emits.
void TestPidConfigPage::plainRequests() {
    // A spy records only what is emitted after it is made, so the spies have to exist before the
    // first click.
    QSignalSpy read(page.get(), &PIDConfigPage::readRequested);
    QSignalSpy write(page.get(), &PIDConfigPage::writeRequested);
    QSignalSpy save(page.get(), &PIDConfigPage::saveRequested);
    QSignalSpy readAll(page.get(), &PIDConfigPage::readAllRequested);
    QSignalSpy writeAll(page.get(), &PIDConfigPage::writeAllRequested);
    QSignalSpy speed(page.get(), &PIDConfigPage::requestReadVelocityAdvancedPID);
    QSignalSpy single(page.get(), &PIDConfigPage::requestReadPositionSingleAdvancedPID);
    QSignalSpy triple(page.get(), &PIDConfigPage::requestReadPositionTripleAdvancedPID);

    cardButton("current", "📥 读取")->click();
    cardButton("current", "📤 写入")->click();
    buttonWithText(page.get(), QStringLiteral("📥 读取全部"))->click();
    buttonWithText(page.get(), QStringLiteral("📤 写入全部"))->click();
    cardButton("speed", "📥 读取")->click();
    cardButton("posSingle", "📥 读取")->click();
    cardButton("posTriple", "📥 读取")->click();
    for (const char *card : {"current", "speed", "posSingle", "posTriple"})
        cardButton(card, "💾 保存")->click();

    // One emission each, although several buttons were clicked: the other three cards read through
    // signals of their own, and the read-all and write-all buttons do not also emit the
    // single-loop requests. The argument 0 stands for the current loop.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).at(0).toInt(), 0);
    QCOMPARE(write.size(), 1);
    QCOMPARE(write.at(0).at(0).toInt(), 0);
    QCOMPARE(readAll.size(), 1);
    QCOMPARE(writeAll.size(), 1);
    QCOMPARE(speed.size(), 1);
    QCOMPARE(single.size(), 1);
    QCOMPARE(triple.size(), 1);
    QCOMPARE(save.size(), 4);
    // The save buttons were clicked in the order current, speed, posSingle, posTriple, so the n-th
    // emission has to carry n. This numbering is not the codec's, where the triple loop is 1 and
    // the single one 2.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(save.at(i).at(0).toInt(), i);
}

void TestPidConfigPage::advancedWrites_data() {
    QTest::addColumn<QString>("card");
    // The prefix picks the card's fields by name: "ps" with the suffix "kp" gives spin_pskp, and
    // "ps" with "pidmode" gives cb_pspidmode.
    QTest::addColumn<QString>("prefix");
    QTest::newRow("speed") << "speed"
                           << "s";
    QTest::newRow("single") << "posSingle"
                            << "ps";
    QTest::newRow("triple") << "posTriple"
                            << "pt";
}

// Gains and filters as floats, limits to the nearest whole step within the 12
// bits they travel in (4095.9 is past the field's end), the mode as the item's value.
void TestPidConfigPage::advancedWrites() {
    QFETCH(QString, card);
    QFETCH(QString, prefix);
    // Goes through the spin box, so a value is rounded to the field's decimals and held within its
    // range before the page gathers it.
    const auto set = [&](const char *suffix, double value) {
        pidSpin(page.get(), QStringLiteral("spin_") + prefix + QLatin1String(suffix))
            ->setValue(value);
    };
    set("kp", 1.5);
    set("ki", 0.25);
    set("kd", 0.125);
    set("kd_fc", 300);
    set("kd_fp", 2);
    set("kd_fz", 3);
    set("out_fc", 250);
    set("kilmt", 10.75);
    set("outlmt", 4095.9);
    page->findChild<QComboBox *>(QStringLiteral("cb_") + prefix + QStringLiteral("pidmode"))
        ->setCurrentIndex(1);

    QSignalSpy speed(page.get(), &PIDConfigPage::requestSetVelocityAdvancedPID);
    QSignalSpy single(page.get(), &PIDConfigPage::requestSetPositionSingleAdvancedPID);
    QSignalSpy triple(page.get(), &PIDConfigPage::requestSetPositionTripleAdvancedPID);
    pidCardButton(page.get(), card, QStringLiteral("📤 写入"))->click();
    QSignalSpy &expected = card == "speed" ? speed : card == "posSingle" ? single : triple;
    // The sum over the three signals shows that a card does not also emit another card's request;
    // the next check shows that the one emission was its own.
    QCOMPARE(speed.size() + single.size() + triple.size(), 1);
    QCOMPARE(expected.size(), 1);
    // The values follow the order of the set() calls, with the mode last. 10.75 becomes 11 by
    // rounding, while 4095.9 was already stopped at 4095 by the field. The three gains are exact
    // in binary, so turning them from double to float loses nothing.
    const AdvancedPIDParams expectedParams{1.5f, 0.25f, 0.125f, 300, 2, 3, 250, 11, 4095, 1};
    QCOMPARE(expected.at(0).at(0).value<AdvancedPIDParams>(), expectedParams);
}

void TestPidConfigPage::fillCards() {
    PIDCardValues v;
    v.Kp = 1.0625;
    v.Ki = 0.25;
    // This is 1/1024, one step of the Kd word. The four-decimal field rounds it to 0.001, which is
    // still nearest to the same step, since 0.001 * 1024 = 1.024.
    v.Kd = 0.0009765625;
    v.Kd_fc = 120;
    v.Kd_fp = 1;
    v.Kd_fz = 2;
    v.Out_fc = 90;
    v.KiLmt = 4095;
    v.PidMode = 1;
    v.OutLmt = 30;
    page->setVelocityValues(v);
    page->setPositionSingleValues(v);
    QCOMPARE(pidSpin(page.get(), "spin_skp")->value(), 1.0625);
    QCOMPARE(pidSpin(page.get(), "spin_skp")->text(), QStringLiteral("1.0625"));
    // The same gain in a two-decimal field loses digits but not its wire step: 1.06 * 16 = 16.96,
    // which rounds to 17, and 17 / 16 is 1.0625 again.
    QCOMPARE(pidSpin(page.get(), "spin_pskp")->text(), QStringLiteral("1.06"));
    QCOMPARE(pidSpin(page.get(), "spin_skd")->value(), 0.001);
    QCOMPARE(pidSpin(page.get(), "spin_skilmt")->value(), 4095.0);
    QCOMPARE(pidSpin(page.get(), "spin_soutlmt")->value(), 30.0);
    QCOMPARE(page->findChild<QComboBox *>("cb_spidmode")->currentText(),
             QStringLiteral("零极点模式"));
    // The triple card is untouched.
    QCOMPARE(pidSpin(page.get(), "spin_ptkp")->value(), 100.0);
    QCOMPARE(page->findChild<QComboBox *>("cb_ptpidmode")->currentIndex(), 0);

    page->setCurrentPI(1.5, 0.125);
    QCOMPARE(page->currentPI(), std::make_pair(1.5, 0.125));
}

namespace {

// Frame n of a read reply carrying `raw` in every place: the 16-bit words
// as they are, the 12-bit limits as raw and its complement, the mode byte
// as raw's high byte.
QByteArray readReply(int frame, uint16_t raw) {
    // Two header bytes come first; the round-trip test skips them and compares from the third byte
    // on.
    QByteArray r = QByteArray::fromHex("02B8");
    if (frame < 3)
        return r + MotorCodec::be16(raw) + MotorCodec::be16(raw) + MotorCodec::be16(raw);
    // The limits share three bytes, with the middle one split between them. For raw 0x1234, ki is
    // 0x234 and out is 0xDCB, so the last frame holds 12 34 23 4D CB 12 after its header. The two
    // add up to 4095, an odd number, so they are never equal and swapped limits would show in the
    // comparison.
    const uint16_t ki = raw & 0xFFF;
    const uint16_t out = 0xFFF - ki;
    r += MotorCodec::be16(raw);
    r.append(char(ki >> 4));
    r.append(char((ki & 0xF) << 4 | out >> 8));
    r.append(char(out & 0xFF));
    r.append(char(raw >> 8));
    return r;
}

} // namespace

void TestPidConfigPage::everyReadValueWritesBackAsRead_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("prefix");
    // The codec's loop number, which does not follow the order of the cards: 0 for speed, 2 for
    // single, 1 for triple.
    QTest::addColumn<int>("loop");
    // With stride 7 the triple card takes 9363 samples, from 0 to 65534. As 7 is odd, the samples
    // still go through every value of the low byte.
    QTest::addColumn<int>("stride");
    // The speed and single cards hold every scale and number of decimals in
    // use; the triple card repeats the single one's, so a sample of it shows
    // that its own fields are wired the same way.
    QTest::newRow("speed") << "speed"
                           << "s" << 0 << 1;
    QTest::newRow("single") << "posSingle"
                            << "ps" << 2 << 1;
    QTest::newRow("triple") << "posTriple"
                            << "pt" << 1 << 7;
}

// Every value a read can carry, shown in its card and written back unedited,
// goes out as the bytes that came in; and since it does, two neighbouring
// wire steps never show the same text.
void TestPidConfigPage::everyReadValueWritesBackAsRead() {
    QFETCH(QString, card);
    QFETCH(QString, prefix);
    QFETCH(int, loop);
    QFETCH(int, stride);
    // The three setters have the same signature, so one member pointer picks the card and the loop
    // below serves all rows.
    const auto fill = card == "speed"       ? &PIDConfigPage::setVelocityValues
                      : card == "posSingle" ? &PIDConfigPage::setPositionSingleValues
                                            : &PIDConfigPage::setPositionTripleValues;
    // Filled by the lambda, which holds a reference to it. The connections last until cleanup()
    // destroys the page, so the page must not emit these requests once this function has returned.
    AdvancedPIDParams written;
    const auto capture = [&written](const AdvancedPIDParams &p) { written = p; };
    connect(page.get(), &PIDConfigPage::requestSetVelocityAdvancedPID, this, capture);
    connect(page.get(), &PIDConfigPage::requestSetPositionSingleAdvancedPID, this, capture);
    connect(page.get(), &PIDConfigPage::requestSetPositionTripleAdvancedPID, this, capture);
    QPushButton *write = pidCardButton(page.get(), card, QStringLiteral("📤 写入"));
    QList<QDoubleSpinBox *> spins;
    for (const char *suffix : {"kp", "ki", "kd", "kd_fc", "kd_fp", "kd_fz", "out_fc", "kilmt"})
        spins << pidSpin(page.get(), QStringLiteral("spin_") + prefix + QLatin1String(suffix));
    // Starts as empty strings, which differ from the text a field shows, so the first value passes
    // the neighbour check.
    QStringList before(spins.size());

    // The counter is an int on purpose: a uint16_t would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int raw = 0; raw <= 0xFFFF; raw += stride) {
        // The parameters are spread over three frames, so all three are decoded into this one
        // struct before the card is filled.
        AdvancedPIDParams read;
        for (int frame = 1; frame <= 3; ++frame)
            AdvancedPIDCodec::decodeReply(frame, readReply(frame, uint16_t(raw)), read);
        (page.get()->*fill)(PIDCardValues::of(read));
        // The signal is delivered directly within the click, so `written` already holds the card's
        // values on the next line. The mode byte runs through 0 to 255 here, so the trip also
        // depends on the page keeping modes it has no name for.
        write->click();
        for (int frame = 1; frame <= 3; ++frame) {
            const QByteArray sent = AdvancedPIDCodec::request(loop, frame, written, true);
            // Only the payload is compared, header aside. A mismatch means that a field's
            // decimals, its range or the rounding on either side lost a wire step.
            if (sent.mid(2) != readReply(frame, uint16_t(raw)).mid(2))
                QFAIL(qPrintable(
                    QStringLiteral("raw %1, frame %2: read %3, written %4")
                        .arg(raw)
                        .arg(frame)
                        .arg(readReply(frame, uint16_t(raw)).toHex(' '), sent.toHex(' '))));
        }
        // Compares with the value one stride earlier: the next wire step for the speed and single
        // cards, seven steps away for the triple one.
        for (int i = 0; i < spins.size(); ++i) {
            const QString shown = spins[i]->text();
            if (shown == before[i])
                QFAIL(qPrintable(QStringLiteral("raw %1 shows as %2 in %3 like its neighbour")
                                     .arg(raw)
                                     .arg(shown, spins[i]->objectName())));
            before[i] = shown;
        }
    }
}

// The current card's Kp and Ki over every 16-bit word, as the motor reports
// them and the main window writes them back (with Kd 0).
void TestPidConfigPage::currentCardWritesBackAsRead() {
    std::pair<QString, QString> before;
    for (int raw = 0; raw <= 0xFFFF; ++raw) {
        // Ki gets the complement of Kp's word. The two words are never equal, so swapped gains
        // cannot pass. The third word is 0 to match the Kd of 0 that is written back.
        const QByteArray reply = QByteArray::fromHex("02B0") + MotorCodec::be16(uint16_t(raw)) +
                                 MotorCodec::be16(uint16_t(0xFFFF - raw)) + MotorCodec::be16(0);
        const MotorCodec::PidGains gains = MotorCodec::currentPid(reply).value();
        page->setCurrentPI(gains.kp, gains.ki);
        const auto [kp, ki] = page->currentPI();
        const QByteArray sent = MotorCodec::pidPayload(float(kp), float(ki), 0.0f);
        if (sent != reply.mid(2))
            QFAIL(qPrintable(QStringLiteral("raw %1: read %2, written %3")
                                 .arg(raw)
                                 .arg(reply.mid(2).toHex(' '), sent.toHex(' '))));
        const std::pair<QString, QString> shown{pidSpin(page.get(), "spin_ckp")->text(),
                                                pidSpin(page.get(), "spin_cki")->text()};
        // Both texts have to change at each step: Kp goes up one word while Ki goes down one. The
        // empty pair before the loop lets the first value through.
        QVERIFY(shown.first != before.first && shown.second != before.second);
        before = shown;
    }
}

// A mode byte beyond the two named ones is shown as itself, not as an empty
// box, and an unedited write sends it back; a known mode read later, or a
// reset, leaves only the two named items.
void TestPidConfigPage::unknownPidModeShownAndKept() {
    // The combo box is fetched once and kept, so the checks below follow one widget as items are
    // added and removed.
    auto *mode = page->findChild<QComboBox *>(QStringLiteral("cb_pspidmode"));
    QSignalSpy written(page.get(), &PIDConfigPage::requestSetPositionSingleAdvancedPID);
    PIDCardValues v;
    v.PidMode = 7;
    page->setPositionSingleValues(v);
    QCOMPARE(mode->currentText(), QStringLiteral("未知模式 (7)"));
    QCOMPARE(mode->count(), 3);
    v.PidMode = 255;
    page->setPositionSingleValues(v);
    QCOMPARE(mode->currentText(), QStringLiteral("未知模式 (255)"));
    // Still three items: the second unknown mode takes the place of the first instead of adding a
    // fourth entry.
    QCOMPARE(mode->count(), 3);
    cardButton("posSingle", "📤 写入")->click();
    QCOMPARE(written.at(0).at(0).value<AdvancedPIDParams>().PidMode, uint8_t(255));

    // Chosen by the user, a named mode is what goes out.
    mode->setCurrentIndex(1);
    cardButton("posSingle", "📤 写入")->click();
    // The spy keeps earlier emissions, so the second click is found at index 1.
    QCOMPARE(written.at(1).at(0).value<AdvancedPIDParams>().PidMode, uint8_t(1));

    v.PidMode = 0;
    page->setPositionSingleValues(v);
    QCOMPARE(mode->count(), 2);
    QCOMPARE(mode->currentText(), QStringLiteral("普通模式"));
    // Brings the extra item back, so that the reset has one to remove.
    v.PidMode = 9;
    page->setPositionSingleValues(v);
    cardButton("posSingle", "↺ 复位")->click();
    QCOMPARE(mode->count(), 2);
    QCOMPARE(mode->currentIndex(), 0);
}

// KiLmt and OutLmt travel as 12 bits: typed past 4095 the fields stop there
// (5000 went out as 904); every other field stops at the end of its word.
void TestPidConfigPage::limitsStopAt12Bits() {
    QSignalSpy written(page.get(), &PIDConfigPage::requestSetPositionTripleAdvancedPID);
    QDoubleSpinBox *kiLmt = pidSpin(page.get(), "spin_ptkilmt");
    // The typed digits have to replace the default text, not be added to it. Key presses go
    // through the field's input check, which can refuse a digit, whereas setValue() below moves a
    // value into range.
    kiLmt->selectAll();
    QTest::keyClicks(kiLmt, QStringLiteral("5000")); // the last digit is refused
    QCOMPARE(kiLmt->value(), 500.0);
    // 70000 is past the end of each of these fields, so each one stops at its own maximum.
    for (const char *name : {"spin_ptkilmt", "spin_ptoutlmt", "spin_ptkp", "spin_ptkd"})
        pidSpin(page.get(), QLatin1String(name))->setValue(70000);
    cardButton("posTriple", "📤 写入")->click();
    const AdvancedPIDParams p = written.at(0).at(0).value<AdvancedPIDParams>();
    QCOMPARE(p.KiLmt, uint16_t(4095));
    QCOMPARE(p.OutLmt, uint16_t(4095));
    // Both 12-bit limits at 4095 fill their three shared bytes with ones.
    QCOMPARE(AdvancedPIDCodec::request(1, 3, p, true).mid(4, 3), QByteArray::fromHex("FFFFFF"));
    // Kp is the first word of frame 1 and Kd the third. The rounded maxima must still reach the
    // top word without passing it: 4095.94 * 16 = 65535.04 and 63.999 * 1024 = 65534.98 both round
    // to 65535.
    QCOMPARE(AdvancedPIDCodec::request(1, 1, p, true).mid(2, 2), QByteArray::fromHex("FFFF"));
    QCOMPARE(AdvancedPIDCodec::request(1, 1, p, true).mid(6, 2), QByteArray::fromHex("FFFF"));
}

void TestPidConfigPage::resetRestoresDefaults() {
    PIDCardValues v;
    v.Kp = 7;
    v.PidMode = 1;
    // The speed card and the current card are changed as well, so a reset that reached beyond its
    // own card would be noticed.
    page->setPositionTripleValues(v);
    page->setVelocityValues(v);
    page->setCurrentPI(3, 4);
    cardButton("posTriple", "↺ 复位")->click();
    QCOMPARE(pidSpin(page.get(), "spin_ptkp")->value(), 100.0);
    // Fields that were not set by name above are checked too, since the reset covers the whole
    // card.
    QCOMPARE(pidSpin(page.get(), "spin_ptkd_fc")->value(), 100.0);
    QCOMPARE(pidSpin(page.get(), "spin_ptoutlmt")->value(), 20.0);
    QCOMPARE(page->findChild<QComboBox *>("cb_ptpidmode")->currentIndex(), 0);
    // Only that card.
    QCOMPARE(pidSpin(page.get(), "spin_skp")->value(), 7.0);
    cardButton("current", "↺ 复位")->click();
    QCOMPARE(page->currentPI(), std::make_pair(0.25, 0.05));
}

void TestPidConfigPage::nodeInTopBar() {
    // The number is shown as two upper-case hex digits: 1 is padded to 01, and 31 reads 1F.
    auto *sub = page->findChild<QLabel *>(QStringLiteral("lblSub"));
    QCOMPARE(sub->text(), QStringLiteral("· 节点 0x01"));
    page->setNodeId(0x1F);
    QCOMPARE(sub->text(), QStringLiteral("· 节点 0x1F"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblTitle"))->text(),
             QStringLiteral("🎛️ PID 参数配置"));
}

// Creates the QApplication before the test object runs, which the widgets built in init() need.
QTEST_MAIN(TestPidConfigPage)
#include "tst_pidconfigpage.moc"
