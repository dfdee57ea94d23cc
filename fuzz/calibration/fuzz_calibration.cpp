// Production calibration replies: only an 8-byte frame with the calibration
// code counts as progress, and only the selected motor's while a run is on;
// any bytes decode to one of the known texts without reading past the frame.
#include "calibrationcodec.h"
#include "fuzzinput.h"
#include "motorcodec.h"

#include <QSet>

namespace {

using MotorCodec::byteAt;

const QSet<QString> &stateTexts() {
    static const QSet<QString> texts{QStringLiteral("接受指令"), QStringLiteral("标定进行中"),
                                     QStringLiteral("标定成功"), QStringLiteral("标定失败"),
                                     QStringLiteral("未知状态")};
    return texts;
}

void checkProgress(const QByteArray &data) {
    // Equality tests both directions: a frame of 7 bytes or with another code must be refused, and
    // a fitting one must not be missed.
    FUZZ_REQUIRE(CalibCodec::isProgressReply(data) ==
                 (data.size() >= 8 && byteAt(data, 1) == CalibCodec::kFunction));
    const CalibCodec::Progress p = CalibCodec::decodeProgress(data);
    FUZZ_REQUIRE(p.state == byteAt(data, 0));
    FUZZ_REQUIRE(stateTexts().contains(p.stateText) && !p.itemText.isEmpty());
    FUZZ_REQUIRE(!p.detailText.isEmpty());
    FUZZ_REQUIRE(p.ends() == (p.state == 4 || p.state == 5));
}

// Ties the text to the number of fault bits: texts are joined by "; ", so n faults give n - 1
// separators. The top two bits of b4 are masked off: b3 = 0x05, b4 = 0xC1 leaves 0x105, three
// bits, two separators.
void checkFaults(uint8_t b3, uint8_t b4) {
    const QString text = CalibCodec::hardwareFaults(b3, b4);
    const int bits = qPopulationCount(uint(b3 | (b4 & 0x3F) << 8));
    FUZZ_REQUIRE(bits == 0 ? text == QStringLiteral("无错误")
                           : text.count(QStringLiteral("; ")) == bits - 1);
}

void checkRun(FuzzInput &in, const QByteArray &data) {
    CalibCodec::Run run;
    const uint expectedId = 0x780u | (in.byte() & 0x7F);
    // The random identifier may still equal the expected one, so the check after the start
    // compares the identifiers themselves.
    const uint canId = in.byte() & 1 ? expectedId : in.be16() & 0x7FF;
    // Before start() even a matching progress frame must be refused.
    FUZZ_REQUIRE(!run.accepts(canId, data, expectedId));
    const uint8_t month = in.byte(), day = in.byte();
    const uint16_t count = in.be16();
    const int64_t startMs = int64_t(in.be32());
    run.start(in.byte(), month, day, count, startMs);
    // Month 5, day 12, count 3 must give 0x050C0003.
    FUZZ_REQUIRE(run.serial == (uint32_t(month) << 24 | uint32_t(day) << 16 | count));
    FUZZ_REQUIRE(run.accepts(canId, data, expectedId) ==
                 (canId == expectedId && CalibCodec::isProgressReply(data)));
    const int64_t later = startMs + in.be16();
    // The comparison is strict: a silence of exactly the limit is not yet too long.
    FUZZ_REQUIRE(run.silentTooLong(later) == (later - startMs > CalibCodec::kSilenceLimitMs));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    // Asks for 0 to 11 bytes, so lengths on both sides of the 8-byte minimum occur.
    const QByteArray frame = in.bytes(in.byte() % 12);
    checkProgress(frame);
    checkFaults(byteAt(frame, 3), byteAt(frame, 4));
    checkRun(in, frame);
    return 0;
}
