/*
 * Counts frames per key of identifier, direction and type, and hands the result to a table view in
 * steps. record() writes to `live`, which grows until clear() and is searched through `byKey`, and
 * notes changed indexes in `dirty`. publish() then copies new and changed entries into `shown`,
 * the sorted copy that the view reads, so recording alone moves nothing on screen. setFilter() and
 * clear() go through rebuild() instead, which makes `shown` anew under a model reset.
 */
#include "idsummarymodel.h"

#include "framelogtext.h"

#include <algorithm>

namespace {

// Sorted by identifier; frames of one identifier by direction and type.
constexpr int kIdShift = 8;

} // namespace

IdSummaryModel::IdSummaryModel(QObject *parent)
    : QAbstractTableModel(parent) {}

quint64 IdSummaryModel::keyOf(const TraceRow &row) {
    // The identifier sits above the low 8 bits, so sorting by key sorts by identifier first. A
    // standard 0x181 gives 0x18100 plus the kind when received and 0x18108 plus the kind when
    // sent. The kind must stay below 8, or it would run into the direction bit.
    return (quint64(row.canId) << kIdShift) | (quint64(row.extended) << 4) |
           (quint64(!row.rx) << 3) | quint64(row.kind);
}

int IdSummaryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(shown.size());
}

int IdSummaryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant IdSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QStringList titles = {QStringLiteral("方向"), QStringLiteral("ID"),
                                       QStringLiteral("类型"), QStringLiteral("数量"),
                                       QStringLiteral("周期"), QStringLiteral("DLC"),
                                       QStringLiteral("数据"), QStringLiteral("含义")};
    return TraceModel::header(titles, section, orientation, role);
}

QVariant IdSummaryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(shown.size()))
        return QVariant();
    const Entry &e = shown[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return text(e, index.column());
    case Qt::ForegroundRole:
        // The colours are chosen by TraceModel's columns, so this model's are mapped to them;
        // columns without a counterpart take the colour of the data.
        return TraceModel::colour(e.last, index.column() == Direction ? TraceModel::Direction
                                          : index.column() == Id      ? TraceModel::Id
                                          : index.column() == Meaning ? TraceModel::Meaning
                                                                      : TraceModel::Data);
    case Qt::ToolTipRole:
        return index.column() == Meaning ? text(e, Meaning) : QVariant();
    default:
        return QVariant();
    }
}

QString IdSummaryModel::text(const Entry &e, int column) const {
    switch (column) {
    case Direction:
        return FrameLogText::arrow(e.last.rx) +
               (e.last.rx ? QStringLiteral(" RX") : QStringLiteral(" TX"));
    case Id:
        return e.last.isAdapterRecord() ? QString()
                                        : TraceModel::idText(e.last.canId, e.last.extended);
    case Type:
        return TraceModel::typeText(e.last);
    case Count:
        return QString::number(e.count);
    case Period:
        return e.periodUs < 0 ? QString()
                              : QStringLiteral("%1 ms").arg(double(e.periodUs) / 1000.0, 0, 'f', 1);
    case Dlc:
        return QString::number(e.last.data.size());
    case Data:
        return FrameLogText::bytes(e.last.data);
    case Meaning:
        return TraceModel::meaningText(e.last);
    default:
        return QString();
    }
}

// Until a window is full, the mean spacing since the first frame.
void IdSummaryModel::measurePeriod(Entry &e, qint64 timeUs) {
    // `count` does not yet include this frame: 0 means the first one, which only opens the window.
    if (e.count == 0) {
        e.windowStartUs = timeUs;
        return;
    }
    // At least 1, since `count` has grown past the window's start by the next frame, so the
    // division below is sound. With frames every 100 ms, the eleventh finds count 10 and span
    // 1000000, giving 100000 us, and opens the next window.
    const qint64 frames = e.count - e.windowStartCount;
    const qint64 span = timeUs - e.windowStartUs;
    if (e.windowStartCount == 0 || span >= kPeriodWindowUs)
        e.periodUs = span / frames;
    if (span >= kPeriodWindowUs) {
        e.windowStartUs = timeUs;
        e.windowStartCount = e.count;
    }
}

void IdSummaryModel::record(const TraceRow &row) {
    if (!row.isFrame())
        return;
    const quint64 key = keyOf(row);
    auto found = byKey.constFind(key);
    if (found == byKey.constEnd()) {
        // Checked for new keys only: with the table full, identifiers that already have a row go
        // on being counted.
        if (int(live.size()) >= kMaxIds) {
            ++overflow;
            return;
        }
        // The index is taken before the push, so it is that of the new entry. Entries are not
        // moved or removed singly, which keeps the indexes in `byKey` and `dirty` valid.
        found = byKey.insert(key, int(live.size()));
        live.push_back(Entry{key, TraceRow(), 0, 0, 0, -1, false});
    }
    Entry &e = live[std::size_t(*found)];
    e.last = row;
    // Must come before the increment, as measurePeriod() reads the count of earlier frames.
    measurePeriod(e, row.timeUs);
    ++e.count;
    if (!e.dirty) {
        e.dirty = true;
        dirty.push_back(*found);
    }
}

// Gives the row of `key`, or the row where it would go; the caller compares keys to tell which.
// With keys 10, 20 and 30 shown, 20 gives 1 and 25 gives 2.
int IdSummaryModel::shownPosition(quint64 key) const {
    const auto at = std::lower_bound(shown.begin(), shown.end(), key,
                                     [](const Entry &e, quint64 k) { return e.key < k; });
    return int(at - shown.begin());
}

void IdSummaryModel::publish() {
    // Rows go in one by one, because each insertion shifts the positions after it. Entries the
    // filter rejects are passed over for good here; a later setFilter() finds them in `live`.
    for (; published < int(live.size()); ++published) {
        const Entry &e = live[std::size_t(published)];
        if (!filter.passes(e.last.canId))
            continue;
        const int at = shownPosition(e.key);
        beginInsertRows(QModelIndex(), at, at);
        shown.insert(shown.begin() + at, e);
        endInsertRows();
    }
    // An empty range to start with, so that no signal goes out when no dirty entry is shown.
    // Otherwise one signal spans the first to the last changed row, including unchanged rows
    // between them.
    int top = int(shown.size());
    int bottom = -1;
    for (int i : dirty) {
        Entry &e = live[std::size_t(i)];
        e.dirty = false;
        const int at = shownPosition(e.key);
        if (at >= int(shown.size()) || shown[std::size_t(at)].key != e.key)
            continue; // filtered out
        shown[std::size_t(at)] = e;
        top = std::min(top, at);
        bottom = std::max(bottom, at);
    }
    dirty.clear();
    if (bottom >= top)
        emit dataChanged(index(top, 0), index(bottom, ColumnCount - 1));
}

void IdSummaryModel::setFilter(const TypedText::IdFilter &f) {
    filter = f;
    rebuild();
}

void IdSummaryModel::rebuild() {
    beginResetModel();
    shown.clear();
    for (Entry &e : live) {
        e.dirty = false;
        if (filter.passes(e.last.canId))
            shown.push_back(e);
    }
    // The rows were just copied from the whole of `live`, so nothing is left for publish() to
    // insert or update.
    dirty.clear();
    published = int(live.size());
    std::sort(shown.begin(), shown.end(),
              [](const Entry &a, const Entry &b) { return a.key < b.key; });
    endResetModel();
}

void IdSummaryModel::clear() {
    live.clear();
    byKey.clear();
    overflow = 0;
    rebuild();
}
