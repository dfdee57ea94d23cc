/*
 * Encodes the upgrade's requests through MotorCodec::request and recognises and decodes the
 * motor's answers. The phase logic picks a request builder, sends its frame, then passes incoming
 * frames through isReplyFrom and isReply before reading any fields. Image data takes its own path:
 * groupCount sizes it, padImage fills the last group, and dataFrame cuts out one group per call.
 * parseGuardWord turns settings text into the word that jumpToBootloaderRequest sends. No state is
 * held between calls.
 */
#include "bootloaderframes.h"

#include "functioncode.h"
#include "motorcodec.h"

#include <QRegularExpression>

namespace BootloaderFrames {

namespace {
namespace Fn = CanProtocol::Fn;
using MotorCodec::kRead;
using MotorCodec::kWrite;
using MotorCodec::request;

// Absent bytes read as 0, which is not the success status that isSuccess looks for, so an empty
// reply never counts as one.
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
    return (quint64(fileSize) + kGroupBytes - 1) / kGroupBytes;
}

QByteArray padImage(const QByteArray &file) {
    QByteArray image = file;
    // The loop adds at most three bytes, so the padded size is exactly groupCount(file.size()) *
    // kGroupBytes.
    while (image.size() % kGroupBytes != 0)
        image.append(char(0xFF));
    return image;
}

QByteArray checkConnectionRequest() {
    return request(kRead, Fn::DeviceId);
}

QByteArray jumpToBootloaderRequest(uint32_t guardWord) {
    QByteArray frame = request(kWrite, Fn::JumpToBootloader);
    // The shift runs 24, 16, 8, 0, so 0xA55AC33C is sent as A5 5A C3 3C.
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = char(guardWord >> (24 - 8 * i));
    return frame;
}

std::optional<uint32_t> parseGuardWord(const QString &text) {
    // The anchored pattern must match the entire text, so a "0x" prefix, surrounding spaces or a
    // ninth digit is rejected.
    static const QRegularExpression eightHexDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{8}")));
    if (!eightHexDigits.match(text).hasMatch())
        return std::nullopt;
    // Eight hexadecimal digits always fit in 32 bits, so the conversion needs no success flag.
    return text.toUInt(nullptr, 16);
}

QByteArray prepareRequest() {
    return request(kWrite, Fn::PrepareUpgrade);
}

QByteArray finishRequest() {
    return request(kWrite, Fn::FinishTransfer);
}

QByteArray jumpToAppRequest() {
    return request(kWrite, Fn::JumpToApp);
}

QByteArray dataFrame(uint32_t group, const QByteArray &image) {
    // The first argument, elsewhere the read or write marker, carries bits 16 to 23 of the index
    // here: group 0x010000 starts 01 FD 00 00.
    QByteArray frame = request(uint8_t(group >> 16), Fn::FirmwareData);
    frame[2] = char(group >> 8);
    frame[3] = char(group);
    // Widened before multiplying; the group must lie below groupCount and the image must be
    // padded, or the loop would read past its end.
    const qsizetype base = qsizetype(group) * kGroupBytes;
    for (int i = 0; i < kGroupBytes; ++i)
        frame[7 - i] = image[base + i];
    return frame;
}

// Every bit above the device identifier takes part: a 29-bit identifier of
// another device that merely ends in 0x78x is no reply.
bool isReplyFrom(uint canId, uint8_t devId) {
    return (canId & ~0x7Fu) == 0x780u && (canId == 0x780u || (canId & 0x7Fu) == devId);
}

bool isReply(const QByteArray &data, int minLength, uint8_t code, bool anyStatus) {
    // The length is checked first, so callers that pass 8 may index bytes 0 to 7 directly
    // afterwards.
    return data.size() >= minLength && at(data, 1) == code && (anyStatus || isSuccess(data));
}

bool isSuccess(const QByteArray &data) {
    return at(data, 0) == MotorCodec::kStatusSuccess;
}

uint32_t expectedGroup(const QByteArray &data) {
    // Each byte is widened before its shift; 00 01 02 gives group 258.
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
