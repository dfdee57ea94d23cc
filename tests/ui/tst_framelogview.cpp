// The frame-log view: paragraphs, trimming, following the newest line, copying,
// the horizontal range of wide lines, what repaints.
#include "framelogdescribe.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>

Q_DECLARE_METATYPE(FrameLogLine)

namespace {

QList<FrameLogLine> paragraph(uint firstId, int count) {
    QList<FrameLogLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({QTime(1, 2, 3, 4), true, firstId + uint(i), QByteArray::fromHex("01"), {}});
    return lines;
}

FrameLogLine wideLine(int bytes, const QString &note = {}) {
    return {QTime(1, 2, 3, 4), false, 0x1FFFFFFF, QByteArray(bytes, char(0xEE)), note};
}

// The rightmost viewport column with anything drawn on it, -1 for none.
int rightmostInk(FrameLogView &view) {
    const QImage image = view.viewport()->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    return -1;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Every posted update (and the bar's look check) handled.
void drainUpdates() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The scroll ranges follow at the view's repaint pace.
void settle(FrameLogView &view) {
    QTRY_VERIFY(!view.refreshPending());
}

} // namespace

class TestFrameLogView : public QObject {
    Q_OBJECT

private slots:
    void removingLinesSplitsParagraphs() {
        FrameLogView view;
        view.appendParagraph(paragraph(0x100, 3));
        view.appendParagraph(paragraph(0x200, 2));
        view.appendParagraph(paragraph(0x300, 4));
        view.appendParagraph({}); // nothing to add: no empty paragraph
        QCOMPARE(view.paragraphCount(), 3);

        view.removeFirstLines(4);
        QCOMPARE(view.paragraphCount(), 2);
        QCOMPARE(view.lineCount(), 5);
        QVERIFY(view.lineText(0).contains(QStringLiteral("0X201")));

        view.removeFirstParagraphs(1);
        QCOMPARE(view.lineCount(), 4);
        QVERIFY(view.lineText(0).contains(QStringLiteral("0X300")));
        view.removeFirstLines(99);
        QCOMPARE(view.paragraphCount(), 0);
    }

    void followsTheNewestLineOnlyFromTheBottom() {
        FrameLogView view;
        view.resize(400, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 40; ++i)
            view.appendParagraph(paragraph(uint(i), 1));
        settle(view);
        QVERIFY(view.isAtEnd());
        QVERIFY(view.verticalScrollBar()->maximum() > 0);

        view.verticalScrollBar()->setValue(5); // the user reads older lines
        view.appendParagraph(paragraph(0x7FF, 1));
        settle(view);
        QCOMPARE(view.verticalScrollBar()->value(), 5);
        view.removeFirstLines(2); // what the user reads stays in place
        settle(view);
        QCOMPARE(view.verticalScrollBar()->value(), 3);

        view.scrollToEnd();
        settle(view);
        view.appendParagraph(paragraph(0x7FE, 1));
        settle(view);
        QVERIFY(view.isAtEnd());
    }

    void scrollingRightShowsTheEndOfTheWidestLine_data() {
        QTest::addColumn<FrameLogLine>("line");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<QString>("timeFormat");
        const QString hms = QStringLiteral("HH:mm:ss.zzz");
        QTest::newRow("29-bit id, 64 bytes") << wideLine(64) << false << hms;
        FrameLogLine standard = wideLine(64);
        standard.canId = 0x7F;
        QTest::newRow("11-bit id of two digits, 64 bytes") << standard << false << hms;
        QTest::newRow("long note") << wideLine(2, QStringLiteral("speed limit 3000 rpm, torque "
                                                                 "limit 80 %, position window W"))
                                   << true << hms;
        FrameLogLine late = wideLine(64); // times in this format differ in length
        late.time = QTime(23, 59, 59, 999);
        QTest::newRow("unpadded hour") << late << false << QStringLiteral("h:mm:ss.zzz");
    }

    void scrollingRightShowsTheEndOfTheWidestLine() {
        QFETCH(FrameLogLine, line);
        QFETCH(bool, notes);
        QFETCH(QString, timeFormat);
        FrameLogView whole; // wide enough to show the line from its start to its end
        FrameLogView view;
        for (FrameLogView *v : {&whole, &view}) {
            v->setShowNotes(notes);
            settle(*v);
            v->setTimeFormat(timeFormat);
            v->resize(v == &whole ? 2000 : 300, 120);
            v->show();
            QVERIFY(QTest::qWaitForWindowExposed(v));
            v->appendLines({line});
            settle(*v);
        }
        QCOMPARE(whole.horizontalScrollBar()->maximum(), 0);
        const int end = rightmostInk(whole);

        QScrollBar *bar = view.horizontalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(rightmostInk(view), end - bar->value());
        // ...and no further: the last glyph ends at the right margin (4 px).
        const int gap = view.viewport()->width() - 1 - rightmostInk(view);
        QVERIFY2(gap >= 1 && gap <= 7, qPrintable(QString::number(gap)));
    }

    void horizontalRangeFollowsTheWidestLineKept() {
        FrameLogView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.horizontalScrollBar();
        const FrameLogLine narrow = paragraph(0x181, 1).first();
        view.appendLines({narrow});
        settle(view);
        QCOMPARE(bar->maximum(), 0);

        view.appendParagraph({wideLine(64), wideLine(24)});
        settle(view);
        view.appendLines({narrow});
        settle(view);
        const int widest = bar->maximum();
        QVERIFY(widest > 0);
        bar->setValue(widest);

        view.removeFirstLines(2); // the narrower wide line is the widest left
        settle(view);
        QVERIFY2(bar->maximum() > 0 && bar->maximum() < widest,
                 qPrintable(QString::number(bar->maximum())));
        QCOMPARE(bar->value(), bar->maximum());
        view.removeFirstParagraphs(1);
        settle(view);
        QCOMPARE(bar->maximum(), 0);

        view.appendLines({wideLine(64)});
        settle(view);
        QCOMPARE(bar->maximum(), widest);
        view.clear();
        settle(view);
        QCOMPARE(bar->maximum(), 0);

        // Notes widen lines only while shown.
        view.appendLines({wideLine(1, QString(80, QLatin1Char('x')))});
        settle(view);
        QCOMPARE(bar->maximum(), 0);
        view.setShowNotes(true);
        settle(view);
        QVERIFY(bar->maximum() > 0);
        view.setShowNotes(false);
        settle(view);
        QCOMPARE(bar->maximum(), 0);
    }

    // Following thousands of lines, the handle stays at the bottom at its
    // least length: new lines change the range but not the bar's look, and a
    // repaint of the (transparent) bar would repaint the cards behind it.
    void scrollBarRepaintsOnlyWhenItLooksDifferent() {
        FrameLogView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.verticalScrollBar();
        view.appendParagraph(paragraph(0x100, 5000));
        settle(view);
        QTRY_COMPARE(bar->value(), bar->maximum());
        const PaintCounter paints(bar);
        drainUpdates();
        const int before = paints.count;

        view.appendParagraph(paragraph(0x200, 20));
        view.removeFirstLines(20);
        view.appendParagraph(paragraph(0x300, 30));
        settle(view);
        drainUpdates();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(paints.count, before);

        bar->setValue(0); // the user goes to the top: the handle moves
        QTRY_VERIFY(paints.count > before);
    }

    // Scrolling follows the user's hand at once; only the view's own
    // changes wait for its pace.
    void userScrollRepaintsAtOnce() {
        FrameLogView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendParagraph(paragraph(0x100, 500));
        settle(view);
        const PaintCounter paints(view.viewport());
        drainUpdates();
        const int before = paints.count;
        view.verticalScrollBar()->setValue(10);
        QVERIFY(!view.refreshPending());
        QTRY_VERIFY(paints.count > before);
    }

    void copiesEveryLine() {
        FrameLogView view;
        view.setTimeFormat(QStringLiteral("mm:ss.zzz"));
        view.appendParagraph(paragraph(0x181, 2));
        view.setFocus();
        QTest::keySequence(&view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("02:03.004 ↓ 0X181 01\n02:03.004 ↓ 0X182 01"));
    }
};

QTEST_MAIN(TestFrameLogView)
#include "tst_framelogview.moc"
