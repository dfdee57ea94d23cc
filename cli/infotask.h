// info --id N: the motor's firmware version, product information and basic
// parameters, read through the window's command queue.
#pragma once

#include "clitask.h"

#include <QJsonObject>
#include <QStringList>

class MotorController;

class InfoTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;
    void run(CanLink *link) override;

private:
    void got(const QString &key, const QJsonValue &value);
    void end();

    MotorController *motor = nullptr;
    QJsonObject values;
    QStringList waiting; // keys not answered yet
    bool ended = false;
};
