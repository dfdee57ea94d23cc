// The CAN log page: line format, batching, the retained-frame cap, the
// identifier filter and clearing.
#include "framelogdescribe.h"
#include "logpage.h"
#include "typedtext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QTime kTime(12, 34, 56, 789);

QByteArray counterBytes(int i) {
    return QByteArray::fromHex(QByteArray::number(i, 16).rightJustified(8, '0'));
}

} // namespace

class TestLogPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void lineShowsTimeOfAppend();
    void linesArriveInBatches();
    void hiddenPageKeepsItsLines();
    void keepsMostRecentFrames();
    void viewCapSpansFlushes();
    void parseFilter_data();
    void parseFilter();
    void filterRerendersKeptFrames();
    void invalidFilterIsRedAndFiltersNothing();
    void clearStartsFreshList();

private:
    QStringList lines() const;
    void append(uint canId, const QByteArray &data = QByteArray());
    void waitForLines(int count);

    std::unique_ptr<LogPage> page;
    FrameLogView *view = nullptr;
    QLineEdit *filter = nullptr;
};

void TestLogPage::init() {
    page = std::make_unique<LogPage>();
    view = page->findChild<FrameLogView *>(QStringLiteral("logEdit"));
    filter = page->findChild<QLineEdit *>(QStringLiteral("filterEdit"));
    QVERIFY(view && filter);
    page->show();
}

void TestLogPage::cleanup() {
    page.reset();
}

QStringList TestLogPage::lines() const {
    return viewLines(*view);
}

void TestLogPage::append(uint canId, const QByteArray &data) {
    page->appendFrame(QStringLiteral("RX"), canId, data, QString());
}

void TestLogPage::waitForLines(int count) {
    QTRY_COMPARE(lines().size(), count);
}

void TestLogPage::lineFormat_data() {
    QTest::addColumn<bool>("rx");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");

    QTest::newRow("received 0x181")
        << true << 0x181u << QByteArray::fromHex("01020AFF") << QString()
        << "12:34:56.789@#484f58| |↓@#06b6d4| |0X181@#a855f7| |01 02 0A FF@#8b949e";
    QTest::newRow("short id, no data, sent")
        << false << 0x7u << QByteArray() << QString()
        << "12:34:56.789@#484f58| |↑@#eab308| |0X007@#a855f7| |@#8b949e";
    QTest::newRow("note with placeholders and markup shown as typed")
        << true << 0x7FFu << QByteArray::fromHex("00") << QStringLiteral("%1 %2 <b>")
        << "12:34:56.789@#484f58| |↓@#06b6d4| |0X7FF@#a855f7| |00@#8b949e|%1 %2 <b>@#06b6d4:12px";
}

void TestLogPage::lineFormat() {
    QFETCH(bool, rx);
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    QCOMPARE(describeNewLine(QStringLiteral("HH:mm:ss.zzz"), true, {kTime, rx, canId, data, note}),
             expected);
}

// Through the page: the direction word decides colour and arrow exactly, and
// the time is taken when the frame arrives, not when the batch is drawn.
void TestLogPage::lineShowsTimeOfAppend() {
    const QTime before = QTime::currentTime();
    page->appendFrame(QStringLiteral("RX"), 0x181, QByteArray::fromHex("01020AFF"), QString());
    page->appendFrame(QStringLiteral("rx"), 0x7, QByteArray(), QString());
    QTest::qSleep(300); // no events: the batch cannot be drawn yet
    waitForLines(2);

    const QStringList shown = lines();
    const QTime stamped = QTime::fromString(shown.at(0).left(12), QStringLiteral("HH:mm:ss.zzz"));
    QVERIFY2(stamped.isValid(), qPrintable(shown.at(0)));
    QVERIFY2(before.msecsTo(stamped) < 250, qPrintable(shown.at(0)));
    QCOMPARE(shown.at(0).mid(12), QStringLiteral(" ↓ 0X181 01 02 0A FF"));
    QCOMPARE(shown.at(1).mid(12), QStringLiteral(" ↑ 0X007 "));
    QCOMPARE(view->segments(1).at(2).colour, QColor(QStringLiteral("#eab308")));
    QCOMPARE(view->paragraphCount(), 2); // one paragraph per frame
}

void TestLogPage::linesArriveInBatches() {
    for (int i = 0; i < 3; ++i)
        append(0x181);
    QVERIFY(lines().isEmpty());
    waitForLines(3);
    append(0x182);
    QCOMPARE(lines().size(), 3);
    waitForLines(4);
}

void TestLogPage::hiddenPageKeepsItsLines() {
    page->hide();
    for (uint id : {0x181u, 0x182u, 0x183u})
        append(id);
    waitForLines(3);
    page->show();
    QCOMPARE(lines().size(), 3);
    QVERIFY(lines().last().contains(QStringLiteral("0X183")));
}

void TestLogPage::keepsMostRecentFrames() {
    const int total = LogPage::kMaxFrames * 2 + 7;
    for (int i = 0; i < total; ++i)
        append(0x181, counterBytes(i));
    waitForLines(LogPage::kMaxFrames);
    const QStringList shown = lines();
    QVERIFY(shown.first().endsWith(QStringLiteral("00 00 27 17"))); // frame 10007
    QVERIFY(shown.last().endsWith(QStringLiteral("00 00 4E 26")));  // frame 20006
}

// Frames drawn in earlier batches are dropped from the top of the view.
void TestLogPage::viewCapSpansFlushes() {
    for (int i = 0; i < LogPage::kMaxFrames - 5; ++i)
        append(0x181, counterBytes(i));
    waitForLines(LogPage::kMaxFrames - 5);
    for (int i = LogPage::kMaxFrames - 5; i < LogPage::kMaxFrames + 20; ++i)
        append(0x181, counterBytes(i));
    QTRY_VERIFY(lines().last().endsWith(QStringLiteral("00 00 27 23"))); // frame 10019
    const QStringList shown = lines();
    QCOMPARE(shown.size(), LogPage::kMaxFrames);
    QVERIFY(shown.first().endsWith(QStringLiteral("00 00 00 14"))); // frame 20
}

void TestLogPage::parseFilter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<uint>>("ids");
    QTest::newRow("empty") << "" << true << QList<uint>{};
    QTest::newRow("blank") << "   " << true << QList<uint>{};
    QTest::newRow("one") << "181" << true << QList<uint>{0x181};
    QTest::newRow("comma and space") << "181, 781" << true << QList<uint>{0x181, 0x781};
    QTest::newRow("prefixes, case")
        << "0x181 0X7ff,abc" << true << QList<uint>{0x181, 0x7FF, 0xABC};
    QTest::newRow("repeated separators") << ",181,, 781 ," << true << QList<uint>{0x181, 0x781};
    QTest::newRow("full-width comma") << "181，781" << true << QList<uint>{0x181, 0x781};
    QTest::newRow("not hex") << "18g" << false << QList<uint>{};
    QTest::newRow("prefix only") << "0x" << false << QList<uint>{};
    QTest::newRow("other separator") << "181;781" << false << QList<uint>{};
    QTest::newRow("too long") << "123456789" << false << QList<uint>{};
    QTest::newRow("one bad piece") << "181, zz" << false << QList<uint>{};
}

void TestLogPage::parseFilter() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QList<uint>, ids);
    QSet<uint> parsed{0x999}; // left alone when the text is invalid
    QCOMPARE(TypedText::idFilter(text, parsed), valid);
    if (valid)
        QCOMPARE(parsed, QSet<uint>(ids.begin(), ids.end()));
    else
        QCOMPARE(parsed, QSet<uint>{0x999});
}

void TestLogPage::filterRerendersKeptFrames() {
    for (uint id : {0x181u, 0x281u, 0x781u, 0x181u})
        append(id);
    waitForLines(4);

    filter->setText(QStringLiteral("181, 781"));
    QCOMPARE(lines().size(), 3); // drawn at once from the kept frames
    for (const QString &line : lines())
        QVERIFY2(!line.contains(QStringLiteral("0X281")), qPrintable(line));

    append(0x281);
    append(0x781);
    waitForLines(4);
    QVERIFY(lines().last().contains(QStringLiteral("0X781")));

    filter->clear();
    QCOMPARE(lines().size(), 6);
}

void TestLogPage::invalidFilterIsRedAndFiltersNothing() {
    append(0x181);
    append(0x281);
    waitForLines(2);
    filter->setText(QStringLiteral("181"));
    QCOMPARE(lines().size(), 1);
    QVERIFY(!filter->styleSheet().contains(QStringLiteral("#f85149")));

    filter->setText(QStringLiteral("181 zz"));
    QVERIFY(filter->styleSheet().contains(QStringLiteral("#f85149")));
    QCOMPARE(lines().size(), 2);

    filter->setText(QStringLiteral("281"));
    QVERIFY(filter->styleSheet().isEmpty());
    QCOMPARE(lines().size(), 1);
    QVERIFY(lines().first().contains(QStringLiteral("0X281")));
}

void TestLogPage::clearStartsFreshList() {
    append(0x181);
    waitForLines(1);
    append(0x182); // still waiting for its batch
    page->findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
    QVERIFY(view->toPlainText().isEmpty());

    append(0x183);
    waitForLines(1);
    QVERIFY(lines().first().contains(QStringLiteral("0X183")));
    filter->setText(QStringLiteral("181 182 183")); // cleared frames stay gone
    QCOMPARE(lines().size(), 1);
}

QTEST_MAIN(TestLogPage)
#include "tst_logpage.moc"
