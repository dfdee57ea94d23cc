// Byte order helpers for the motor's frames. Offsets are data-byte positions;
// reads of bytes beyond the end give 0.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace motorsim {

quint8 byteAt(const QByteArray &data, int offset);
quint16 readLe16(const QByteArray &data, int offset);
quint16 readBe16(const QByteArray &data, int offset);
quint32 readBe32(const QByteArray &data, int offset);

void writeLe16(QByteArray &data, int offset, quint16 value);
void writeBe16(QByteArray &data, int offset, quint16 value);
void writeBe32(QByteArray &data, int offset, quint32 value);

} // namespace motorsim
