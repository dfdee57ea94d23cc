/*
 * Assembles and splits multi-byte numbers one byte at a time, so the host's own byte order plays
 * no part. Reads go through the range check in byteAt; writes need the bytes to exist already.
 */
#include "wirebytes.h"

namespace motorsim {

quint8 byteAt(const QByteArray &data, int offset) {
    return offset >= 0 && offset < data.size() ? quint8(data.at(offset)) : 0;
}

quint16 readLe16(const QByteArray &data, int offset) {
    return quint16(byteAt(data, offset) | byteAt(data, offset + 1) << 8);
}

quint16 readBe16(const QByteArray &data, int offset) {
    return quint16(byteAt(data, offset) << 8 | byteAt(data, offset + 1));
}

quint32 readBe32(const QByteArray &data, int offset) {
    // Widened before the shift: a high half of 0x8000 or more would overflow a signed int.
    return quint32(readBe16(data, offset)) << 16 | readBe16(data, offset + 2);
}

void writeLe16(QByteArray &data, int offset, quint16 value) {
    data[offset] = char(value & 0xFF);
    data[offset + 1] = char(value >> 8);
}

void writeBe16(QByteArray &data, int offset, quint16 value) {
    data[offset] = char(value >> 8);
    data[offset + 1] = char(value & 0xFF);
}

void writeBe32(QByteArray &data, int offset, quint32 value) {
    writeBe16(data, offset, quint16(value >> 16));
    writeBe16(data, offset + 2, quint16(value & 0xFFFF));
}

} // namespace motorsim
