// scan [--timeout MS]: the motors that answer the identifier scan, ascending.
#pragma once

#include "clitask.h"

class ScanTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;
    void run(CanLink *link) override;

private:
    void onFinished(const QList<uint8_t> &ids);
};
