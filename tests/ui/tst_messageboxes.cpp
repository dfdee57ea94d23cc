// The message-box helper: one OK button, the non-blocking test mode, and the
// bound on error boxes in both modes.
#include "messageboxes.h"
#include "qttranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Runs the MessageBoxes functions against a real parent window in both modes. In the non-blocking
// mode a call returns at once, and the test then reads the recorded requests and the open boxes.
// In the blocking mode the call returns only when its box closes, so a timer started beforehand
// has to inspect and close the box from the nested event loop. The mode, the request list and the
// open boxes belong to MessageBoxes and outlive a test function, which is why setup and teardown
// reset them.
class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorText_data();
    void errorText();
    void boxIsModalWithOneOkButton();
    void repeatedErrorsShareOneBox();
    void otherBoxesStack();
    void nextErrorAfterCloseOpensFreshBox();
    void blockingErrorFoldsRequestsFromNestedLoop();
    void questionDefaultsToNo();
    void informativeTextAndQtsOwnTextsInChinese(); // last: the translation stays installed

private:
    // Parent for the boxes, never shown. It lives as long as the test object, so the same window
    // serves the whole run.
    QWidget window;
};

void TestMessageBoxes::init() {
    // Needed before each test because the blocking test ends with the mode switched off; the next
    // message box would otherwise wait for a click.
    MessageBoxes::setNonBlocking(true);
    // The tests compare request counts from zero, so records of the previous test must go.
    MessageBoxes::clearRequests();
}

void TestMessageBoxes::cleanup() {
    MessageBoxes::closeAll();
    // Delivers pending deleteLater() calls now; outside a running event loop they would stay
    // queued and a closed box could linger into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(MessageBoxes::openBoxes().isEmpty());
}

// The row "same" counts repeats after the first request, so 2 stands for three identical requests;
// "others" counts errors with a different text, of which only the latest is quoted.
void TestMessageBoxes::errorText_data() {
    QTest::addColumn<int>("same");
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("expected");
    QTest::newRow("alone") << 0 << 0 << ""
                           << "发送失败: X";
    QTest::newRow("repeated") << 2 << 0 << ""
                              << "发送失败: X\n\n（重复 2 次）";
    QTest::newRow("others") << 0 << 3 << "发送失败: Y"
                            << "发送失败: X\n\n（另有 3 条错误，最近一条：发送失败: Y）";
    // A latest text holding "%1" must come out literally. Inserting it first and then calling
    // arg() again would replace the marker inside the message. The row also fixes the layout with
    // both counts: a blank line, then one line for each count.
    QTest::newRow("both") << 1 << 1 << "100%1"
                          << "发送失败: X\n\n（重复 1 次）\n（另有 1 条错误，最近一条：100%1）";
}

// Tests the text composition alone, with no box involved; the box tests below then use errorText()
// to build their expected texts.
void TestMessageBoxes::errorText() {
    QFETCH(int, same);
    QFETCH(int, others);
    QFETCH(QString, latest);
    QFETCH(QString, expected);
    QCOMPARE(MessageBoxes::errorText(QStringLiteral("发送失败: X"), same, others, latest),
             expected);
}

void TestMessageBoxes::boxIsModalWithOneOkButton() {
    MessageBoxes::information(&window, QStringLiteral("成功"), QStringLiteral("力矩限幅已保存！"));
    // The non-blocking call has already returned here with its box still open, so the record and
    // the real widget can be compared.
    const auto requests = MessageBoxes::requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).icon, QMessageBox::Information);
    QCOMPARE(requests.at(0).title, QStringLiteral("成功"));
    QCOMPARE(requests.at(0).text, QStringLiteral("力矩限幅已保存！"));

    const auto open = MessageBoxes::openBoxes();
    QCOMPARE(open.size(), 1);
    QMessageBox *box = open.at(0);
    QCOMPARE(box->parentWidget(), &window);
    QVERIFY(box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("成功"));
    QCOMPARE(box->buttons().size(), 1);
    // Asks for the standard role rather than the caption, so the check holds in whatever language
    // the button is labelled.
    QCOMPARE(box->standardButton(box->buttons().at(0)), QMessageBox::Ok);
}

void TestMessageBoxes::repeatedErrorsShareOneBox() {
    const QString a = QStringLiteral("发送失败: 发送队列已满");
    const QString b = QStringLiteral("发送失败: 总线关闭");
    // The first request opens the box; the second and third only raise its repeat count to 2. The
    // different text that follows counts as one other error.
    for (int i = 0; i < 3; ++i)
        MessageBoxes::warning(&window, QStringLiteral("错误"), a);
    MessageBoxes::warning(&window, QStringLiteral("错误"), b);

    const auto requests = MessageBoxes::requests();
    // Requests folded into an open box are recorded too; ownBox tells which one opened a box.
    QCOMPARE(requests.size(), 4);
    QList<bool> own;
    for (const auto &r : requests)
        own << r.ownBox;
    QCOMPARE(own, (QList<bool>{true, false, false, false}));

    const auto open = MessageBoxes::openBoxes();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.at(0)->icon(), QMessageBox::Warning);
    QCOMPARE(open.at(0)->text(), MessageBoxes::errorText(a, 2, 1, b));
}

// Different boxes stack; one repeating an open box's title and text (a motor
// answering the same failure again and again) is counted in it instead.
void TestMessageBoxes::otherBoxesStack() {
    // Five requests give four boxes: the second "警告" folds into the first, while the same text
    // under the title "失败" opens its own, since title and text must both match.
    const QString noLink = QStringLiteral("请先连接CAN设备！");
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));
    MessageBoxes::warning(&window, QStringLiteral("警告"), noLink);
    MessageBoxes::warning(&window, QStringLiteral("警告"), noLink);
    MessageBoxes::warning(&window, QStringLiteral("失败"), noLink);
    MessageBoxes::information(&window, QStringLiteral("扫描结果"),
                              QStringLiteral("未检测到总线上的设备！"));
    const QList<QMessageBox *> open = MessageBoxes::openBoxes();
    QCOMPARE(open.size(), 4);
    // Boxes are listed in the order they opened, so index 1 is the "警告" box with one repeat and
    // index 2 the untouched "失败" box.
    QCOMPARE(open.at(1)->text(), MessageBoxes::errorText(noLink, 1, 0, QString()));
    QCOMPARE(open.at(2)->text(), noLink);
    QList<bool> own;
    for (const auto &r : MessageBoxes::requests())
        own << r.ownBox;
    QCOMPARE(own, (QList<bool>{true, true, false, true, true}));
}

// Closing a box must also drop its counts. If the old count survived, the third request would show
// a repeat line, or be folded into a box nobody can see.
void TestMessageBoxes::nextErrorAfterCloseOpensFreshBox() {
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));
    MessageBoxes::closeAll();
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));

    const auto open = MessageBoxes::openBoxes();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.at(0)->text(), QStringLiteral("A"));
    QCOMPARE(MessageBoxes::requests().last().ownBox, true);
}

// The production path: exec() runs a nested event loop; an error raised inside
// it (as a failing write from a timer would) must not stack a second box.
void TestMessageBoxes::blockingErrorFoldsRequestsFromNestedLoop() {
    MessageBoxes::setNonBlocking(false);
    // Stays -1 if the timer callback never runs, so that case fails the comparison below instead
    // of passing unnoticed.
    int openInside = -1;
    QString textInside;
    // Has to be queued before the blocking call. It fires once the nested loop runs, while this
    // function is still waiting in warning(), so the locals captured by reference are alive.
    QTimer::singleShot(0, this, [&] {
        MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));
        MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));
        const QList<QMessageBox *> open = MessageBoxes::openBoxes();
        openInside = open.size();
        if (!open.isEmpty())
            textInside = open.first()->text();
        // Ends the nested loop, which lets the outer warning() return.
        MessageBoxes::closeAll();
    });
    QTimer rescue; // a box that should not be there must not hang the suite
    connect(&rescue, &QTimer::timeout, this, [] { MessageBoxes::closeAll(); });
    rescue.start(1000);
    // Blocks here until the callback or the rescue timer closes the box.
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("A"));

    QCOMPARE(openInside, 1);
    // The outer request opened the box and the two nested ones are its repeats, hence 2 and no
    // other errors.
    QCOMPARE(textInside, MessageBoxes::errorText(QStringLiteral("A"), 2, 0, QString()));
    QVERIFY(MessageBoxes::openBoxes().isEmpty());
    QVERIFY(MessageBoxes::requests().isEmpty()); // recorded only in the test mode
}

// A real box waits for the answer: Yes and No, No the default; in the test
// mode the request is recorded and answered as set.
void TestMessageBoxes::questionDefaultsToNo() {
    MessageBoxes::setNonBlocking(false);
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString title;
    // Schedules the reply to the next question and must be called before it, because question()
    // blocks. The answer is captured by value: the parameter is gone by the time the timer fires.
    const auto answerWith = [&](QMessageBox::StandardButton answer) {
        QTimer::singleShot(0, this, [&, answer] {
            const QList<QMessageBox *> open = MessageBoxes::openBoxes();
            // With no single box to answer, closing whatever is open still lets question() return,
            // and the checks after it report the failure.
            if (open.size() != 1)
                return MessageBoxes::closeAll();
            QMessageBox *box = open.first();
            // The callback runs for both answers, so the list starts afresh instead of growing to
            // four entries.
            buttons.clear();
            for (QAbstractButton *b : box->buttons())
                buttons << box->standardButton(b);
            defaultButton = box->standardButton(box->defaultButton());
            title = box->windowTitle();
            // Clicks the real button, taking the same route out of the box as a user.
            box->button(answer)->click();
        });
    };
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, this, [] { MessageBoxes::closeAll(); });
    rescue.start(2000);
    answerWith(QMessageBox::Yes);
    QVERIFY(MessageBoxes::question(&window, QStringLiteral("恢复出厂设置"), QStringLiteral("?")));
    QCOMPARE(title, QStringLiteral("恢复出厂设置"));
    // Makes the comparison independent of button order; by enum value Yes sorts before No.
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
    QCOMPARE(defaultButton, QMessageBox::No);
    answerWith(QMessageBox::No);
    QVERIFY(!MessageBoxes::question(&window, QStringLiteral("恢复出厂设置"), QStringLiteral("?")));

    MessageBoxes::setNonBlocking(true);
    // With no answer set, the test mode answers No.
    QVERIFY(!MessageBoxes::question(&window, QStringLiteral("T"), QStringLiteral("Q")));
    MessageBoxes::setQuestionAnswer(true);
    QVERIFY(MessageBoxes::question(&window, QStringLiteral("T"), QStringLiteral("Q")));
    // init() does not reset the answer, so it is put back here for later tests.
    MessageBoxes::setQuestionAnswer(false);
    // Counts only the two test-mode questions; the two blocking ones left no record.
    QCOMPARE(MessageBoxes::requests().size(), 2);
    QCOMPARE(MessageBoxes::requests().first().icon, QMessageBox::Question);
    QVERIFY(MessageBoxes::openBoxes().isEmpty());
}

void TestMessageBoxes::informativeTextAndQtsOwnTextsInChinese() {
    // Installed before the box is created, so that its OK button is labelled from the translation.
    QVERIFY(installQtTranslations(qApp));
    MessageBoxes::warning(&window, QStringLiteral("错误"), QStringLiteral("库缺失"),
                          QStringLiteral("已查找以下位置：\n/usr/lib"));
    QCOMPARE(MessageBoxes::openBoxes().size(), 1);
    QMessageBox *box = MessageBoxes::openBoxes().first();
    QCOMPARE(box->text(), QStringLiteral("库缺失"));
    QCOMPARE(box->informativeText(), QStringLiteral("已查找以下位置：\n/usr/lib"));
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(MessageBoxes::requests().first().informative, box->informativeText());
    // translate() returns the source text when it finds no translation, so a different result
    // proves Qt's own catalogue is loaded, not just a caption set by the helper.
    QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QLatin1String("Look in:"));
}

// Creates the QApplication before the test object, which the QWidget member requires, and runs the
// slots in declaration order.
QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
