// config dump / restore / clone: a motor's configuration as a document, read
// and written through the window's configuration session.
//   dump     read the motor, print the document or write it to -o FILE
//   restore  the differences first, then (unless --dry-run) write the groups
//            that differ, save them and read everything back
//   clone    dump --from, then restore it onto each --to in turn
#pragma once

#include "clitask.h"
#include "configsession.h"
#include "motorconfig.h"

#include <QJsonArray>
#include <QList>

#include <optional>

class AdvancedPIDController;
class MotorController;

class ConfigTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;

    bool check() override;
    void run(CanLink *link) override;

    static int exitCodeFor(ConfigOutcome outcome);

private:
    void onReadDone(bool ok, const MotorConfig &config, const QString &error);
    void onDifferences(const QList<ConfigDiff> &diffs);
    void onRestoreDone(ConfigOutcome outcome, const QStringList &mismatched,
                       const QString &message);
    void dumped(const MotorConfig &config);
    void restoreNext();
    QString prefixed(const QString &text) const;

    ConfigSession *session = nullptr;
    std::optional<MotorConfig> document; // the file's, or the clone's source
    QList<uint8_t> targets;              // restores still to run
    uint8_t current = 0;                 // the motor of the restore under way
    int worst = 0;
    QJsonArray results;
};
