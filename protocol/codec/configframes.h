// The frames of a configuration backup and restore: for every value group a
// motor reads back, its read request, the raw words of its answer and, for
// the groups that can be written, the write request built from those words.
// Raw words, not physical values, so that what was read is written back to
// the bit. Groups are named by the function code that carries them.
#pragma once

#include "canprotocol.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace ConfigFrames {

using Words = QList<quint64>;

// The read request of `func`: 0x58..0x5D ask with request type 0x01, every
// other read with 0x00.
QByteArray readRequest(uint8_t func);
// The words of a successful answer to that read long enough to hold them, in
// the order of the frame; none for a refusal, a cut-short answer or a code
// that carries no readable group.
std::optional<Words> decodeRead(uint8_t func, const QByteArray &reply);
// The write of a writable group (0xB0, 0x21, 0x22 plain, 0xBE, 0xAA, 0xBC)
// from its words; each word is cut to the bits its place carries. Empty for
// any other code or a wrong number of words.
QByteArray writeRequest(uint8_t func, const Words &words);
// A save command (0xB1, 0xBB, 0xC3, 0xCB, 0x25, 0x26): 01 func, zeros.
QByteArray saveRequest(uint8_t func);

// Whether a motor's frame answers `func` at all, and whether it took it.
bool answers(const QByteArray &reply, uint8_t func);

// An advanced parameter set as its ten words (Kp x 16, Ki x 4, Kd x 1024,
// Kd_fc, Kd_fp, Kd_fz, Out_fc, KiLmt, OutLmt, PidMode) and back. The gains
// are multiples of 1/16, 1/4 and 1/1024, which a float holds exactly, so a
// set made from words encodes to the same words.
Words advancedWords(const CanProtocol::AdvancedPIDParams &params);
CanProtocol::AdvancedPIDParams advancedParams(const Words &words);

} // namespace ConfigFrames
