// The rows of the CAN log's trace table: one per frame the link read or
// wrote, columns 时间 / Δt / 方向 / ID / 类型 / DLC / 数据 / 含义.
//
// A full bus brings some 9,000 frames a second, so rows arrive in batches
// (one insertion each) and every text is made only when a visible cell is
// drawn: the cost of a frame is a copy into the model, whatever its meaning.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

struct TraceRow {
    enum class Kind : quint8 {
        Data,
        Remote,
        Status, // the adapter's status records
        Error,  // an error frame the adapter saw on the bus
        Note,   // a line of the window about a frame, not a frame itself
    };

    qint64 timeUs = 0; // microseconds since 1970-01-01 UTC
    uint canId = 0;
    bool rx = true;
    bool extended = false;
    Kind kind = Kind::Data;
    QByteArray data;
    QString note;

    bool isFrame() const { return kind != Kind::Note; }
    // The adapter's report, not a frame with an identifier of its own.
    bool isAdapterRecord() const { return kind == Kind::Status || kind == Kind::Error; }
};

class TraceModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Time, Delta, Direction, Id, Type, Dlc, Data, Meaning, ColumnCount };

    explicit TraceModel(int maxRows, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Adds the rows at the end in one insertion, then drops the oldest past
    // the cap in one removal; returns how many were dropped.
    int append(const QList<TraceRow> &rows);
    // Shows these rows instead (the newest `maxRows` of them).
    void reset(const QList<TraceRow> &rows);
    const TraceRow &row(int index) const { return rows[std::size_t(index)]; }

    // The texts of a cell, as drawn.
    static QString timeText(qint64 timeUs);
    static QString idText(uint canId, bool extended);
    static QString typeText(const TraceRow &row);
    static QString meaningText(const TraceRow &row);
    static QColor colour(const TraceRow &row, int column);
    // The horizontal header of the CAN log's tables: the titles, left-aligned.
    static QVariant header(const QStringList &titles, int section, Qt::Orientation orientation,
                           int role);

private:
    QString text(int row, int column) const;

    int maxRows;
    std::deque<TraceRow> rows;
};
