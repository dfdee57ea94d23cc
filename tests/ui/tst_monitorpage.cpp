// The monitor page's frame-log card: line format, batching, trimming, clear
// and manual sending.
#include "framelogdescribe.h"
#include "monitorpage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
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

private:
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

QTEST_MAIN(TestMonitorPage)
#include "tst_monitorpage.moc"
