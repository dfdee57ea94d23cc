// The transmit list as a user meets it: identifier and bytes checked as
// they are typed (red, the tooltip saying why, no request), the DLC that
// follows the bytes, the row's button and its editors while it runs.
#include "transmitlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace {

// Looks through nested children as well, so it reaches editors placed inside table cells. With no
// match, or more than one, it returns null, and callers that check the pointer then fail instead
// of driving an arbitrary widget.
template <typename T> T *only(QWidget &in, const char *name) {
    const QList<T *> found = in.findChildren<T *>(QLatin1String(name));
    return found.size() == 1 ? found.first() : nullptr;
}

// Both signs are required: the red colour in the style sheet and a non-empty tooltip. A red field
// that gives no reason does not count as marked.
bool isMarked(const QLineEdit *edit) {
    return edit->styleSheet().contains(QStringLiteral("#f85149")) && !edit->toolTip().isEmpty();
}

} // namespace

// Each test builds its own TransmitList, drives it through the real widgets, found by object name,
// and watches its signals with QSignalSpy. No state passes from one test to the next.
class TestTransmitList : public QObject {
    Q_OBJECT

private slots:
    void typedTextIsCheckedAsTyped_data();
    void typedTextIsCheckedAsTyped();
    void runningRowShowsStopAndLocksItsEditors();
    void rowsAddAndRemoveByTheCurrentRow();
};

// The error columns hold just a fragment of the expected tooltip. An empty fragment says that the
// field is accepted, and contains() is true for an empty string, so one comparison serves both
// cases.
void TestTransmitList::typedTextIsCheckedAsTyped_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("idError"); // a part of the tooltip; empty: accepted
    QTest::addColumn<QString>("dataError");
    QTest::addColumn<QString>("dlc");

    QTest::newRow("standard") << "601" << false << "01 48 00"
                              << ""
                              << ""
                              << "3";
    QTest::newRow("0x prefix, spaces around, eight bytes")
        << " 0x7FF " << false << "1 2 3 4 5 6 7 8"
        << ""
        << ""
        << "8";
    QTest::newRow("no bytes is a frame of length 0") << "100" << false << "  "
                                                     << ""
                                                     << ""
                                                     << "0";
    // 0x800 is 2048, one more than the 11-bit limit 0x7FF (2047). The next row gives the same text
    // with the extended flag and is accepted.
    QTest::newRow("a standard identifier past 11 bits") << "800" << false << "01"
                                                        << "0x7FF"
                                                        << ""
                                                        << "1";
    QTest::newRow("the same as extended") << "800" << true << "01"
                                          << ""
                                          << ""
                                          << "1";
    QTest::newRow("extended at its limit") << "1FFFFFFF" << true << ""
                                           << ""
                                           << ""
                                           << "0";
    QTest::newRow("extended past 29 bits") << "20000000" << true << ""
                                           << "0x1FFFFFFF"
                                           << ""
                                           << "0";
    // The DLC column depends on the bytes alone: with the identifier missing, "01" still shows a
    // length of 1.
    QTest::newRow("no identifier") << "" << false << "01"
                                   << "没有输入 ID"
                                   << ""
                                   << "1";
    QTest::newRow("not hexadecimal") << "60G" << false << "01"
                                     << "“60G”"
                                     << ""
                                     << "1";
    QTest::newRow("two identifiers") << "601 602" << false << "01"
                                     << "不是十六进制"
                                     << ""
                                     << "1";
    // Nine bytes are one too many, and the DLC cell then shows a dash instead of a number. The two
    // rows after this one expect the same for bytes that cannot be parsed.
    QTest::newRow("nine bytes") << "601" << false << "1 2 3 4 5 6 7 8 9"
                                << ""
                                << "最多 8 个字节"
                                << "—";
    QTest::newRow("a byte of three digits") << "601" << false << "123"
                                            << ""
                                            << "“123”"
                                            << "—";
    QTest::newRow("two spaces") << "601" << false << "01  02"
                                << ""
                                << "一个空格"
                                << "—";
}

// Types into the row's editors, compares the marks and the DLC cell, then clicks the button to see
// whether the list asks for a transmission.
void TestTransmitList::typedTextIsCheckedAsTyped() {
    QFETCH(QString, id);
    QFETCH(bool, extended);
    QFETCH(QString, data);
    QFETCH(QString, idError);
    QFETCH(QString, dataError);
    QFETCH(QString, dlc);

    TransmitList list;
    // One default entry gives exactly one row, which only() needs: a second row would bring a
    // second editor of the same name and a null result.
    list.setEntries({{}});
    auto *idEdit = only<QLineEdit>(list, "editTransmitId");
    auto *dataEdit = only<QLineEdit>(list, "editTransmitData");
    auto *send = only<QPushButton>(list, "btnTransmitSend");
    auto *table = only<QTableWidget>(list, "transmitList");
    QVERIFY(idEdit && dataEdit && send && table);
    QSignalSpy requests(&list, &TransmitList::requestStart);

    only<QCheckBox>(list, "checkTransmitExtended")->setChecked(extended);
    // Keys arrive one at a time, so the text is checked in its unfinished states too; the
    // comparisons below look at the final state only.
    QTest::keyClicks(idEdit, id);
    QTest::keyClicks(dataEdit, data);

    QCOMPARE(isMarked(idEdit), !idError.isEmpty());
    QVERIFY2(idEdit->toolTip().contains(idError), qPrintable(idEdit->toolTip()));
    QCOMPARE(isMarked(dataEdit), !dataError.isEmpty());
    QVERIFY2(dataEdit->toolTip().contains(dataError), qPrintable(dataEdit->toolTip()));
    QCOMPARE(table->item(0, 2)->text(), dlc);

    QTest::mouseClick(send, Qt::LeftButton);
    // A single bad field is enough to hold the request back, so both fragments must be empty
    // before one signal is expected.
    const bool accepted = idError.isEmpty() && dataError.isEmpty();
    QCOMPARE(requests.size(), accepted ? 1 : 0);
    if (accepted) {
        // The signal carries key, identifier, extended flag, bytes and period, in that order. For
        // " 0x7FF " the expected identifier is 2047, as base 16 accepts the 0x prefix.
        QCOMPARE(requests.at(0).at(1).toUInt(), id.trimmed().toUInt(nullptr, 16));
        QCOMPARE(requests.at(0).at(2).toBool(), extended);
        QCOMPARE(requests.at(0).at(3).toByteArray().size(), dlc.toInt());
        // The default entry has a period of 0, which stands for a single transmission.
        QCOMPARE(requests.at(0).at(4).toInt(), 0);
    }
}

void TestTransmitList::runningRowShowsStopAndLocksItsEditors() {
    TransmitList list;
    // The fields are identifier, extended flag, bytes as text and period; the period 10 comes back
    // as the fifth signal argument below.
    list.setEntries({{QStringLiteral("601"), false, QStringLiteral("01 02"), 10}});
    auto *send = only<QPushButton>(list, "btnTransmitSend");
    auto *period = only<QSpinBox>(list, "spinTransmitPeriod");
    auto *table = only<QTableWidget>(list, "transmitList");
    QSignalSpy starts(&list, &TransmitList::requestStart);
    QSignalSpy stops(&list, &TransmitList::requestStop);
    QCOMPARE(send->text(), QStringLiteral("▶ 开始"));

    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(starts.size(), 1);
    // The key names the row in later calls. It is taken from the signal, as a receiver would do,
    // and must agree with keyAt for that row.
    const int key = starts.at(0).at(0).toInt();
    QCOMPARE(key, list.keyAt(0));
    QCOMPARE(starts.at(0).at(3).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(starts.at(0).at(4).toInt(), 10);
    QCOMPARE(send->text(), QStringLiteral("▶ 开始")); // running only when told

    list.setRunning(key, true);
    list.showCount(key, 42);
    QCOMPARE(send->text(), QStringLiteral("⏹ 停止"));
    QVERIFY(!period->isEnabled() && !only<QLineEdit>(list, "editTransmitId")->isEnabled());
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("42"));
    // The same button now emits requestStop. The start count has to stay at 1, or a click on a
    // running row would also start it again.
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(stops.size(), 1);
    QCOMPARE(starts.size(), 1);

    list.setRunning(key, false);
    // A refusal is shown as a tooltip on the count cell, column 5, and not on the editors, which
    // are enabled again once the row has stopped.
    list.showRefused(key);
    QVERIFY(period->isEnabled());
    QVERIFY(!table->item(0, 5)->toolTip().isEmpty());
    list.showCount(key, 43); // a frame out again clears the mark
    QVERIFY(table->item(0, 5)->toolTip().isEmpty());
    // Period 0 switches the row to single sending: the button's caption changes, and the spin box
    // shows a word in place of the number.
    period->setValue(0);
    QCOMPARE(send->text(), QStringLiteral("▶ 发送"));
    QCOMPARE(period->text(), QStringLiteral("单次"));
}

void TestTransmitList::rowsAddAndRemoveByTheCurrentRow() {
    TransmitList list;
    list.show();
    // Keyboard focus follows a click only in an active window, and the current row is expected to
    // follow that focus, so the test waits before clicking.
    QVERIFY(QTest::qWaitForWindowActive(&list));
    auto *add = only<QPushButton>(list, "btnTransmitAdd");
    auto *remove = only<QPushButton>(list, "btnTransmitRemove");
    QSignalSpy changed(&list, &TransmitList::entriesChanged);
    QSignalSpy removed(&list, &TransmitList::rowRemoved);
    QVERIFY(!remove->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(changed.size(), 3);
    // Read before the removal: afterwards row 1 would be the former third row, with a key of its
    // own.
    const int second = list.keyAt(1);

    // Clicking into the second row's data makes it the one removed.
    auto *secondData = list.findChildren<QLineEdit *>(QStringLiteral("editTransmitData")).at(1);
    QTest::mouseClick(secondData, Qt::LeftButton);
    QTest::keyClicks(secondData, QStringLiteral("AA"));
    QTRY_VERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), second);
    QCOMPARE(list.rowCount(), 2);
    // Only the removed row had "AA" typed into it. Empty data in both remaining entries shows that
    // the right row went, not merely that the count fell.
    for (const TransmitList::Entry &entry : list.entries())
        QVERIFY(entry.data.isEmpty());
}

// This main creates a QApplication, which widgets cannot do without.
QTEST_MAIN(TestTransmitList)
#include "tst_transmitlist.moc"
