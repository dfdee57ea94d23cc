// send ID#HEX: one frame on the bus.
#pragma once

#include "clitask.h"

class SendTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;
    void run(CanLink *link) override;
};
