/*
 * Builds the main window in a fixed order and takes it down again. The two adapters come first,
 * then the switch over them and the controllers that send through it, then the form, the pages and
 * the desks that join pages to controllers. The timers and the signal connections follow, and the
 * link, calibration and configuration desks come last because they are handed objects made
 * earlier. The connection flag and the motor identifier live in the window: the link desk writes
 * them through pointers, and other desks read them through callbacks or a pointer.
 */
#include "mainwindow.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "bushealthdesk.h"
#include "calibrationcontroller.h"
#include "calibrationdesk.h"
#include "calibrationpage.h"
#include "canmanager.h"
#include "configdesk.h"
#include "controldesk.h"
#include "controllersettingspage.h"
#include "linkdesk.h"
#include "linkswitch.h"
#include "logpage.h"
#include "modelidentpage.h"
#include "monitordesk.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "pagescrollarea.h"
#include "pidconfigpage.h"
#include "qtcanlink.h"
#include "realtimeloop.h"
#include "receivepacer.h"
#include "reentranttimer.h"
#include "scancontroller.h"
#include "servicesdesk.h"
#include "tracedesk.h"
#include "transmitdesk.h"
#include "ui_mainwindow.h"

#include <QDebug>

#include <QFile>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

namespace {

// A missing sheet is only logged; the empty string returned then leaves the widgets with their
// default look.
QString loadStyleSheet() {
    QFile file(QStringLiteral(":/styles/axelon.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("[MainWindow] style sheet missing from the resources");
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The timer is returned stopped, so the caller or a desk decides when it starts; the parent owns
// it.
QTimer *makeTimer(QObject *parent, int intervalMs, bool singleShot) {
    // Reentrant: polling goes on under a box opened while a frame is handled.
    auto *timer = new ReentrantTimer(parent);
    // Coarse timers may fire 5 % late: the frame rate is counted per exact second.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow) {
    canManager = new CanManager(this);
    qtCanLink = new QtCanLink(this);
    // The controllers below get the switch and not an adapter, so they need no change when the
    // user connects through the other one.
    link = new LinkSwitch(canManager, qtCanLink, this);
    motorController = new MotorController(link, this);
    advancedPidController = new AdvancedPIDController(link, this);
    bootloaderController = new BootloaderController(link, this);
    realtimeLoop = new RealtimeLoop(link, this);
    calibrationController = new CalibrationController(link, this);

    // The form must exist before createPages, which adds the pages to its stack, and the pages
    // before the desks, which take their pointers.
    buildForm();
    setWindowTitle(QStringLiteral("Axelon V0.1"));

    createPages();
    // Before the receive pacer, so the recorder hears each write first.
    traceDesk = new TraceDesk(this, link, logPage);
    // A configuration backup or restore reports its own outcome.
    const auto configRunning = [this] { return configDesk && configDesk->isBusy(); };
    servicesDesk = new ServicesDesk(
        this, link, {monitorPage, calibrationPage, controllerSettingsPage, modelIdentPage},
        [this] { return canConnected; }, [this] { return devId; });
    // The callbacks capture the window and read its members when called, so the desk sees the
    // current connection state and not the one at construction. The same holds for configRunning:
    // configDesk is still null here, which its null test covers until makeDesks has run.
    monitorDesk = new MonitorDesk(
        this, link, motorController, {monitorPage, calibrationPage, motorControlPage},
        [this] { return canConnected; }, configRunning);
    controlDesk = new ControlDesk(this, motorControlPage, monitorPage, motorController,
                                  realtimeLoop, link, configRunning);
    pidDesk =
        new PidDesk(this, motorController, advancedPidController, pidConfigPage, configRunning);
    upgradeDesk = new UpgradeDesk(this, bootloaderController, motorController, motorInfoPage);
    transmitDesk = new TransmitDesk(this, link, logPage->transmitList(), monitorPage,
                                    [this] { return canConnected; });
    busHealthDesk = new BusHealthDesk(this, link, ui->lblBusState, ui->lblBusLoad, statusBar());
    makePageConnections();
    applyStyles();

    {
        // The blocker keeps the list from announcing this first selection; it ends with the
        // braces, so later selections are signalled as usual.
        const QSignalBlocker blocker(ui->navList);
        ui->navList->setCurrentRow(0);
    }

    // Made but not started: the link desk starts it when a link comes up without a receive event,
    // and stops it when the link goes down.
    pollTimer = makeTimer(this, 1, false);
    receivePacer = new ReceivePacer(canManager, this);
    fpsTimer = makeTimer(this, 1000, false);
    // Runs with or without a link; each tick shows the frames counted since the last one and
    // resets the count, which makes the number frames per second.
    fpsTimer->start();
    // Single shot, started at each link-up: two seconds later the link desk compares its frame
    // counter with the value it had then.
    silenceTimer = makeTimer(this, 2000, true);

    makeWindowConnections();
    makeDesks();
}

void MainWindow::makeDesks() {
    // The values fill LinkDesk::Parts by position, so their order must match the declarations in
    // that struct. Neighbours of one type, such as the two buttons, the three labels or the two
    // timers, can be swapped without a compile error. The pointers are copied here, so the timers,
    // the pacer and the scan controller must be set before this call; only canConnected and devId
    // are passed by address, for the desk to write.
    linkDesk = new LinkDesk({this,
                             statusBar(),
                             ui->btnConnect,
                             ui->btnDisconnect,
                             ui->lblDot,
                             ui->lblStatus,
                             ui->lblFps,
                             ui->cbChannel,
                             ui->cbBaud,
                             ui->cbNodeId,
                             canManager,
                             receivePacer,
                             pollTimer,
                             silenceTimer,
                             scanController,
                             motorController,
                             advancedPidController,
                             bootloaderController,
                             calibrationController,
                             monitorPage,
                             pidConfigPage,
                             motorInfoPage,
                             &canConnected,
                             &devId,
                             link,
                             qtCanLink},
                            this);
    // Emitted in the middle of a selection: the controllers already have the new identifier, but
    // the bootloader controller and the information page get it only after this slot returns.
    connect(linkDesk, &LinkDesk::motorSelected, this, &MainWindow::showSelectionOnPages);
    calibrationDesk =
        new CalibrationDesk({this, calibrationController, calibrationPage, &canConnected}, this);
    connect(calibrationController, &CalibrationController::frameSent, this,
            &MainWindow::logSentFrame);
    configDesk =
        new ConfigDesk(this, monitorPage, link, motorController, advancedPidController, this);
}

MainWindow::~MainWindow() {
    // Nothing may reach the window while it goes: no timer, no box from a
    // failing close (its event loop would run the timers over a dying form),
    // and no signal of the manager, which closes again as it is destroyed.
    for (QTimer *timer : {pollTimer, fpsTimer, silenceTimer})
        timer->stop();
    disconnect(scanController, nullptr, this, nullptr);
    receivePacer->stop();
    disconnect(canManager, nullptr, this, nullptr);
    disconnect(link, nullptr, this, nullptr);
    disconnect(motorController, nullptr, this, nullptr);
    disconnect(advancedPidController, nullptr, this, nullptr);
    disconnect(bootloaderController, nullptr, this, nullptr); // it cancels as it goes
    // The context object is the manager itself, not the window, so errors from the closes below
    // and from its own destruction still reach the log.
    connect(canManager, &CanManager::errorOccurred, canManager,
            [](const QString &msg) { qWarning().noquote() << "[MainWindow]" << msg; });
    // Both adapters are closed directly, since the switch would reach only the one selected.
    canManager->disconnectDevice();
    qtCanLink->disconnectDevice();
    // Frees only the structure of pointers; the widgets are children of the window and go with it
    // afterwards. No slot may use ui from here on.
    delete ui;
    ui = nullptr;
}

// The row is used directly as the page index, so the list entries must stand in the order in which
// createPages fills the stack.
void MainWindow::onNavChanged(int row) {
    ui->pageStack->setCurrentIndex(row);
}

// The resources must be registered before anything opens a ":/" path, such as the style sheet. The
// macro has to stay in a function outside any namespace, as Qt requires. Calling statusBar()
// creates the bar if the form has none.
void MainWindow::buildForm() {
    // The static library drops an unreferenced resource initialiser.
    Q_INIT_RESOURCE(axelon);
    ui->setupUi(this);
    // The next-step hints go here; there from the start, so the pages do not
    // jump when the first one appears.
    statusBar()->setSizeGripEnabled(false);
}

void MainWindow::createPages() {
    monitorPage = new MonitorPage;
    logPage = new LogPage;
    pidConfigPage = new PIDConfigPage;
    calibrationPage = new CalibrationPage;
    motorInfoPage = new MotorInfoPage;
    motorControlPage = new MotorControlPage;
    controllerSettingsPage = new ControllerSettingsPage;
    modelIdentPage = new ModelIdentPage;

    // This order fixes the stack index of each page: row 0 shows monitorPage, row 2 pidConfigPage
    // and row 5 motorControlPage. A new page in the middle shifts those after it. The stack holds
    // the scroll areas, so its widgets are not the pages themselves.
    const QList<QWidget *> pages{
        monitorPage,   logPage,          pidConfigPage,          calibrationPage,
        motorInfoPage, motorControlPage, controllerSettingsPage, modelIdentPage};
    for (QWidget *page : pages)
        ui->pageStack->addWidget(new PageScrollArea(page));
}

// The new names replace those from the form, and two buttons then share btnPrimary, so a lookup by
// the old name finds nothing; the ui pointers stay valid.
void MainWindow::applyStyles() {
    // Style roles: the one sheet styles widgets by these names, so it is
    // set once, after every page and the window have taken theirs.
    ui->btnConnect->setObjectName(QStringLiteral("btnPrimary"));
    ui->btnConnectMotor->setObjectName(QStringLiteral("btnPrimary"));
    ui->btnDisconnect->setObjectName(QStringLiteral("btnSecondary"));
    ui->btnScanId->setObjectName(QStringLiteral("btnIconSmall"));
    ui->section1->setObjectName(QStringLiteral("sectionLbl"));
    setStyleSheet(loadStyleSheet());

    // With stretch 0 the left pane keeps its width when the window grows, and the right one takes
    // the extra space.
    ui->workSplit->setStretchFactor(0, 0);
    ui->workSplit->setStretchFactor(1, 1);
    ui->workSplit->setSizes({160, 588});
}
