// Frames of the firmware upgrade through the motor's bootloader: the image
// and its 4-byte groups, the requests of every phase and the replies.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

// The phases of one upgrade, in the order they run.
enum class UpgradePhase : int {
    Idle = 0,
    CheckConnection = 1,
    JumpToBootloader = 2,
    PrepareUpgrade = 3,
    TransferData = 4,
    FinishTransfer = 5,
    JumpToApp = 6,
    VerifyUpgrade = 7,
    Completed = 8,
    Failed = 9,
};
Q_DECLARE_METATYPE(UpgradePhase)

namespace BootloaderFrames {

constexpr uint32_t kVerifyId = 0x3FF;
constexpr int kGroupBytes = 4;
// The group index travels in 24 bits.
constexpr uint32_t kMaxGroups = 1u << 24;
// The word the application firmware demands before it leaves for its
// bootloader (bytes 4..7 of the jump command, most significant first), so
// that no stray frame can stop a running motor. Firmware may demand another:
// the settings can name it.
constexpr uint32_t kDefaultGuardWord = 0xA55AC33C;

// Byte 3 of a connection reply: the image the motor runs.
constexpr uint8_t kRunningApp = 0x5A;
constexpr uint8_t kRunningLoader = 0x3A;

// The description a phase is announced with; empty for Idle and Failed.
QString phaseDescription(UpgradePhase phase);

// (size + 3) / 4, for any size the image may have.
quint64 groupCount(qsizetype fileSize);
// The file's bytes, extended with 0xFF to a multiple of 4.
QByteArray padImage(const QByteArray &file);

QByteArray checkConnectionRequest();                    // 00 10, also the verification query
QByteArray jumpToBootloaderRequest(uint32_t guardWord); // 01 FF 00 00 + guard word
QByteArray prepareRequest();                            // 01 FE
QByteArray finishRequest();                             // 01 FC
QByteArray jumpToAppRequest();                          // 01 FB
// G2 FD G1 G0 R3 R2 R1 R0: the 24-bit index and the group's bytes reversed.
QByteArray dataFrame(uint32_t group, const QByteArray &image);

// A guard word as the settings hold it: exactly eight hexadecimal digits.
std::optional<uint32_t> parseGuardWord(const QString &text);

// From 0x780 itself or from 0x780 | devId.
bool isReplyFrom(uint canId, uint8_t devId);
// At least `minLength` bytes, byte 1 = `code` and, unless `anyStatus`,
// byte 0 = 0x02.
bool isReply(const QByteArray &data, int minLength, uint8_t code, bool anyStatus = false);
bool isSuccess(const QByteArray &data);
// Bytes 4..6 of a data reply, most significant first.
uint32_t expectedGroup(const QByteArray &data);
// Byte 3 of a connection reply as "App", "Loader" or "未知(0x..)".
QString runningImageText(uint8_t image);
// "11 22 33", upper case.
QString hex(const QByteArray &bytes);

} // namespace BootloaderFrames
