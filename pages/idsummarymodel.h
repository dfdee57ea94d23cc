// The CAN log's "按ID汇总" view: one row per identifier (and direction and
// frame type), sorted, with the number of frames, their period, the last
// data and what it means, updated in place like a bus monitor's receive list.
//
// Frames are counted as they come (record()); what the view shows changes only
// when published, so a paused view holds while the counting goes on.
#pragma once

#include "tracemodel.h"
#include "typedtext.h"

#include <QAbstractTableModel>
#include <QHash>

#include <vector>

class IdSummaryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Direction, Id, Type, Count, Period, Dlc, Data, Meaning, ColumnCount };
    // Past this many identifiers (a foreign device sending random ones) new
    // identifiers are counted apart, not given rows.
    static constexpr int kMaxIds = 4096;
    // The period is the mean spacing of an identifier's frames over a second
    // at least, so that frames read in batches still give their own period.
    static constexpr qint64 kPeriodWindowUs = 1000000;

    explicit IdSummaryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void record(const TraceRow &row);
    // Shows what was recorded since the last time: new identifiers are
    // inserted in their place, changed rows are updated where they are.
    void publish();
    void setFilter(const TypedText::IdFilter &filter);
    void clear();
    // Frames of identifiers beyond kMaxIds.
    qint64 uncounted() const { return overflow; }

private:
    struct Entry {
        quint64 key = 0;
        TraceRow last;
        qint64 count = 0;
        qint64 windowStartUs = 0; // the first frame of the window under way
        qint64 windowStartCount = 0;
        qint64 periodUs = -1; // of the last full window; -1 before a second frame
        bool dirty = false;
    };

    static quint64 keyOf(const TraceRow &row);
    static void measurePeriod(Entry &e, qint64 timeUs);
    QString text(const Entry &e, int column) const;
    void rebuild();
    int shownPosition(quint64 key) const;

    std::vector<Entry> live; // in order of first appearance
    QHash<quint64, int> byKey;
    std::vector<int> dirty;
    int published = 0;        // live entries the view has been told of
    std::vector<Entry> shown; // sorted by key; what the view shows
    TypedText::IdFilter filter;
    qint64 overflow = 0;
};
