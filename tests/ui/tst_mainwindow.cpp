// The main window as main() sets it up: form, start state, style roles,
// the style sheet and navigation.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "controllersettingspage.h"
#include "logpage.h"
#include "modelidentpage.h"
#include "monitorpage.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "pidconfigpage.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

// Opens the main window before each test function and data row, sizes and shows it as main() does,
// and then checks the form and the style sheet through the window and the probe. The window comes
// up without a peer and nothing connects it, so the state seen is the disconnected one. Most
// checks only read widgets; navigation() also clicks in the side list. QObject has to stay the
// first base class, as moc requires.
class TestMainWindow : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void topBarForm();
    void styleRoles();
    void styleSheetCoversEveryRole();
    void navigation_data();
    void navigation();
};

// The rig leaves the window hidden so that both sizes are set before it is first shown. Waiting
// for exposure matters because the tests read visibility and laid-out geometry and click on list
// items.
void TestMainWindow::init() {
    openRig(WindowRig::Peer::None, WindowRig::Shown::No);
    // The steps of main().
    window->resize(960, 680);
    window->setMinimumSize(800, 500);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindow::cleanup() {
    closeRig();
}

void TestMainWindow::startState() {
    Ui::MainWindow *ui = probe->ui();
    QCOMPARE(window->size(), QSize(960, 680));
    QCOMPARE(window->minimumSize(), QSize(800, 500));
    QCOMPARE(window->windowTitle(), QStringLiteral("Axelon V0.1"));
    QCOMPARE(ui->navList->currentRow(), 0);
    QCOMPARE(ui->pageStack->count(), 8);
    QCOMPARE(probe->currentPage(), probe->monitorPage());
    QVERIFY(ui->btnConnect->isVisible());
    QVERIFY(!ui->btnDisconnect->isVisible());
    QCOMPARE(ui->lblDot->text(), QStringLiteral("●"));
    QVERIFY(ui->lblDot->styleSheet().contains(QStringLiteral("#ef4444")));
    QCOMPARE(ui->lblStatus->text(), QStringLiteral("未连接"));
    QCOMPARE(ui->cbNodeId->count(), 1);
    QCOMPARE(ui->cbNodeId->currentText(), QStringLiteral("0x01"));
    QCOMPARE(ui->cbChannel->currentIndex(), 0);
    QCOMPARE(ui->cbBaud->currentIndex(), 0);
    QVERIFY(!probe->pollTimer()->isActive());
    QVERIFY(probe->fpsTimer()->isActive());
    QVERIFY(probe->scanTimer()->isSingleShot());
    QCOMPARE(ui->lblFps->text(), QStringLiteral("0 fps"));
    // The label starts without the prefix and gets it only at a later update, so the plain text is
    // checked first and the wait allows up to 2.5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ui->lblFps->text(), QStringLiteral("帧率: 0 fps"), 2500);
}

void TestMainWindow::topBarForm() {
    Ui::MainWindow *ui = probe->ui();
    auto items = [](QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    // The PCAN channels, then every device of Qt's CAN bus module.
    const QStringList channels = items(ui->cbChannel);
    QCOMPARE(channels.mid(0, 3), (QStringList{"PCAN-USB CH1", "PCAN-USB CH2", "PCAN-USB FD"}));
    // What follows the first three entries depends on the CAN bus plugins installed, so neither
    // their number nor their order is checked. The virtualcan plugin must be present, though; on
    // failure the message lists the channels found.
    QVERIFY2(channels.mid(3).contains(QStringLiteral("virtualcan: can0")),
             qPrintable(channels.join(QLatin1Char('|'))));
    QCOMPARE(items(ui->cbBaud),
             (QStringList{"1 Mbit/s", "500 kbit/s", "250 kbit/s", "125 kbit/s"}));
    QStringList nav;
    for (int i = 0; i < ui->navList->count(); ++i)
        nav << ui->navList->item(i)->text();
    QCOMPARE(nav, (QStringList{"📊  电机参数", "📋  CAN 报文日志", "🎛  PID离线配置参数",
                               "🔧  电机标定", "📋  电机固件升级", "⚡  电机控制",
                               "⚙️  控制器设置", "📊  模型辨识"}));
    QCOMPARE(ui->btnConnect->text(), QStringLiteral("连接"));
    QCOMPARE(ui->btnDisconnect->text(), QStringLiteral("断开"));
    QCOMPARE(ui->btnScanId->text(), QStringLiteral("🔍"));
    QCOMPARE(ui->btnScanId->size(), QSize(28, 28));
    QCOMPARE(ui->btnConnectMotor->text(), QStringLiteral("连接电机"));
    QCOMPARE(ui->btnConnectMotor->height(), 28);
    QVERIFY(ui->btnConnectMotor->toolTip().startsWith(QStringLiteral("依次查询电机参数：极对数/")));
    QCOMPARE(ui->cbNodeId->width(), 62);
    QCOMPARE(ui->lblVersion->text(), QStringLiteral("v1.0.0 · CANopen"));
    QVERIFY(ui->logoLbl->text().contains(QStringLiteral("Axelon V0.1")));
    QVERIFY(ui->logoLbl->text().contains(QStringLiteral("#22d3ee")));
    QVERIFY(ui->sidebar->width() >= 168 && ui->sidebar->width() <= 280);
    // Nothing of the top bar is cut off.
    for (QWidget *w : ui->topBar->findChildren<QWidget *>()) {
        // Hidden widgets, such as the disconnect button in this state, are passed over because a
        // layout gives them no place.
        if (w->isVisible())
            QVERIFY2(ui->topBar->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
}

// The object name is what the style sheet selects by, so it serves as the style role and two
// buttons may share one. Looking up a child by such a name is therefore ambiguous; the tests go
// through the members of the form instead.
void TestMainWindow::styleRoles() {
    Ui::MainWindow *ui = probe->ui();
    QCOMPARE(ui->btnConnect->objectName(), QStringLiteral("btnPrimary"));
    QCOMPARE(ui->btnConnectMotor->objectName(), QStringLiteral("btnPrimary"));
    QCOMPARE(ui->btnDisconnect->objectName(), QStringLiteral("btnSecondary"));
    QCOMPARE(ui->btnScanId->objectName(), QStringLiteral("btnIconSmall"));
    QCOMPARE(ui->section1->objectName(), QStringLiteral("sectionLbl"));
    QCOMPARE(ui->section1->text(), QStringLiteral("监控"));
    QCOMPARE(ui->workSplit->widget(0), ui->sidebar);
    QCOMPARE(ui->workSplit->widget(1), ui->pageStack);
}

void TestMainWindow::styleSheetCoversEveryRole() {
    const QString sheet = window->styleSheet();
    const QStringList roles{"btnPrimary",   "btnPrimarySmall", "tabActive", "tabInactive",
                            "btnSecondary", "btnGreen",        "btnRed",    "btnWarn",
                            "btnIcon",      "btnIconSmall",    "cardFrame", "subCard",
                            "sectionLbl",   "logoLbl",         "navList",   "logEdit",
                            "tagLive",      "tagCyan",         "tagYellow", "tagPurple"};
    // The character after the name is part of the test. Without it, #btnPrimarySmall would satisfy
    // btnPrimary and #btnIconSmall would satisfy btnIcon, and a missing rule would go unnoticed.
    for (const QString &role : roles)
        QVERIFY2(sheet.contains(QLatin1Char('#') + role + QLatin1Char(' ')) ||
                     sheet.contains(QLatin1Char('#') + role + QLatin1Char(',')) ||
                     sheet.contains(QLatin1Char('#') + role + QLatin1Char(':')),
                 qPrintable(role));
    for (const char *type : {"QLineEdit", "QDoubleSpinBox", "QComboBox", "QProgressBar",
                             "QHeaderView", "QScrollBar", "QSplitter::handle"})
        QVERIFY2(sheet.contains(QLatin1String(type)), type);
}

void TestMainWindow::navigation_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("page");
    // The page names must match the order of the pages in the stack: navigation() expects the list
    // row and the stack index to be equal.
    QTest::newRow("row 1") << 1 << "LogPage";
    QTest::newRow("row 5") << 5 << "MotorControlPage";
    QTest::newRow("row 2") << 2 << "PIDConfigPage";
    QTest::newRow("row 3") << 3 << "CalibrationPage";
    QTest::newRow("row 4") << 4 << "MotorInfoPage";
    QTest::newRow("row 6") << 6 << "ControllerSettingsPage";
    QTest::newRow("row 7") << 7 << "ModelIdentPage";
    QTest::newRow("back to row 0") << 0 << "MonitorPage";
}

void TestMainWindow::navigation() {
    QFETCH(int, row);
    QFETCH(QString, page);
    Ui::MainWindow *ui = probe->ui();
    // The window is new for each data row and starts on row 0, so a click there would prove
    // nothing unless another row is selected first.
    if (row == 0)
        ui->navList->setCurrentRow(3);
    QListWidgetItem *item = ui->navList->item(row);
    // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and not
    // to the list widget itself.
    QTest::mouseClick(ui->navList->viewport(), Qt::LeftButton, {},
                      ui->navList->visualItemRect(item).center());
    QCOMPARE(ui->navList->currentRow(), row);
    QCOMPARE(ui->pageStack->currentIndex(), row);
    // The class name is read from the meta object, so a page put in the wrong place is caught even
    // when the index is right.
    QCOMPARE(QString::fromLatin1(probe->currentPage()->metaObject()->className()), page);
}

AXELON_BOX_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
