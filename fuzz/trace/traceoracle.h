// A second reader of the three trace formats, written from their
// definitions and sharing nothing with TraceParser: one pass over the whole
// file, its own tokenizer and number readers. fuzz_trace holds the parser to
// it on every file the parser accepts.
#pragma once

#include "traceformat.h"
#include "traceframe.h"

#include <QByteArray>
#include <QList>

namespace TraceOracle {

// False when the file is not a trace of `format` as the format defines it.
bool read(TraceFormat format, const QByteArray &file, QList<TraceFrame> &frames);

} // namespace TraceOracle
