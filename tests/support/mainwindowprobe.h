// Reads and drives the main window's private state in tests and benchmarks.
// Include only in targets that link axelon_shelltest (it needs the generated form).
#pragma once

#include "calibrationcontroller.h"
#include "linkdesk.h"
#include "mainwindow.h"
#include "reentranttimer.h"
#include "scancontroller.h"
#include "tracedesk.h"
#include "ui_mainwindow.h"

#include <QScrollArea>
#include <QTimer>

// Reads private members directly, so MainWindow has to declare this class a friend. The probe
// keeps a reference and owns nothing: the window must outlive it, and the pointers it hands out
// are the window's own.
class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow &window)
        : w(window) {}

    Ui::MainWindow *ui() const { return w.ui; }
    CanManager *canManager() const { return w.canManager; }
    MotorController *motorController() const { return w.motorController; }
    AdvancedPIDController *advancedPidController() const { return w.advancedPidController; }
    PIDConfigPage *pidConfigPage() const { return w.pidConfigPage; }
    MonitorPage *monitorPage() const { return w.monitorPage; }
    LogPage *logPage() const { return w.logPage; }
    CalibrationPage *calibrationPage() const { return w.calibrationPage; }
    ControllerSettingsPage *controllerSettingsPage() const { return w.controllerSettingsPage; }
    ModelIdentPage *modelIdentPage() const { return w.modelIdentPage; }
    MotorControlPage *motorControlPage() const { return w.motorControlPage; }
    RealtimeLoop *realtimeLoop() const { return w.realtimeLoop; }
    MotorInfoPage *motorInfoPage() const { return w.motorInfoPage; }
    BootloaderController *bootloaderController() const { return w.bootloaderController; }
    // The page shown, inside the scroll area that holds it in the page stack.
    QWidget *currentPage() const {
        // The cast gives null for an empty stack or a page without a scroll area, and the caller
        // then gets null too.
        auto *area = qobject_cast<QScrollArea *>(w.ui->pageStack->currentWidget());
        return area ? area->widget() : nullptr;
    }
    QTimer *pollTimer() const { return w.pollTimer; }
    TraceRecorder *traceRecorder() const { return w.traceDesk->recorder(); }
    ReceivePacer *receivePacer() const { return w.receivePacer; }
    QTimer *fpsTimer() const { return w.fpsTimer; }
    // The timer has no accessor, so it is looked up by type among the direct children. A second
    // QTimer placed directly under the scan controller would make the result ambiguous.
    QTimer *scanTimer() const {
        return w.scanController->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    }
    QTimer *silenceTimer() const { return w.silenceTimer; }

    bool canConnected() const { return w.canConnected; }
    quint32 rxCount() const { return w.linkDesk->rxCount(); }
    uint8_t devId() const { return w.devId; }
    bool scanning() const { return w.scanController->isScanning(); }
    // What the running or the last scan found; absent when nothing.
    const QSet<uint8_t> *scannedIds() const {
        const QList<uint8_t> ids = w.scanController->found();
        found = QSet<uint8_t>(ids.cbegin(), ids.cend());
        return found.isEmpty() ? nullptr : &found;
    }
    const CalibCodec::Run &calibRun() const { return w.calibrationController->state(); }
    // Made at the first start.
    ReentrantTimer *calibTimer() const {
        return w.calibrationController->findChild<ReentrantTimer *>(QString(),
                                                                    Qt::FindDirectChildrenOnly);
    }

    // Runs one poll step at once, without waiting for the poll timer.
    void poll() { w.onPoll(); }

private:
    MainWindow &w;
    mutable QSet<uint8_t> found;
};
