// The monitor page's configuration backup and restore: "💾 备份配置" reads the
// selected motor's configuration and saves it where the user says;
// "📂 恢复配置" reads a file, shows what it would change, and on "写入并保存"
// writes, saves and verifies it. Results and failures in boxes and the
// status bar; the bytes are the session's and its codecs'.
#pragma once

#include "configsession.h"
#include "motorconfig.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMainWindow;
class CanLink;
class MonitorPage;
class MotorController;
class AdvancedPIDController;
class ConfigDiffDialog;

class ConfigDesk : public QObject {
    Q_OBJECT

public:
    ConfigDesk(QMainWindow *window, MonitorPage *page, CanLink *link, MotorController *motor,
               AdvancedPIDController *pid, QObject *parent = nullptr);

    void backup();
    void restore();

    ConfigSession *configSession() const { return session; }
    // From the click to the outcome, the differences dialog aside: the
    // replies it causes fill the pages but open no box of their own.
    bool isBusy() const { return step != Step::Idle; }

private:
    enum class Step { Idle, Backup, Preview, Writing };

    // The link is up and no backup or restore is under way; else says why.
    bool ready();
    void onReadDone(bool ok, const MotorConfig &config, const QString &error);
    void onDifferences(const QList<ConfigDiff> &diffs);
    void onRestoreDone(ConfigSession::Outcome outcome, const QStringList &mismatched,
                       const QString &message);
    void showPreview();
    void finish(const QString &status);

    QMainWindow *window;
    QPointer<CanLink> link;
    QPointer<MotorController> motor;
    ConfigSession *session;
    Step step = Step::Idle;
    uint8_t target = 0;
    QString filePath;
    MotorConfig file;
    QList<ConfigDiff> previewDiffs;
    QPointer<ConfigDiffDialog> dialog;
};
