// Our declarations of the PCAN-Basic adapter interface: the value types, the
// status and parameter numbers we use and the nine entry points. Shared by
// CanManager (which loads a library at run time and binds these names) and by
// the stand-in library in vbus/, which exports them.
#pragma once

#include <cstdint>

typedef uint16_t TPCANHandle;
typedef uint16_t TPCANBaudrate;
typedef uint32_t TPCANStatus;
typedef uint8_t TPCANType;
typedef uint8_t TPCANParameter;
typedef uint8_t TPCANMessageType;
typedef uint16_t TPCANLanguage;

// Channel handles of the USB adapter.
constexpr TPCANHandle PCAN_NONEBUS = 0x00;
constexpr TPCANHandle PCAN_USBBUS1 = 0x51;
constexpr TPCANHandle PCAN_USBBUS2 = 0x52;
constexpr TPCANHandle PCAN_USBBUS3 = 0x53;

// Bit-rate codes (BTR0/BTR1 register values).
constexpr TPCANBaudrate PCAN_BAUD_1M = 0x0014;
constexpr TPCANBaudrate PCAN_BAUD_500K = 0x001C;
constexpr TPCANBaudrate PCAN_BAUD_250K = 0x011C;
constexpr TPCANBaudrate PCAN_BAUD_125K = 0x031C;

// Status values: 0 is success, everything else a failure bit.
constexpr TPCANStatus PCAN_ERROR_OK = 0x00000;
constexpr TPCANStatus PCAN_ERROR_XMTFULL = 0x00001;
constexpr TPCANStatus PCAN_ERROR_OVERRUN = 0x00002;
constexpr TPCANStatus PCAN_ERROR_BUSLIGHT = 0x00004;
constexpr TPCANStatus PCAN_ERROR_BUSHEAVY = 0x00008;
constexpr TPCANStatus PCAN_ERROR_BUSOFF = 0x00010;
constexpr TPCANStatus PCAN_ERROR_QRCVEMPTY = 0x00020;
constexpr TPCANStatus PCAN_ERROR_QOVERRUN = 0x00040;
constexpr TPCANStatus PCAN_ERROR_QXMTFULL = 0x00080;
constexpr TPCANStatus PCAN_ERROR_REGTEST = 0x00100;
constexpr TPCANStatus PCAN_ERROR_NODRIVER = 0x00200;
constexpr TPCANStatus PCAN_ERROR_HWINUSE = 0x00400;
constexpr TPCANStatus PCAN_ERROR_NETINUSE = 0x00800;
constexpr TPCANStatus PCAN_ERROR_ILLHW = 0x01400;
constexpr TPCANStatus PCAN_ERROR_ILLNET = 0x01800;
constexpr TPCANStatus PCAN_ERROR_ILLCLIENT = 0x01C00;
constexpr TPCANStatus PCAN_ERROR_RESOURCE = 0x02000;
constexpr TPCANStatus PCAN_ERROR_ILLPARAMTYPE = 0x04000;
constexpr TPCANStatus PCAN_ERROR_ILLPARAMVAL = 0x08000;
constexpr TPCANStatus PCAN_ERROR_UNKNOWN = 0x10000;
constexpr TPCANStatus PCAN_ERROR_ILLDATA = 0x20000;
constexpr TPCANStatus PCAN_ERROR_BUSPASSIVE = 0x40000;
constexpr TPCANStatus PCAN_ERROR_ILLMODE = 0x80000;
constexpr TPCANStatus PCAN_ERROR_CAUTION = 0x2000000;
constexpr TPCANStatus PCAN_ERROR_INITIALIZE = 0x4000000;
constexpr TPCANStatus PCAN_ERROR_ILLOPERATION = 0x8000000;

// Parameters of CAN_GetValue / CAN_SetValue that the stand-in understands.
constexpr TPCANParameter PCAN_DEVICE_ID = 0x01;
constexpr TPCANParameter PCAN_RECEIVE_EVENT = 0x03;
constexpr TPCANParameter PCAN_API_VERSION = 0x05;
constexpr TPCANParameter PCAN_CHANNEL_VERSION = 0x06;
constexpr TPCANParameter PCAN_BUSOFF_AUTORESET = 0x07;
constexpr TPCANParameter PCAN_LISTEN_ONLY = 0x08;
constexpr TPCANParameter PCAN_CHANNEL_CONDITION = 0x0D;
constexpr TPCANParameter PCAN_HARDWARE_NAME = 0x0E;
constexpr TPCANParameter PCAN_RECEIVE_STATUS = 0x0F;
constexpr TPCANParameter PCAN_CHANNEL_FEATURES = 0x16;
constexpr TPCANParameter PCAN_BITRATE_INFO = 0x18;
constexpr TPCANParameter PCAN_ALLOW_STATUS_FRAMES = 0x1E;
constexpr TPCANParameter PCAN_ALLOW_RTR_FRAMES = 0x1F;
constexpr TPCANParameter PCAN_ALLOW_ERROR_FRAMES = 0x20;

constexpr uint32_t PCAN_PARAMETER_OFF = 0x00;
constexpr uint32_t PCAN_PARAMETER_ON = 0x01;
constexpr uint32_t PCAN_CHANNEL_UNAVAILABLE = 0x00;
constexpr uint32_t PCAN_CHANNEL_AVAILABLE = 0x01;
constexpr uint32_t PCAN_CHANNEL_OCCUPIED = 0x02;

// Message types (bit flags of TPCANMsg::MSGTYPE).
constexpr TPCANMessageType PCAN_MESSAGE_STANDARD = 0x00;
constexpr TPCANMessageType PCAN_MESSAGE_RTR = 0x01;
constexpr TPCANMessageType PCAN_MESSAGE_EXTENDED = 0x02;
constexpr TPCANMessageType PCAN_MESSAGE_ERRFRAME = 0x40;
constexpr TPCANMessageType PCAN_MESSAGE_STATUS = 0x80;

constexpr TPCANLanguage PCAN_LANGUAGE_ENGLISH = 0x409;
constexpr int PCAN_ERROR_TEXT_SIZE = 256;

// A classic CAN frame as the library hands it over.
struct TPCANMsg {
    uint32_t ID;
    TPCANMessageType MSGTYPE;
    uint8_t LEN;
    uint8_t DATA[8];
};

// Receive time: milliseconds, their overflow count, and the microseconds
// within the millisecond.
struct TPCANTimestamp {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
};

static_assert(sizeof(TPCANMsg) == 16, "message record layout");
static_assert(sizeof(TPCANTimestamp) == 8, "timestamp record layout");

// The library's calling convention: stdcall on 32-bit Windows, the
// platform's C convention everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define PCAN_CALL __stdcall
#else
#define PCAN_CALL
#endif

// Entry point signatures, as bound by name.
extern "C" {
typedef TPCANStatus(PCAN_CALL *PcanInitializeFn)(TPCANHandle channel, TPCANBaudrate btr0btr1,
                                                 TPCANType hwType, uint32_t ioPort,
                                                 uint16_t interrupt);
typedef TPCANStatus(PCAN_CALL *PcanUninitializeFn)(TPCANHandle channel);
typedef TPCANStatus(PCAN_CALL *PcanResetFn)(TPCANHandle channel);
typedef TPCANStatus(PCAN_CALL *PcanGetStatusFn)(TPCANHandle channel);
typedef TPCANStatus(PCAN_CALL *PcanReadFn)(TPCANHandle channel, TPCANMsg *message,
                                           TPCANTimestamp *timestamp);
typedef TPCANStatus(PCAN_CALL *PcanWriteFn)(TPCANHandle channel, TPCANMsg *message);
typedef TPCANStatus(PCAN_CALL *PcanGetErrorTextFn)(TPCANStatus error, TPCANLanguage language,
                                                   char *buffer);
typedef TPCANStatus(PCAN_CALL *PcanSetValueFn)(TPCANHandle channel, TPCANParameter parameter,
                                               void *buffer, uint32_t bufferLength);
typedef TPCANStatus(PCAN_CALL *PcanGetValueFn)(TPCANHandle channel, TPCANParameter parameter,
                                               void *buffer, uint32_t bufferLength);
}
