// The CAN log page's transmit list: rows of identifier, 29-bit flag, DLC,
// data, period (0: once per click) and frames sent, each row started and
// stopped by its own button. Identifier and bytes are checked as they are
// typed; a row that does not read as a frame is marked and not requested.
// The list only shows and requests: whoever carries the rows out says when a
// row runs, what it has sent and when the adapter refused it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

QT_BEGIN_NAMESPACE
namespace Ui {
class TransmitList;
}
QT_END_NAMESPACE

class TransmitList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxPeriodMs = 60000;

    // A row as typed, the way it is saved.
    struct Entry {
        QString id;
        bool extended = false;
        QString data;
        int periodMs = 0;
    };

    explicit TransmitList(QWidget *parent = nullptr);
    ~TransmitList() override;

    // Rows stopped, counts at zero; replaces every row without requests.
    void setEntries(const QList<Entry> &entries);
    QList<Entry> entries() const;
    int rowCount() const { return int(rows.size()); }
    int keyAt(int index) const;

    void showCount(int key, quint64 count);
    void setRunning(int key, bool running);
    // The adapter refused the row's frame: marked until its next frame goes out.
    void showRefused(int key);

signals:
    void requestStart(int key, uint canId, bool extended, QByteArray data, int periodMs);
    void requestStop(int key);
    void rowRemoved(int key);
    void entriesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        int key = 0;
        QLineEdit *id = nullptr;
        QCheckBox *extended = nullptr;
        QLineEdit *data = nullptr;
        QSpinBox *period = nullptr;
        QPushButton *send = nullptr;
        bool running = false;
    };
    enum Column { ColId, ColExtended, ColDlc, ColData, ColPeriod, ColCount, ColSend };

    void appendRow(const Entry &entry);
    Row makeRow(const Entry &entry);
    void watch(const Row &row);
    static QList<QWidget *> editors(const Row &row);
    void removeCurrentRow();
    void onSendClicked(int key);
    void check(const Row &row);
    void showButton(const Row &row);
    void countMark(int index, const QString &tip);
    int indexOf(int key) const;
    int indexOf(QWidget *editor) const;

    std::unique_ptr<Ui::TransmitList> ui;
    QList<Row> rows;
    int nextKey = 1;
};
