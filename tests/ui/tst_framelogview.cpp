// The frame-log view: paragraphs, trimming, following the newest line, copying.
#include "framelogdescribe.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

namespace {

QList<FrameLogLine> paragraph(uint firstId, int count) {
    QList<FrameLogLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({QTime(1, 2, 3, 4), true, firstId + uint(i), QByteArray::fromHex("01"), {}});
    return lines;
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
        QVERIFY(view.isAtEnd());
        QVERIFY(view.verticalScrollBar()->maximum() > 0);

        view.verticalScrollBar()->setValue(5); // the user reads older lines
        view.appendParagraph(paragraph(0x7FF, 1));
        QCOMPARE(view.verticalScrollBar()->value(), 5);
        view.removeFirstLines(2); // what the user reads stays in place
        QCOMPARE(view.verticalScrollBar()->value(), 3);

        view.scrollToEnd();
        view.appendParagraph(paragraph(0x7FE, 1));
        QVERIFY(view.isAtEnd());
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
