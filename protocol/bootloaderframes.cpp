/*
 * Builds the 8-byte request frames of a firmware upgrade, pads and splits the image into 4-byte
 * groups, and interprets the replies. Requests start from command(), which zero-fills the frame,
 * so each builder sets only the bytes that differ. Nothing is kept between calls: the caller
 * tracks the group index and passes an image that has already been through padImage, because
 * dataFrame reads a whole group at a time.
 */
#include "bootloaderframes.h"

namespace BootloaderFrames {

namespace {
constexpr int kFrameSize = 8;
constexpr uint8_t kQuery = 0x00;
constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kSuccess = 0x02;
constexpr uint8_t kConnectionCode = 0x10;
constexpr uint8_t kDataCode = 0xFD;

QByteArray command(uint8_t type, uint8_t code) {
    QByteArray frame(kFrameSize, '\0');
    frame[0] = char(type);
    frame[1] = char(code);
    return frame;
}

// A byte beyond the end reads as 0, so short replies can be tested without a separate length
// check; i must not be negative.
uint8_t at(const QByteArray &data, int i) {
    return i < data.size() ? uint8_t(data[i]) : 0;
}
} // namespace

QString phaseDescription(UpgradePhase phase) {
    switch (phase) {
    case UpgradePhase::CheckConnection:
        return QStringLiteral("检查电机连接...");
    case UpgradePhase::JumpToBootloader:
        return QStringLiteral("跳转至 Bootloader...");
    case UpgradePhase::PrepareUpgrade:
        return QStringLiteral("准备升级...");
    case UpgradePhase::TransferData:
        return QStringLiteral("传输固件数据...");
    case UpgradePhase::FinishTransfer:
        return QStringLiteral("完成数据传输...");
    case UpgradePhase::JumpToApp:
        return QStringLiteral("跳转至应用程序...");
    case UpgradePhase::VerifyUpgrade:
        return QStringLiteral("验证升级结果...");
    case UpgradePhase::Completed:
        return QStringLiteral("升级完成");
    case UpgradePhase::Idle:
    case UpgradePhase::Failed:
        break;
    }
    return QString();
}

quint64 groupCount(qsizetype fileSize) {
    // Rounds up: 5 bytes give (5 + 3) / 4 = 2 groups, and an empty file gives 0.
    return (quint64(fileSize) + kGroupBytes - 1) / kGroupBytes;
}

QByteArray padImage(const QByteArray &file) {
    QByteArray image = file;
    // A 6-byte file gains two 0xFF bytes; a length that is already a multiple of 4 stays
    // unchanged.
    while (image.size() % kGroupBytes != 0)
        image.append(char(0xFF));
    return image;
}

QByteArray checkConnectionRequest() {
    return command(kQuery, kConnectionCode);
}

QByteArray jumpToBootloaderRequest() {
    QByteArray frame = command(kWrite, 0xFF);
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = char(kGuardWord[i]);
    return frame;
}

QByteArray prepareRequest() {
    return command(kWrite, 0xFE);
}

QByteArray finishRequest() {
    return command(kWrite, 0xFC);
}

QByteArray jumpToAppRequest() {
    return command(kWrite, 0xFB);
}

QByteArray dataFrame(uint32_t group, const QByteArray &image) {
    // Byte 0 carries the top 8 bits of the index in place of a command type: group 0x012345 starts
    // 01 FD 23 45.
    QByteArray frame = command(uint8_t(group >> 16), kDataCode);
    frame[2] = char(group >> 8);
    frame[3] = char(group);
    const qsizetype base = qsizetype(group) * kGroupBytes;
    // The group's first byte lands in byte 7 and its fourth in byte 4.
    for (int i = 0; i < kGroupBytes; ++i)
        frame[7 - i] = image[base + i];
    return frame;
}

bool isReplyFrom(uint canId, uint8_t devId) {
    // 0x780 itself is accepted for whichever device is selected; with devId 5, 0x785 matches and
    // 0x786 does not.
    return (canId & 0xF80u) == 0x780u && (canId == 0x780u || (canId & 0x7Fu) == devId);
}

bool isReply(const QByteArray &data, int minLength, uint8_t code, bool anyStatus) {
    return data.size() >= minLength && at(data, 1) == code && (anyStatus || isSuccess(data));
}

bool isSuccess(const QByteArray &data) {
    return at(data, 0) == kSuccess;
}

uint32_t expectedGroup(const QByteArray &data) {
    // Bytes 01 02 03 at positions 4 to 6 give 0x010203.
    return uint32_t(at(data, 4)) << 16 | uint32_t(at(data, 5)) << 8 | at(data, 6);
}

QString runningImageText(uint8_t image) {
    if (image == kRunningApp)
        return QStringLiteral("App");
    if (image == kRunningLoader)
        return QStringLiteral("Loader");
    return QStringLiteral("未知(0x%1)").arg(image, 2, 16, QLatin1Char('0'));
}

QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace BootloaderFrames
