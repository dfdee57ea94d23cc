// Fault controls of the stand-in adapter library, for tests. The same faults
// can be set for a whole process through the environment, read when a
// channel is initialized: AXELON_VBUS_WRITE_STATUS and
// AXELON_VBUS_UNINITIALIZE_STATUS (status numbers, 0x.. allowed) and
// AXELON_VBUS_DROP (share of frames lost, 0..1). AXELON_VBUS_NO_RECEIVE_EVENT
// (any value) makes CAN_GetValue refuse PCAN_RECEIVE_EVENT, like a library
// without a receive event.
#pragma once

#include "pcanbasic.h"

extern "C" {
// Non-zero: every CAN_Write on `channel` returns `status` and sends nothing;
// 0 accepts writes again. PCAN_ERROR_ILLHW for an unknown channel.
TPCANStatus vbus_set_write_status(TPCANHandle channel, TPCANStatus status);

// Non-zero: CAN_Uninitialize of `channel` (also through PCAN_NONEBUS) returns
// `status` and leaves the channel open; 0 lets it close again. PCAN_ERROR_ILLHW
// for an unknown channel.
TPCANStatus vbus_set_uninitialize_status(TPCANHandle channel, TPCANStatus status);

// Share (0..1) of the channel's frames lost, sent and received;
// PCAN_ERROR_ILLPARAMVAL outside that range.
TPCANStatus vbus_set_drop_rate(TPCANHandle channel, double rate);

// The receive queue of the open `channel`: frames waiting to be read, and
// frames discarded for want of room since it was initialized. Either pointer
// may be null, not both; PCAN_ERROR_INITIALIZE while the channel is closed.
TPCANStatus vbus_get_receive_queue(TPCANHandle channel, uint32_t *waiting, uint64_t *lost);

// The controller's bus state of the open `channel`: PCAN_ERROR_OK,
// PCAN_ERROR_BUSLIGHT, PCAN_ERROR_BUSHEAVY, PCAN_ERROR_BUSPASSIVE or
// PCAN_ERROR_BUSOFF (PCAN_ERROR_ILLPARAMVAL for anything else). CAN_GetStatus
// returns it; a status record announces it (with status records off, the next
// CAN_Read returns it once); at bus-off CAN_Write refuses with
// PCAN_ERROR_BUSOFF. CAN_Reset brings the state back to OK unless it is held.
TPCANStatus vbus_set_bus_state(TPCANHandle channel, TPCANStatus state);
// Non-zero: the bus state survives CAN_Reset (a wiring fault); 0: it does not.
TPCANStatus vbus_hold_bus_state(TPCANHandle channel, int hold);
// Queues an error frame on the open `channel` where PCAN_ALLOW_ERROR_FRAMES
// is on (PCAN_ERROR_ILLOPERATION otherwise): identifier `errorType` (1 bit,
// 2 form, 4 stuff, 8 other error), data: direction, error code capture, and
// the receive and transmit error counters.
TPCANStatus vbus_inject_error_frame(TPCANHandle channel, uint32_t errorType, uint8_t rxErrors,
                                    uint8_t txErrors);

typedef TPCANStatus (*VbusSetBusStateFn)(TPCANHandle channel, TPCANStatus state);
typedef TPCANStatus (*VbusHoldBusStateFn)(TPCANHandle channel, int hold);
typedef TPCANStatus (*VbusInjectErrorFrameFn)(TPCANHandle channel, uint32_t errorType,
                                              uint8_t rxErrors, uint8_t txErrors);
typedef TPCANStatus (*VbusSetWriteStatusFn)(TPCANHandle channel, TPCANStatus status);
typedef TPCANStatus (*VbusSetUninitializeStatusFn)(TPCANHandle channel, TPCANStatus status);
typedef TPCANStatus (*VbusSetDropRateFn)(TPCANHandle channel, double rate);
typedef TPCANStatus (*VbusGetReceiveQueueFn)(TPCANHandle channel, uint32_t *waiting,
                                             uint64_t *lost);
}
