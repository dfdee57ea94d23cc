// The controller settings page on its own: the read and write modes of its
// two cards, the filter card, the signals and the statuses.
#include "controllersettingspage.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

// Checks that a ControllerSettingsPage turns clicks and field values into request signals and
// shows the right text in its status labels. The tests play the window's part by calling the
// page's setters, in two places from a slot connected to the request, so that the call runs inside
// the emit. There the order decides which text stays: the sliding mode card writes its own text
// after the emit, a filter row before it. The remaining tests cover starting values, ranges and
// layout, each on a page of its own.
class TestControllerSettingsPage : public QObject {
    Q_OBJECT

private slots:
    void init() { page = std::make_unique<ControllerSettingsPage>(); }
    void cleanup() { page.reset(); }

    void startsInReadModeWithDisabledFields();
    void writeModeEnablesTheCard_data();
    void writeModeEnablesTheCard();
    void variablePidReadAndWrite();
    void slidingModeReadThenReply();
    void filterCardFollowsTheSlidingModeCard();
    void filterTypesAndAsBounds();
    void filterStatusesInOrder();
    void filterCount();

private:
    // findChild() gives null when either the name or the type does not match. QVERIFY cannot be
    // used in a function that returns a value, so a missing widget ends the whole program through
    // qFatal() and names itself.
    template <typename T> T *get(const QString &name) const {
        T *w = page->findChild<T *>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QString text(const QString &name) const { return get<QLabel>(name)->text(); }
    // The style sheet comes back as the string that was set, so the tests compare it character by
    // character, spacing and order included.
    QString style(const QString &name) const { return get<QLabel>(name)->styleSheet(); }
    // Labels are numbered from 1 but the list from 0, so lblFilterStatus5 is at position 4. The
    // label of the filter count comes last, which makes each position the index that
    // setFilterStatus() takes for that label.
    QStringList filterTexts() const {
        QStringList texts;
        for (int n = 1; n <= ControllerSettingsPage::kFilterCount; ++n)
            texts << text(QStringLiteral("lblFilterStatus%1").arg(n));
        return texts << text("lblFilterNumStatus");
    }

    std::unique_ptr<ControllerSettingsPage> page;
};

void TestControllerSettingsPage::startsInReadModeWithDisabledFields() {
    for (const char *button : {"btnExecute", "btnSmExecute"})
        QCOMPARE(get<QPushButton>(button)->text(), QStringLiteral("📖 读取参数"));
    for (const char *box :
         {"spinInDownLmt", "spinInUpLmt", "spinOutUpLmt", "spinSmAmp", "spinSmBw"}) {
        QVERIFY2(!get<QSpinBox>(box)->isEnabled(), box);
        QCOMPARE(get<QSpinBox>(box)->maximum(), 65535);
    }
    for (const char *combo : {"cbRwMode", "cbSmRwMode"}) {
        QCOMPARE(get<QComboBox>(combo)->currentIndex(), 0);
        QCOMPARE(get<QComboBox>(combo)->itemText(1), QStringLiteral("写入参数"));
    }
    QCOMPARE(text("lblResult"), QStringLiteral("等待操作..."));
    QCOMPARE(text("lblSmResult"), QStringLiteral("等待操作..."));
    // Six texts: one for each of the five filters and one for the filter count.
    QCOMPARE(filterTexts(), QStringList(6, QStringLiteral("等待")));
}

void TestControllerSettingsPage::writeModeEnablesTheCard_data() {
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    // The two lists swap places between the rows, so each card is tested once as the one that
    // changes and once as the one that must not.
    const QStringList pid = {"spinInDownLmt", "spinInUpLmt", "spinOutUpLmt"};
    const QStringList sm = {"spinSmAmp", "spinSmBw"};
    QTest::newRow("variable PID") << "cbRwMode"
                                  << "btnExecute" << pid << sm;
    QTest::newRow("sliding mode") << "cbSmRwMode"
                                  << "btnSmExecute" << sm << pid;
}

void TestControllerSettingsPage::writeModeEnablesTheCard() {
    QFETCH(QString, combo);
    QFETCH(QString, button);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    // Index 1 is the write mode. A new page starts at 0, so this is a real change and the combo
    // box signals it; setting the current index again would signal nothing.
    get<QComboBox>(combo)->setCurrentIndex(1);
    QCOMPARE(get<QPushButton>(button)->text(), QStringLiteral("💾 写入参数"));
    for (const QString &box : enabled)
        QVERIFY(get<QSpinBox>(box)->isEnabled());
    for (const QString &box : disabled)
        QVERIFY(!get<QSpinBox>(box)->isEnabled()); // the other card stays in read mode
    get<QComboBox>(combo)->setCurrentIndex(0);
    QCOMPARE(get<QPushButton>(button)->text(), QStringLiteral("📖 读取参数"));
    QVERIFY(!get<QSpinBox>(enabled.first())->isEnabled());
}

void TestControllerSettingsPage::variablePidReadAndWrite() {
    QSignalSpy reads(page.get(), &ControllerSettingsPage::requestReadVariablePID);
    QSignalSpy writes(page.get(), &ControllerSettingsPage::requestWriteVariablePID);
    // Read mode is the starting mode, so the combo box needs no change. No slot answers the
    // request, so the text left in the label is the page's own.
    get<QPushButton>("btnExecute")->click();
    QCOMPARE(reads.size(), 1);
    QCOMPARE(text("lblResult"), QStringLiteral("正在读取变结构PID参数..."));
    QCOMPARE(style("lblResult"), QStringLiteral("color:#22c55e;font-size:12px;"));

    get<QComboBox>("cbRwMode")->setCurrentIndex(1);
    get<QSpinBox>("spinInDownLmt")->setValue(10);
    get<QSpinBox>("spinInUpLmt")->setValue(200);
    get<QSpinBox>("spinOutUpLmt")->setValue(65535);
    get<QPushButton>("btnExecute")->click();
    // One button serves both modes, so the read count must stay at 1 when the write goes out.
    QCOMPARE(reads.size(), 1);
    QCOMPARE(writes.size(), 1);
    // Three different values make swapped arguments visible, and 65535 is the top of uint16_t.
    QCOMPARE(writes.first(),
             (QList<QVariant>{QVariant::fromValue<uint16_t>(10), QVariant::fromValue<uint16_t>(200),
                              QVariant::fromValue<uint16_t>(65535)}));
    QCOMPARE(text("lblResult"), QStringLiteral("正在写入变结构PID参数..."));
}

void TestControllerSettingsPage::slidingModeReadThenReply() {
    QSignalSpy reads(page.get(), &ControllerSettingsPage::requestReadSlidingMode);
    QSignalSpy writes(page.get(), &ControllerSettingsPage::requestWriteSlidingMode);
    // The window answers inside the emit; the page's own text replaces its text.
    connect(page.get(), &ControllerSettingsPage::requestReadSlidingMode, page.get(), [this] {
        page->setSlidingModeStatus(QStringLiteral("已发送读取命令，等待响应..."), true);
    });
    get<QPushButton>("btnSmExecute")->click();
    QCOMPARE(reads.size(), 1);
    QCOMPARE(text("lblSmResult"), QStringLiteral("正在读取滑膜控制器参数..."));

    // The card is still in read mode with its boxes disabled. That blocks input by the user, not
    // setValue(), so a reply can fill them.
    page->setSlidingModeValues(100, 500);
    page->setSlidingModeStatus(QStringLiteral("✓ 读取成功: 幅值=100, 带宽=500"), true);
    QCOMPARE(get<QSpinBox>("spinSmAmp")->value(), 100);
    QCOMPARE(get<QSpinBox>("spinSmBw")->value(), 500);
    QCOMPARE(text("lblSmResult"), QStringLiteral("✓ 读取成功: 幅值=100, 带宽=500"));
    page->setSlidingModeStatus(QStringLiteral("✗ 读取失败"), false);
    QCOMPARE(style("lblSmResult"), QStringLiteral("color:#f85149;font-size:12px;"));

    // No value is entered before this write: it must send the 100 and 500 that the reply left in
    // the boxes.
    get<QComboBox>("cbSmRwMode")->setCurrentIndex(1);
    get<QPushButton>("btnSmExecute")->click();
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first(), (QList<QVariant>{QVariant::fromValue<uint16_t>(100),
                                              QVariant::fromValue<uint16_t>(500)}));
    QCOMPARE(text("lblSmResult"), QStringLiteral("正在写入滑膜控制器参数..."));
    // The failure above left the label red, so the page has to set the colour again together with
    // its text.
    QCOMPARE(style("lblSmResult"), QStringLiteral("color:#22c55e;font-size:12px;"));
}

void TestControllerSettingsPage::filterCardFollowsTheSlidingModeCard() {
    auto *layout = get<QWidget>("scrollWidget")->layout();
    // indexOf() gives -1 for a widget outside the layout. In that case filterFrame would be
    // expected at 0, where variablePidFrame has to be, so the checks below could not all pass.
    const int sm = layout->indexOf(get<QFrame>("slidingModeFrame"));
    QCOMPARE(layout->indexOf(get<QFrame>("variablePidFrame")), 0);
    QCOMPARE(layout->indexOf(get<QFrame>("filterFrame")), sm + 1);
    // spacerItem() is null for an item that holds a widget, so a card added after the filter card
    // fails here.
    QVERIFY(layout->itemAt(sm + 2)->spacerItem()); // the trailing stretch stays last
    QVERIFY(get<QScrollArea>("scrollArea")->widgetResizable());
}

void TestControllerSettingsPage::filterTypesAndAsBounds() {
    auto *type = get<QComboBox>("cbFilterType3");
    QCOMPARE(type->count(), 4);
    QList<uint> codes;
    // The request carries the item's data, not its position, and the two differ from the second
    // entry on: code 5 is at position 3.
    for (int i = 0; i < type->count(); ++i)
        codes << type->itemData(i).toUInt();
    QCOMPARE(codes, (QList<uint>{0, 3, 4, 5}));
    QCOMPARE(type->currentText(), QStringLiteral("BUTTER_LP"));

    auto *as = get<QDoubleSpinBox>("spinFilterAs3");
    // -40 and 40 lie outside the range, and setValue() clamps them to its ends. From -32.0 to
    // 31.75 in steps of 0.25 there are 256 values.
    as->setValue(-40);
    QCOMPARE(as->value(), -32.0);
    as->setValue(40);
    QCOMPARE(as->value(), 31.75);
    QCOMPARE(as->singleStep(), 0.25);
    // A multiple of 0.25 is exact in both double and float, so the comparison with -1.25f below
    // does not depend on rounding.
    as->setValue(-1.25);

    QSignalSpy spy(page.get(), &ControllerSettingsPage::requestConfigFilter);
    type->setCurrentIndex(type->findText(QStringLiteral("LEAD_LAG")));
    get<QSpinBox>("spinFilterFc3")->setValue(65535);
    get<QSpinBox>("spinFilterBw3")->setValue(50);
    get<QPushButton>("btnFilterConfig3")->click();
    QCOMPARE(spy.size(), 1);
    // The signal counts filters from 0 and the widget names from 1, so btnFilterConfig3 sends 2.
    QCOMPARE(spy.first().at(0).toInt(), 2);
    QCOMPARE(spy.first().at(1).value<uint8_t>(), uint8_t(5));
    QCOMPARE(spy.first().at(2).value<uint16_t>(), uint16_t(65535));
    QCOMPARE(spy.first().at(3).value<uint16_t>(), uint16_t(50));
    QCOMPARE(spy.first().at(4).toFloat(), -1.25f);
}

void TestControllerSettingsPage::filterStatusesInOrder() {
    // The page marks the clicked row as configuring; the window's status,
    // written during the emit, then goes to that row alone and stands.
    connect(
        page.get(), &ControllerSettingsPage::requestConfigFilter, page.get(), [this](int index) {
            // The slot takes only the first argument of the signal, which Qt allows. The check
            // runs inside the emit, so it sees the label as the page left it before emitting. A
            // failed QCOMPARE returns from the lambda alone, and the row then keeps its old text.
            QCOMPARE(text(QStringLiteral("lblFilterStatus%1").arg(index + 1)),
                     QStringLiteral("配置中..."));
            page->setFilterStatus(index, QStringLiteral("✓ 滤波器%1已配置").arg(index + 1), true);
        });
    get<QPushButton>("btnFilterConfig2")->click();
    QStringList expected(6, QStringLiteral("等待"));
    expected[1] = QStringLiteral("✓ 滤波器2已配置");
    QCOMPARE(filterTexts(), expected);
    QCOMPARE(style("lblFilterStatus2"), QStringLiteral("color:#22c55e;font-size:11px;"));
    QCOMPARE(style("lblFilterStatus1"), QStringLiteral("color:#8b949e;font-size:11px;"));

    // Every status label is as wide as its text.
    const QString refused = QStringLiteral("请先连接设备！");
    // kFilterCount, one past the last filter index, stands for the label of the filter count.
    // Index 4 is the fifth filter, so positions 4 and 5 of the expected list change.
    page->setFilterStatus(ControllerSettingsPage::kFilterCount, refused, false);
    page->setFilterStatus(4, refused, false);
    expected[4] = expected[5] = refused;
    QCOMPARE(filterTexts(), expected);
    QCOMPARE(style("lblFilterNumStatus"), QStringLiteral("color:#f85149;font-size:11px;"));
    // A layout sizes its widgets when the page is shown, so the widths mean nothing before this.
    // QTRY_VERIFY2 keeps the event loop running until the label is wide enough or the time is up.
    page->show();
    for (const char *name : {"lblFilterStatus5", "lblFilterNumStatus"}) {
        auto *label = get<QLabel>(name);
        QTRY_VERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(refused), name);
    }
}

void TestControllerSettingsPage::filterCount() {
    auto *count = get<QSpinBox>("spinFilterNum");
    QCOMPARE(count->value(), 0);
    // 9 is above the maximum and is clamped to 5, the number of filter rows, so the request cannot
    // ask for more filters than the page has.
    count->setValue(9);
    QCOMPARE(count->value(), 5);
    QSignalSpy spy(page.get(), &ControllerSettingsPage::requestConfigFilterNum);
    get<QPushButton>("btnFilterNum")->click();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).value<uint8_t>(), uint8_t(5));
    QCOMPARE(text("lblFilterNumStatus"), QStringLiteral("配置中..."));
    // The count has a label of its own; its button must leave the filter rows alone.
    QCOMPARE(text("lblFilterStatus1"), QStringLiteral("等待"));
}

QTEST_MAIN(TestControllerSettingsPage)
#include "tst_controllersettingspage.moc"
