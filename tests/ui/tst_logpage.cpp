// The CAN log page: the trace table's columns and decoding, batching, the
// cap, pause, the include and exclude filters, the per-identifier view,
// clearing and a file shown in place of the live frames.
#include "idsummarymodel.h"
#include "logpage.h"
#include "typedtext.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

// Drives a LogPage through its child widgets, found by object name, and reads the results back
// from the models behind the trace table and the per-identifier table. Frames go in through
// appendRow() and reach the models later, in batches, so the tests wait with the QTRY macros after
// appending. Filter edits, resuming and clearing act within the call and are checked at once. Each
// test function and data row gets a fresh page, so no frames carry over. The metatype lets a
// TraceRow pass through the data tables and QFETCH.
Q_DECLARE_METATYPE(TraceRow)

namespace {

// Microseconds since the Unix epoch. It is a whole second, so an offset added to it shows directly
// in the last digits of the time cell: +1234 ends in 234.
constexpr qint64 kStartUs = 1702000000000000; // some day, 01:46:40 UTC

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Four big-endian bytes that number a frame, so that the data cell tells which frame a row holds:
// 1234 is 4d2 in hex, padded to 000004d2, and gives 00 00 04 D2.
QByteArray counterBytes(int i) {
    return QByteArray::fromHex(QByteArray::number(i, 16).rightJustified(8, '0'));
}

// By default a received standard data frame at kStartUs. Frames made without a time all carry the
// same one, so a test of spacing or period has to pass its own.
TraceRow row(uint canId, const QByteArray &data, qint64 timeUs = kStartUs, bool rx = true,
             bool extended = false, TraceRow::Kind kind = TraceRow::Kind::Data) {
    return {timeUs, canId, rx, extended, kind, data, {}};
}

} // namespace

class TestLogPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void columnsShowEachFrame_data();
    void columnsShowEachFrame();
    void deltaIsTheSpacingOfShownRows();
    void rowsArriveInOneInsertionPerBatch();
    void keepsTheMostRecentFrames();
    void pauseHoldsBothViewsWhileFramesAreKept();
    void parseFilter_data();
    void parseFilter();
    void includeAndExcludeFilters();
    void invalidFilterIsRedAndFiltersNothing();
    void summaryCountsPeriodAndLastDataInPlace();
    void clearStartsFreshLists();
    void fileFramesAreShownInPlaceOfLiveOnes();

private:
    QString cell(int rowIndex, int column) const;
    QString summaryCell(int rowIndex, int column) const;
    int rows() const { return trace->model()->rowCount(); }
    void append(uint canId, const QByteArray &data = QByteArray()) {
        page->appendRow(row(canId, data));
    }
    QPushButton *button(const char *name) const {
        return page->findChild<QPushButton *>(QLatin1String(name));
    }

    // Owns the widgets that the plain pointers below refer to; those are valid only from init()
    // until cleanup() resets the page.
    std::unique_ptr<LogPage> page;
    QTableView *trace = nullptr;
    QTableView *summary = nullptr;
    QLineEdit *filter = nullptr;
};

// Runs before each test function and data row. A child that cannot be found fails here, before a
// test uses the null pointer. The page has to be shown because isVisible() on a child is true only
// when its ancestors are visible too.
void TestLogPage::init() {
    page = std::make_unique<LogPage>();
    trace = page->findChild<QTableView *>(QStringLiteral("traceTable"));
    summary = page->findChild<QTableView *>(QStringLiteral("idTable"));
    filter = page->findChild<QLineEdit *>(QStringLiteral("filterEdit"));
    QVERIFY(trace && summary && filter);
    page->show();
}

void TestLogPage::cleanup() {
    page.reset();
}

QString TestLogPage::cell(int rowIndex, int column) const {
    return trace->model()->index(rowIndex, column).data().toString();
}

QString TestLogPage::summaryCell(int rowIndex, int column) const {
    return summary->model()->index(rowIndex, column).data().toString();
}

void TestLogPage::columnsShowEachFrame_data() {
    QTest::addColumn<TraceRow>("frame");
    QTest::addColumn<QStringList>("cells"); // 方向 ID 类型 DLC 数据 含义
    QTest::newRow("kt reply")
        << row(0x781, hex("025C00000190"))
        << QStringList{"↓ RX", "0X781", "标准", "6", "02 5C 00 00 01 90", "读取 kt 值 → 0.0004"};
    QTest::newRow("request written")
        << row(0x381, hex("015C000000000000"), kStartUs, false)
        << QStringList{"↑ TX", "0X381", "标准", "8", "01 5C 00 00 00 00 00 00", "读取 kt 值"};
    // The same identifier value and bytes as the first row; only the extended flag differs. The
    // meaning must then stay empty, and the identifier is padded to eight digits instead of three.
    QTest::newRow("29-bit on a reply id is no reply")
        << row(0x781, hex("025C00000190"), kStartUs, true, true)
        << QStringList{"↓ RX", "0X00000781", "扩展", "6", "02 5C 00 00 01 90", ""};
    QTest::newRow("remote") << row(0x181, QByteArray(), kStartUs, true, false,
                                   TraceRow::Kind::Remote)
                            << QStringList{"↓ RX", "0X181", "远程", "0", "", ""};
    // The identifier cell is expected empty, not 0X000, although the row carries canId 0.
    QTest::newRow("adapter status")
        << row(0, hex("00000004"), kStartUs, true, false, TraceRow::Kind::Status)
        << QStringList{"↓ RX", "", "状态", "4", "00 00 00 04", ""};
}

void TestLogPage::columnsShowEachFrame() {
    QFETCH(TraceRow, frame);
    QFETCH(QStringList, cells);
    page->appendRow(frame);
    QTRY_COMPARE(rows(), 1);
    QCOMPARE(trace->model()->columnCount(), 8);
    QStringList titles;
    for (int c = 0; c < 8; ++c)
        titles << trace->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"时间", "Δt", "方向", "ID", "类型", "DLC", "数据", "含义"}));
    // Local time of day to the microsecond.
    const QTime local = QDateTime::fromMSecsSinceEpoch(kStartUs / 1000).time();
    // QTime ends at milliseconds, so the three microsecond digits are added by hand; they are 000
    // because kStartUs is a whole millisecond.
    QCOMPARE(cell(0, TraceModel::Time), local.toString(QStringLiteral("HH:mm:ss.zzz")) + "000");
    // The first row has none before it to measure from.
    QCOMPARE(cell(0, TraceModel::Delta), QString());
    QStringList shown;
    for (int c = TraceModel::Direction; c <= TraceModel::Meaning; ++c)
        shown << cell(0, c);
    QCOMPARE(shown, cells);
}

// The spacing is taken between neighbours on show, not between neighbours received. With every row
// shown, the second is 400 µs after the first, 0.400 ms. Once the filter hides 0x281, the last row
// is measured from the first, 1.234 ms; from the hidden row it would be 0.834 ms.
void TestLogPage::deltaIsTheSpacingOfShownRows() {
    page->appendRow(row(0x181, hex("00"), kStartUs));
    page->appendRow(row(0x281, hex("00"), kStartUs + 400));
    page->appendRow(row(0x181, hex("00"), kStartUs + 1234));
    QTRY_COMPARE(rows(), 3);
    QCOMPARE(cell(1, TraceModel::Delta), QStringLiteral("0.400 ms"));
    QCOMPARE(cell(2, TraceModel::Time).right(3), QStringLiteral("234"));
    filter->setText(QStringLiteral("181"));
    QCOMPARE(rows(), 2);
    QCOMPARE(cell(1, TraceModel::Delta), QStringLiteral("1.234 ms"));
}

void TestLogPage::rowsArriveInOneInsertionPerBatch() {
    QSignalSpy inserted(trace->model(), &QAbstractItemModel::rowsInserted);
    // The loop does not return to the event loop, so all 500 frames are still waiting when the row
    // count is checked for 0. They must then arrive as one rowsInserted, not as 500.
    for (int i = 0; i < 500; ++i)
        append(0x181, counterBytes(i));
    QCOMPARE(rows(), 0);
    QTRY_COMPARE(rows(), 500);
    QCOMPARE(inserted.size(), 1);
    // The view follows the newest row.
    QTRY_VERIFY(trace->verticalScrollBar()->value() == trace->verticalScrollBar()->maximum());
}

// Fills the table to five short of the cap, then adds 1239 frames in one go, so that a batch
// arriving there has to cross the cap. The oldest 1234 frames must go, which leaves frame 1234 as
// the first in both the table and the kept list.
void TestLogPage::keepsTheMostRecentFrames() {
    const int total = LogPage::kMaxFrames + 1234;
    for (int i = 0; i < LogPage::kMaxFrames - 5; ++i)
        append(0x181, counterBytes(i));
    QTRY_COMPARE(rows(), LogPage::kMaxFrames - 5);
    for (int i = LogPage::kMaxFrames - 5; i < total; ++i)
        append(0x181, counterBytes(i));
    // Waits for the newest frame's data because the row count stops changing at the cap and could
    // not show that the last frames have arrived.
    QTRY_COMPARE(cell(rows() - 1, TraceModel::Data),
                 QString(counterBytes(total - 1).toHex(' ')).toUpper());
    QCOMPARE(rows(), LogPage::kMaxFrames);
    QCOMPARE(cell(0, TraceModel::Data), QString(counterBytes(1234).toHex(' ')).toUpper());
    QCOMPARE(page->keptFrames().size(), LogPage::kMaxFrames);
    QCOMPARE(page->keptFrames().first().data, counterBytes(1234));
}

void TestLogPage::pauseHoldsBothViewsWhileFramesAreKept() {
    append(0x181, hex("01"));
    QTRY_COMPARE(rows(), 1);
    QTRY_COMPARE(summary->model()->rowCount(), 1);
    QPushButton *pause = button("btnPause");
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("▶ 继续"));
    // Three more frames of the known identifier and one of a new one: the note counts four, while
    // both tables stay at one row and the identifier's count at 1.
    for (int i = 0; i < 3; ++i)
        append(0x181, hex("02"));
    append(0x282, hex("03"));
    auto *note = page->findChild<QLabel *>(QStringLiteral("lblPaused"));
    QTRY_COMPARE(note->text(), QStringLiteral("已暂停 · 新到 4 帧"));
    QVERIFY(note->isVisible());
    QCOMPARE(rows(), 1);
    QCOMPARE(summary->model()->rowCount(), 1);
    QCOMPARE(summaryCell(0, IdSummaryModel::Count), QStringLiteral("1"));
    QCOMPARE(page->keptFrames().size(), 5); // kept, as the recorder records them

    // Resuming brings in the held frames within the click, so no waiting is needed: 1 + 4 rows,
    // two identifiers, and a count of 1 + 3 = 4 for 0x181.
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("⏸ 暂停"));
    QVERIFY(!note->isVisible());
    QCOMPARE(rows(), 5);
    QCOMPARE(cell(4, TraceModel::Id), QStringLiteral("0X282"));
    QCOMPARE(summary->model()->rowCount(), 2);
    QCOMPARE(summaryCell(0, IdSummaryModel::Count), QStringLiteral("4"));
}

// For the invalid texts the exclude and ids columns are only placeholders, as parseFilter()
// returns before it compares them. A mark without identifiers is valid and excludes nothing. The
// text that is too long has nine hex digits, one more than a 32-bit value can hold.
void TestLogPage::parseFilter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<QList<uint>>("ids");
    QTest::newRow("empty") << "" << true << false << QList<uint>{};
    QTest::newRow("blank") << "   " << true << false << QList<uint>{};
    QTest::newRow("one") << "181" << true << false << QList<uint>{0x181};
    QTest::newRow("comma and space") << "181, 781" << true << false << QList<uint>{0x181, 0x781};
    QTest::newRow("prefixes, case")
        << "0x181 0X7ff,abc" << true << false << QList<uint>{0x181, 0x7FF, 0xABC};
    QTest::newRow("full-width comma") << "181，781" << true << false << QList<uint>{0x181, 0x781};
    QTest::newRow("exclude") << "!181,182" << true << true << QList<uint>{0x181, 0x182};
    QTest::newRow("exclude, blanks, full-width")
        << " ！ 181 " << true << true << QList<uint>{0x181};
    QTest::newRow("exclusion mark only") << "!" << true << true << QList<uint>{};
    QTest::newRow("mark inside") << "181,!182" << false << false << QList<uint>{};
    QTest::newRow("two marks") << "!!181" << false << false << QList<uint>{};
    QTest::newRow("not hex") << "18g" << false << false << QList<uint>{};
    QTest::newRow("too long") << "123456789" << false << false << QList<uint>{};
}

void TestLogPage::parseFilter() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, exclude);
    QFETCH(QList<uint>, ids);
    // No valid row expects 0x999, so an identifier left over from this preset would fail the
    // comparison as well.
    TypedText::IdFilter parsed{{0x999}, true}; // left alone when the text is invalid
    QCOMPARE(TypedText::idFilter(text, parsed), valid);
    if (!valid) {
        QCOMPARE(parsed, (TypedText::IdFilter{{0x999}, true}));
        return;
    }
    QCOMPARE(parsed.exclude, exclude);
    // Compared as sets: the order in which the identifiers were typed does not count.
    QCOMPARE(parsed.ids, QSet<uint>(ids.begin(), ids.end()));
}

void TestLogPage::includeAndExcludeFilters() {
    // Five frames but four identifiers, as 0x181 comes twice; the trace table therefore has one
    // row more than the summary.
    for (uint id : {0x181u, 0x182u, 0x281u, 0x181u, 0x781u})
        append(id);
    QTRY_COMPARE(rows(), 5);
    QTRY_COMPARE(summary->model()->rowCount(), 4);
    const auto shownIds = [this] {
        QStringList ids;
        for (int r = 0; r < rows(); ++r)
            ids << cell(r, TraceModel::Id);
        return ids;
    };
    filter->setText(QStringLiteral("181,182"));
    QCOMPARE(shownIds(), (QStringList{"0X181", "0X182", "0X181"}));
    QCOMPARE(summary->model()->rowCount(), 2);
    // The leading mark applies to the whole list, so both 0x181 and 0x182 disappear, from the
    // trace table and from the summary.
    filter->setText(QStringLiteral("!181,182"));
    QCOMPARE(shownIds(), (QStringList{"0X281", "0X781"}));
    QCOMPARE(summary->model()->rowCount(), 2);
    QCOMPARE(summaryCell(0, IdSummaryModel::Id), QStringLiteral("0X281"));

    // New frames pass the same test.
    append(0x181);
    append(0x382);
    QTRY_COMPARE(rows(), 3);
    QCOMPARE(cell(2, TraceModel::Id), QStringLiteral("0X382"));
    QTRY_COMPARE(summary->model()->rowCount(), 3);
    // Without a filter all 5 + 2 frames are back, including the 0x181 that arrived while it was
    // excluded: a filter hides frames but does not drop them.
    filter->clear();
    QCOMPARE(rows(), 7);
}

void TestLogPage::invalidFilterIsRedAndFiltersNothing() {
    append(0x181);
    append(0x281);
    QTRY_COMPARE(rows(), 2);
    filter->setText(QStringLiteral("!181"));
    QCOMPARE(rows(), 1);
    QVERIFY(!filter->styleSheet().contains(QStringLiteral("#f85149")));
    // An invalid text does not leave the previous filter in force. With !181 one row was shown;
    // now both are, next to the red mark and a tool tip.
    filter->setText(QStringLiteral("!181 zz"));
    QVERIFY(filter->styleSheet().contains(QStringLiteral("#f85149")));
    QVERIFY(!filter->toolTip().isEmpty());
    QCOMPARE(rows(), 2);
    filter->setText(QStringLiteral("181"));
    QVERIFY(filter->styleSheet().isEmpty());
    QCOMPARE(cell(0, TraceModel::Id), QStringLiteral("0X181"));
}

// Frames 10 ms apart; the row of an identifier stays where it is while its
// count, period and last data change, and a new identifier takes its place
// in the order.
void TestLogPage::summaryCountsPeriodAndLastDataInPlace() {
    button("btnIdSummary")->click();
    QCOMPARE(page->findChild<QStackedWidget *>(QStringLiteral("viewStack"))->currentWidget(),
             summary);
    // Five frames at 0, 10, 20, 30 and 40 ms. The two other identifiers are appended after them
    // and in descending order, so the order expected below can only come from sorting by
    // identifier.
    for (int i = 0; i < 5; ++i)
        page->appendRow(row(0x181, counterBytes(i), kStartUs + i * 10000));
    page->appendRow(row(0x781, hex("025C00000190"), kStartUs + 3000));
    page->appendRow(row(0x381, hex("015C000000000000"), kStartUs + 2000, false));
    QTRY_COMPARE(summary->model()->rowCount(), 3);
    const auto column = [this](int c) {
        QStringList cells;
        for (int r = 0; r < summary->model()->rowCount(); ++r)
            cells << summaryCell(r, c);
        return cells;
    };
    QCOMPARE(column(IdSummaryModel::Id), (QStringList{"0X181", "0X381", "0X781"}));
    QCOMPARE(column(IdSummaryModel::Direction), (QStringList{"↓ RX", "↑ TX", "↓ RX"}));
    QCOMPARE(column(IdSummaryModel::Count), (QStringList{"5", "1", "1"}));
    // From the first to the last frame of 0x181 there are 40 ms in four gaps, 10.0 ms. A single
    // frame has no gap, so its cell stays empty.
    QCOMPARE(column(IdSummaryModel::Period), (QStringList{"10.0 ms", "", ""}));
    QCOMPARE(summaryCell(0, IdSummaryModel::Data), QStringLiteral("00 00 00 04"));
    QCOMPARE(summaryCell(2, IdSummaryModel::Meaning), QStringLiteral("读取 kt 值 → 0.0004"));

    // The spies start after the first batch and see only the next one. The new identifier must
    // come as one inserted row and the known one as changed data; a model reset would make a view
    // lose its selection.
    QSignalSpy changed(summary->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(summary->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(summary->model(), &QAbstractItemModel::modelReset);
    page->appendRow(row(0x181, hex("AA"), kStartUs + 60000)); // a longer gap: period 12 ms
    page->appendRow(row(0x281, hex("BB"), kStartUs + 60000));
    QTRY_COMPARE(summary->model()->rowCount(), 4);
    QCOMPARE(column(IdSummaryModel::Id), (QStringList{"0X181", "0X281", "0X381", "0X781"}));
    QCOMPARE(summaryCell(0, IdSummaryModel::Count), QStringLiteral("6"));
    // Six frames now span 60 ms in five gaps, 12.0 ms; the last gap alone would read 20.0 ms.
    QCOMPARE(summaryCell(0, IdSummaryModel::Period), QStringLiteral("12.0 ms"));
    QCOMPARE(summaryCell(0, IdSummaryModel::Data), QStringLiteral("AA"));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(reset.size(), 0);
    QVERIFY(!changed.isEmpty());
}

void TestLogPage::clearStartsFreshLists() {
    append(0x181);
    QTRY_COMPARE(rows(), 1);
    append(0x182); // still waiting for its batch
    // Clearing has to drop the waiting frame too. Otherwise 0x182 would turn up with the next
    // batch and take the first row, where 0x183 is expected.
    button("btnClear")->click();
    QCOMPARE(rows(), 0);
    QCOMPARE(summary->model()->rowCount(), 0);
    QVERIFY(page->keptFrames().isEmpty());

    append(0x183);
    QTRY_COMPARE(rows(), 1);
    QCOMPARE(cell(0, TraceModel::Id), QStringLiteral("0X183"));
    QTRY_COMPARE(summary->model()->rowCount(), 1);
    QCOMPARE(summaryCell(0, IdSummaryModel::Count), QStringLiteral("1"));
}

void TestLogPage::fileFramesAreShownInPlaceOfLiveOnes() {
    // One live frame is on show before the file is, so the counts below also prove that it gives
    // way to the five frames of the file.
    append(0x181);
    QTRY_COMPARE(rows(), 1);
    QList<TraceRow> file;
    for (int i = 0; i < 4; ++i)
        file << row(0x381, hex("0148000000000000"), kStartUs + i * 1000, false);
    file << row(0x781, hex("0248"), kStartUs + 5000);
    page->showFileFrames(QStringLiteral("/tmp/field.log"), file, 5);
    QCOMPARE(rows(), 5);
    QCOMPARE(cell(4, TraceModel::Meaning), QStringLiteral("使能电机 → 成功"));
    QCOMPARE(summary->model()->rowCount(), 2);
    QCOMPARE(summaryCell(0, IdSummaryModel::Count), QStringLiteral("4"));
    QCOMPARE(summaryCell(0, IdSummaryModel::Period), QStringLiteral("1.0 ms"));

    append(0x182); // live frames are kept apart
    // Nothing is supposed to change, so there is no condition to wait for; two flush intervals
    // give the live frame time to show up if it wrongly could.
    QTest::qWait(2 * LogPage::kFlushIntervalMs);
    QCOMPARE(rows(), 5);
    button("btnBackToLive")->click();
    // Both live frames are there: the one from before the file was shown and the one that came in
    // meanwhile.
    QCOMPARE(rows(), 2);
    QCOMPARE(cell(1, TraceModel::Id), QStringLiteral("0X182"));
    QCOMPARE(summary->model()->rowCount(), 2);
}

QTEST_MAIN(TestLogPage)
#include "tst_logpage.moc"
