/*
 * Holds the trace rows in a deque of at most maxRows and turns them into cell texts and colours
 * when a view asks through data(). Rows enter by append() or reset(), both of which announce the
 * change to the views before and after touching the deque. A cell's text comes from its own row
 * alone, except Δt, which also needs the row above.
 */
#include "tracemodel.h"

#include "framelogtext.h"
#include "framemeaning.h"
#include "uicolors.h"

#include <QColor>
#include <QDateTime>

namespace {

// A 29-bit identifier needs up to eight hex digits.
constexpr int kExtendedDigits = 8;

// Three decimals keep the full microsecond: 1234 µs gives "1.234 ms".
QString deltaText(qint64 us) {
    return QStringLiteral("%1 ms").arg(double(us) / 1000.0, 0, 'f', 3);
}

// Parsed once: a repaint asks for the colour of every visible cell.
QColor colourOf(const TraceRow &row, int column) {
    static const QColor time(UiColors::kTraceTime);
    static const QColor id(UiColors::kTraceId);
    static const QColor bytes(UiColors::kTraceBytes);
    static const QColor meaning(UiColors::kTraceMeaning);
    static const QColor received(FrameLogText::colour(true));
    static const QColor sent(FrameLogText::colour(false));
    switch (column) {
    case TraceModel::Time:
    case TraceModel::Delta:
        return time;
    case TraceModel::Direction:
        return row.rx ? received : sent;
    case TraceModel::Id:
        return id;
    case TraceModel::Meaning:
        // A note takes the sent frames' colour here, whatever its rx flag says.
        return row.kind == TraceRow::Kind::Note ? sent : meaning;
    default:
        return bytes;
    }
}

constexpr qint64 kMinuteUs = 60 * 1000 * 1000;
// The product is 64-bit because kMinuteUs is; 86,400,000,000 would not fit an int.
constexpr qint64 kDayUs = 24 * 60 * kMinuteUs;

// The local zone's offset, looked up again only in another minute.
qint64 localOffsetUs(qint64 timeUs) {
    // No time from 1970 on falls in minute -1, so the first such call looks the offset up.
    static qint64 minute = -1;
    static qint64 offsetUs = 0;
    if (timeUs / kMinuteUs != minute) {
        minute = timeUs / kMinuteUs;
        // The offset comes in seconds and is widened before it is scaled: eight hours are
        // 28,800,000,000 µs, past 32 bits.
        offsetUs =
            qint64(QDateTime::fromMSecsSinceEpoch(timeUs / 1000).offsetFromUtc()) * 1000 * 1000;
    }
    return offsetUs;
}

// Writes a non-negative value right to left, padded with zeros, and moves `out` past it: 7 in two
// digits gives "07". Digits beyond the width are dropped.
void putDigits(QChar *&out, qint64 value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + int(value % 10));
        value /= 10;
    }
    out += digits;
}

} // namespace

TraceModel::TraceModel(int maxRows, QObject *parent)
    : QAbstractTableModel(parent)
    , maxRows(maxRows) {}

// A table's cells have no children, so a valid parent has no rows.
int TraceModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int TraceModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QStringList titles = {QStringLiteral("时间"), QStringLiteral("Δt"),
                                       QStringLiteral("方向"), QStringLiteral("ID"),
                                       QStringLiteral("类型"), QStringLiteral("DLC"),
                                       QStringLiteral("数据"), QStringLiteral("含义")};
    return header(titles, section, orientation, role);
}

QVariant TraceModel::header(const QStringList &titles, int section, Qt::Orientation orientation,
                            int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= titles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return titles[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

QVariant TraceModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(rows.size()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ForegroundRole:
        return colour(rows[std::size_t(index.row())], index.column());
    case Qt::ToolTipRole:
        // TraceDelegate elides the last column, this one, to its cell; the tooltip gives the text
        // whole.
        return index.column() == Meaning ? text(index.row(), Meaning) : QVariant();
    default:
        return QVariant();
    }
}

QString TraceModel::text(int index, int column) const {
    const TraceRow &r = rows[std::size_t(index)];
    switch (column) {
    case Time:
        return timeText(r.timeUs);
    case Delta:
        // The first kept row has nothing to measure from. Once append() drops old rows, the new
        // first row loses its Δt as well.
        return index == 0 ? QString() : deltaText(r.timeUs - rows[std::size_t(index - 1)].timeUs);
    case Direction:
        return FrameLogText::arrow(r.rx) + (r.rx ? QStringLiteral(" RX") : QStringLiteral(" TX"));
    case Id:
        return r.isAdapterRecord() ? QString() : idText(r.canId, r.extended);
    case Type:
        return typeText(r);
    case Dlc:
        return QString::number(r.data.size());
    case Data:
        return FrameLogText::bytes(r.data);
    case Meaning:
        return meaningText(r);
    default:
        return QString();
    }
}

// "HH:mm:ss.zzzuuu", local time of day.
QString TraceModel::timeText(qint64 timeUs) {
    // % keeps the sign in C++, so a day is added and the remainder taken again. Time 0 at UTC-5
    // gives -18,000 s, then 68,400 s, shown as 19:00:00.
    const qint64 local = ((timeUs + localOffsetUs(timeUs)) % kDayUs + kDayUs) % kDayUs;
    // The 15 characters start as colons; the bare ++out steps below leave two of them standing as
    // separators.
    QString text(15, QLatin1Char(':'));
    QChar *out = text.data();
    putDigits(out, local / (3600 * 1000000LL), 2);
    ++out;
    putDigits(out, local / (60 * 1000000LL) % 60, 2);
    ++out;
    putDigits(out, local / 1000000 % 60, 2);
    *out++ = QLatin1Char('.');
    putDigits(out, local % 1000000, 6);
    return text;
}

QString TraceModel::idText(uint canId, bool extended) {
    if (!extended)
        return FrameLogText::identifier(canId);
    return QStringLiteral("0x%1").arg(canId, kExtendedDigits, 16, QLatin1Char('0')).toUpper();
}

QString TraceModel::typeText(const TraceRow &row) {
    // Without a default label, a compiler can warn when a new Kind is not handled here.
    switch (row.kind) {
    case TraceRow::Kind::Remote:
        return row.extended ? QStringLiteral("扩展远程") : QStringLiteral("远程");
    case TraceRow::Kind::Status:
        return QStringLiteral("状态");
    case TraceRow::Kind::Error:
        return QStringLiteral("错误帧");
    case TraceRow::Kind::Note:
        return QStringLiteral("注释");
    case TraceRow::Kind::Data:
        break;
    }
    return row.extended ? QStringLiteral("扩展") : QStringLiteral("标准");
}

QString TraceModel::meaningText(const TraceRow &row) {
    // A row's own note takes precedence over decoding, and a Note row shows its note even when
    // empty.
    if (!row.note.isEmpty() || !row.isFrame())
        return row.note;
    if (row.isAdapterRecord())
        return QString(); // the adapter's, not the protocol's
    return FrameMeaning::describe(
        row.canId, row.extended, row.kind == TraceRow::Kind::Remote, row.data,
        row.rx ? FrameMeaning::Direction::Received : FrameMeaning::Direction::Sent);
}

QColor TraceModel::colour(const TraceRow &row, int column) {
    return colourOf(row, column);
}

// The deque passes the cap briefly between the two steps. With a cap of 1000 and 990 rows, adding
// 30 announces rows 990 to 1019, then removes 0 to 19 and returns 20; row numbers kept by a caller
// shift down by that much. A batch larger than the cap loses its own oldest rows too.
int TraceModel::append(const QList<TraceRow> &added) {
    // An empty batch would announce a range whose last row lies before its first.
    if (added.isEmpty())
        return 0;
    const int first = int(rows.size());
    beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
    rows.insert(rows.end(), added.begin(), added.end());
    endInsertRows();
    const int excess = int(rows.size()) - maxRows;
    if (excess <= 0)
        return 0;
    beginRemoveRows(QModelIndex(), 0, excess - 1);
    rows.erase(rows.begin(), rows.begin() + excess);
    endRemoveRows();
    return excess;
}

void TraceModel::reset(const QList<TraceRow> &shown) {
    beginResetModel();
    // 1200 rows under a cap of 1000 start at 200; a shorter list would give a negative start
    // without the qMax.
    const qsizetype from = qMax<qsizetype>(0, shown.size() - maxRows);
    rows.assign(shown.begin() + from, shown.end());
    endResetModel();
}
