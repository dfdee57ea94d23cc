// Fault controls of the stand-in adapter library, for tests. The same faults
// can be set for a whole process through the environment, read when a
// channel is initialized: AXELON_VBUS_WRITE_STATUS (a status number, 0x..
// allowed) and AXELON_VBUS_DROP (share of frames lost, 0..1).
#pragma once

#include "pcanbasic.h"

extern "C" {
// Non-zero: every CAN_Write on `channel` returns `status` and sends nothing;
// 0 accepts writes again. PCAN_ERROR_ILLHW for an unknown channel.
TPCANStatus vbus_set_write_status(TPCANHandle channel, TPCANStatus status);

// Share (0..1) of the channel's frames lost, sent and received;
// PCAN_ERROR_ILLPARAMVAL outside that range.
TPCANStatus vbus_set_drop_rate(TPCANHandle channel, double rate);

typedef TPCANStatus (*VbusSetWriteStatusFn)(TPCANHandle channel, TPCANStatus status);
typedef TPCANStatus (*VbusSetDropRateFn)(TPCANHandle channel, double rate);
}
