// The model identification page on its own: its defaults, the two requests
// and their statuses.
#include "findchild.h"
#include "modelidentpage.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

// Exercises a ModelIdentPage alone, with no device or main window behind it. Widgets are reached
// by object name, the outgoing requests are caught with signal spies, and the replies are imitated
// by calling the page's status setters. A new page is built for each test, so edited fields and
// status texts do not carry over.
class TestModelIdentPage : public QObject {
    Q_OBJECT

private slots:
    void init() { page = std::make_unique<ModelIdentPage>(); }
    void cleanup() { page.reset(); }

    void defaultsAndRanges();
    void buttonsSendTheFieldsThenShowTheirText();
    void statusOperations();

private:
    // Finds a child by type and object name, so renaming a widget in the page means renaming it
    // here as well.
    template <typename T> T *get(const char *name) const {
        return requireChild<T>(page.get(), name);
    }
    QString text(const char *name) const { return get<QLabel>(name)->text(); }

    std::unique_ptr<ModelIdentPage> page;
};

void TestModelIdentPage::defaultsAndRanges() {
    struct Box {
        const char *name;
        int value, maximum;
    };
    // The maxima 255 and 65535 are the full ranges of the uint8_t and uint16_t signal arguments,
    // so a field cannot hold a value its request would truncate.
    const Box boxes[] = {{"spinStartFreq", 10, 255},    {"spinFreqStep", 5, 255},
                         {"spinEndFreq", 1000, 65535},  {"spinPrbsFreq", 100, 65535},
                         {"spinSweepAmp", 1000, 65535}, {"spinSweepMode", 0, 255},
                         {"spinIdenMode", 0, 255},      {"spinPeriod", 10, 255}};
    for (const Box &b : boxes) {
        QCOMPARE(get<QSpinBox>(b.name)->value(), b.value);
        QCOMPARE(get<QSpinBox>(b.name)->minimum(), 0);
        QCOMPARE(get<QSpinBox>(b.name)->maximum(), b.maximum);
    }
    QCOMPARE(text("lblConfigResult"), QStringLiteral("等待配置..."));
    QCOMPARE(text("lblEnableResult"), QStringLiteral("等待启动..."));
    QCOMPARE(get<QPushButton>("btnConfigSweep")->text(), QStringLiteral("💾 配置扫频参数"));
    QCOMPARE(get<QPushButton>("btnEnableSweep")->text(),
             QStringLiteral("▶️ 开始扫频测试"));
}

void TestModelIdentPage::buttonsSendTheFieldsThenShowTheirText() {
    QSignalSpy config(page.get(), &ModelIdentPage::requestConfigSweep);
    QSignalSpy enable(page.get(), &ModelIdentPage::requestEnableSweep);
    // The window writes its status inside the emit; the page's text follows.
    connect(page.get(), &ModelIdentPage::requestConfigSweep, page.get(),
            [this] { page->setSweepConfigStatus(QStringLiteral("请先连接设备！"), false); });
    // The slot connected above runs inside the emit and writes a red failure text. The page writes
    // its own green progress text after the emit returns, so that is what the label shows in the
    // end.
    get<QPushButton>("btnConfigSweep")->click();
    QCOMPARE(config.size(), 1);
    // Untouched defaults in argument order: start 10, step 5, end 1000, PRBS 100.
    QCOMPARE(
        config.first(),
        (QList<QVariant>{QVariant::fromValue<uint8_t>(10), QVariant::fromValue<uint8_t>(5),
                         QVariant::fromValue<uint16_t>(1000), QVariant::fromValue<uint16_t>(100)}));
    QCOMPARE(text("lblConfigResult"), QStringLiteral("正在配置扫频参数..."));
    QCOMPARE(get<QLabel>("lblConfigResult")->styleSheet(),
             QStringLiteral("color:#22c55e;font-size:12px;"));

    // Largest values of both widths, to show that neither is cut on the way to the signal; the two
    // zeros between them are the untouched mode fields.
    get<QSpinBox>("spinSweepAmp")->setValue(65535);
    get<QSpinBox>("spinPeriod")->setValue(255);
    get<QPushButton>("btnEnableSweep")->click();
    QCOMPARE(enable.size(), 1);
    QCOMPARE(enable.first(),
             (QList<QVariant>{QVariant::fromValue<uint16_t>(65535), QVariant::fromValue<uint8_t>(0),
                              QVariant::fromValue<uint8_t>(0), QVariant::fromValue<uint8_t>(255)}));
    QCOMPARE(text("lblEnableResult"), QStringLiteral("正在启动扫频测试..."));
    // Starting the sweep must not send the configuration again.
    QCOMPARE(config.size(), 1);
}

void TestModelIdentPage::statusOperations() {
    // The flag selects the colour: false gives red, true gives green. The text is shown as passed.
    page->setSweepConfigStatus(QStringLiteral("✗ 扫频参数配置失败"), false);
    QCOMPARE(get<QLabel>("lblConfigResult")->styleSheet(),
             QStringLiteral("color:#f85149;font-size:12px;"));
    page->setSweepEnableStatus(QStringLiteral("▶️ 扫频测试已启动"), true);
    QCOMPARE(text("lblEnableResult"), QStringLiteral("▶️ 扫频测试已启动"));
    QCOMPARE(get<QLabel>("lblEnableResult")->styleSheet(),
             QStringLiteral("color:#22c55e;font-size:12px;"));
    // The two labels are independent; setting the enable status leaves the configuration status
    // alone.
    QCOMPARE(text("lblConfigResult"), QStringLiteral("✗ 扫频参数配置失败"));
}

// Supplies main() with the QApplication that the page's widgets need.
QTEST_MAIN(TestModelIdentPage)
#include "tst_modelidentpage.moc"
