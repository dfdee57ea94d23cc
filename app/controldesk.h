// The motor control concern of the window: the control page's requests to
// the motor controller and their results, and real-time control, which runs
// in a RealtimeLoop between the page and the link.
//
// connectPage() makes the page's rows of the window's first connection
// table, in their order; the window's result slots forward to the on…
// operations here.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMainWindow;
class CanLink;
class MonitorPage;
class MotorController;
class MotorControlPage;
class RealtimeLoop;

class ControlDesk : public QObject {
    Q_OBJECT

public:
    // `window` parents the boxes and shows the status bar's notes; `monitor`
    // logs the real-time commands sent. While `quiet` says so, the replies a
    // configuration backup or restore causes (version, PID and limit results)
    // open no box.
    ControlDesk(QMainWindow *window, MotorControlPage *page, MonitorPage *monitor,
                MotorController *motor, RealtimeLoop *loop, CanLink *link,
                std::function<bool()> quiet);

    void connectPage();
    // The page's requests to the loop and the loop's reports to the page.
    static void joinLoop(MotorControlPage *page, RealtimeLoop *loop);

    void onMotorEnabled(bool success);
    void onMotorDisabled(bool success);
    void onVersionReceived(const QString &version);
    void onControlModeSet(bool success);
    void onPIDParamsSet(bool success);
    void onLimitsSet(bool success);
    void onLimitsSaved(bool success);
    void onOperationCompleted(bool success, const QString &desc);

    // A result's box: information "成功" with `done`, or warning "失败" with `failed`.
    void showResultBox(bool success, const QString &done, const QString &failed);

private:
    void reportResult(const QString &desc, bool success);
    void showPageWarning(const QString &title, const QString &text);
    void onRealtimeStarted(int controlMode, uchar nodeId);
    void onRealtimeStopped();

    QMainWindow *window;
    MotorControlPage *page;
    MonitorPage *monitor;
    MotorController *motor;
    RealtimeLoop *loop;
    CanLink *link;
    std::function<bool()> quiet;
};
