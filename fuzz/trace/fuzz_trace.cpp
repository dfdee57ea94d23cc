// Trace files: any bytes, saved as a .log, .trc or .csv file and read the
// way the CAN log page opens one. Invariants: a fault is reported and yields
// no frame; every frame read is one the bus can carry (at most 8 bytes, an
// identifier of 11 or 29 bits); the file reader agrees with the line parser;
// a file it accepts is read the same by a second reader written from the
// formats' definitions (traceoracle.h); and the frames read, written back in
// the same format, read back the same.
#include "fuzzinput.h"
#include "tracefile.h"
#include "traceoracle.h"
#include "traceparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const char *const kSuffixes[] = {"log", "trc", "csv"};

// In memory where there is a tmpfs (saving a file syncs it to disk), and
// removed when the run ends.
QString fuzzPath(int format, const char *name) {
    static const QTemporaryDir dir((QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                        ? QStringLiteral("/dev/shm")
                                        : QDir::tempPath()) +
                                   QStringLiteral("/fuzz_trace_XXXXXX"));
    return QStringLiteral("%1/%2.%3")
        .arg(dir.path(), QLatin1String(name), QLatin1String(kSuffixes[format]));
}

void save(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(bytes) == bytes.size());
}

void checkFrame(const TraceFrame &frame) {
    FUZZ_REQUIRE(frame.data.size() <= 8);
    FUZZ_REQUIRE(frame.canId <= (frame.extended ? 0x1FFFFFFFu : 0x7FFu));
    FUZZ_REQUIRE(!frame.remote || frame.data.isEmpty());
}

// The parser fed line by line, as the reader splits the file (a byte order
// mark first is no part of line 1; a line longer than any trace's is a fault).
qint64 parsedFrames(TraceFormat format, const QByteArray &bytes) {
    TraceParser parser(format);
    TraceFrame frame;
    QString error;
    qint64 frames = 0;
    for (qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if ((end < 0 ? bytes.size() : end) - start > TraceFile::kMaxLineBytes)
            return -1;
        end = end < 0 ? bytes.size() : end + 1;
        const TraceParser::Result r = parser.parse(bytes.mid(start, end - start), frame, error);
        if (r == TraceParser::Result::Error)
            return -1;
        frames += r == TraceParser::Result::Frame;
        start = end;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const int format = in.byte() % 3;
    const int maxFrames = 1 + in.byte() % 8;
    const QByteArray bytes = in.rest();
    const QString path = fuzzPath(format, "in");
    save(path, bytes);

    const TraceFile::ReadResult read = TraceFile::read(path, maxFrames);
    const qint64 parsed = parsedFrames(TraceFormat(format), bytes);
    if (!read.error.isEmpty()) {
        FUZZ_REQUIRE(read.frames.isEmpty() && parsed < 0);
        return 0;
    }
    FUZZ_REQUIRE(parsed == read.total);
    FUZZ_REQUIRE(read.frames.size() == std::min<qint64>(read.total, maxFrames));
    for (const TraceFrame &frame : read.frames)
        checkFrame(frame);
    QList<TraceFrame> expected;
    FUZZ_REQUIRE(TraceOracle::read(TraceFormat(format), bytes, expected));
    FUZZ_REQUIRE(expected.size() == read.total);
    FUZZ_REQUIRE(expected.mid(expected.size() - read.frames.size()) == read.frames);

    const QString copy = fuzzPath(format, "copy");
    QString error;
    FUZZ_REQUIRE(TraceFile::write(copy, read.frames, error));
    const TraceFile::ReadResult again = TraceFile::read(copy, maxFrames);
    FUZZ_REQUIRE(again.error.isEmpty() && again.frames == read.frames);
    return 0;
}
