// The trace file formats other CAN tools read, chosen by the file's extension:
//   .log  candump -L lines: "(1702000000.123456) can0 181#0011AABB R"
//   .trc  the adapter vendor's trace, version 2.1
//   .csv  timestamp,arbitration_id,extended,remote,error,dlc,data (data in base64)
#pragma once

#include <QString>

enum class TraceFormat { CandumpLog, Trc, Csv };

// False when the extension is none of the three.
bool traceFormatForPath(const QString &path, TraceFormat &format);
// "*.log *.trc *.csv" filters for file dialogs.
QString traceFileFilter();
