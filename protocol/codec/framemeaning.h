// What a frame on the bus means in the motor protocol, in words, so that a
// trace reads like a protocol analyser: "读取 kt 值 → 0.0004", "状态帧 …",
// "升级数据 第 12 组". Built from the same codecs the program sends and
// decodes with, so the words are what the program itself would make of the
// frame. Only standard data frames are the protocol's: a 29-bit or remote
// frame, and any frame this protocol does not name, has no meaning (empty).
#pragma once

#include <QByteArray>
#include <QString>

namespace FrameMeaning {

enum class Direction { Received, Sent };

QString describe(uint canId, bool extended, bool remote, const QByteArray &data,
                 Direction direction);

} // namespace FrameMeaning
