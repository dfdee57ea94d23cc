/*
 * Keeps the editable rows twice in the same order: as cells of the table and as Row records
 * pointing at the cells' widgets. Each row has a key that stays with it while its index shifts,
 * and signals, handlers and the owner's calls refer to rows by key. An edit rechecks the row and
 * reports entriesChanged; a click on the row's button only emits a request. The running state
 * changes when the owner answers through setRunning().
 */
#include "transmitlist.h"

#include "typedtext.h"
#include "ui_transmitlist.h"
#include "uicolors.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>

namespace {

const QString kRefusedTip = QStringLiteral("适配器拒绝发送");

// A row's texts read as a frame; the errors say why they do not.
struct TypedRow {
    TypedText::FrameId id;
    TypedText::ManualFrame data;
    bool ok() const { return id.error.isEmpty() && data.error.isEmpty(); }
};

// No bytes is a frame of length 0.
TypedRow typedRow(const QLineEdit *id, bool extended, const QLineEdit *data) {
    const QString bytes = data->text().trimmed();
    return {TypedText::frameId(id->text().trimmed(), extended),
            bytes.isEmpty() ? TypedText::ManualFrame{} : TypedText::manualBytes(bytes)};
}

// An empty error clears both the look and the tooltip. onSendClicked() later shows this tooltip as
// the reason for refusing.
void mark(QLineEdit *edit, const QString &error) {
    edit->setStyleSheet(error.isEmpty() ? QString() : UiColors::kInvalidInputStyle);
    edit->setToolTip(error);
}

// The flags leave out ItemIsEditable, so DLC and count cannot be typed over.
QTableWidgetItem *shownItem(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

TransmitList::TransmitList(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TransmitList>()) {
    ui->setupUi(this);
    QHeaderView *header = ui->transmitList->horizontalHeader();
    // This sets the mode of all columns, so the stretch for the data column has to come after it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColData, QHeaderView::Stretch);
    // appendRow() does not report a change itself, because setEntries() uses it too.
    connect(ui->btnTransmitAdd, &QPushButton::clicked, this, [this] {
        appendRow({});
        emit entriesChanged();
    });
    connect(ui->btnTransmitRemove, &QPushButton::clicked, this, &TransmitList::removeCurrentRow);
    connect(ui->transmitList, &QTableWidget::currentCellChanged, this,
            [this](int row) { ui->btnTransmitRemove->setEnabled(row >= 0); });
}

// Defined here, where Ui::TransmitList is a complete type, as the unique_ptr needs to delete it.
TransmitList::~TransmitList() = default;

// nextKey is not reset, so a late call with a key of the replaced rows finds nothing. No
// rowRemoved is emitted for the old rows either.
void TransmitList::setEntries(const QList<Entry> &entries) {
    ui->transmitList->setRowCount(0);
    rows.clear();
    for (const Entry &entry : entries)
        appendRow(entry);
}

// Returns the texts as typed, including those that do not read as a frame.
QList<TransmitList::Entry> TransmitList::entries() const {
    QList<Entry> out;
    for (const Row &row : rows)
        out.append(
            {row.id->text(), row.extended->isChecked(), row.data->text(), row.period->value()});
    return out;
}

// Keys start at 1, so 0 stands for no such row.
int TransmitList::keyAt(int index) const {
    return index >= 0 && index < rows.size() ? rows[index].key : 0;
}

void TransmitList::showCount(int key, quint64 count) {
    const int index = indexOf(key);
    if (index < 0)
        return;
    QTableWidgetItem *item = ui->transmitList->item(index, ColCount);
    item->setText(QString::number(count));
    // A tooltip on the count is the sign of an earlier refusal; the new count clears it.
    if (!item->toolTip().isEmpty())
        countMark(index, QString());
}

void TransmitList::setRunning(int key, bool running) {
    const int index = indexOf(key);
    if (index < 0)
        return;
    Row &row = rows[index];
    row.running = running;
    // The editors are locked so that the row keeps showing the frame that was requested. The send
    // button is not among them, since it has to stay clickable to stop the row.
    for (QWidget *editor : editors(row))
        editor->setEnabled(!running);
    showButton(row);
}

void TransmitList::showRefused(int key) {
    const int index = indexOf(key);
    if (index >= 0)
        countMark(index, kRefusedTip);
}

// Clicking into a row's editor makes it the current row, the one "删除" removes.
bool TransmitList::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn) {
        // The DLC cell is the one made current because it holds a plain item, not a widget that
        // could take the focus from the editor just entered.
        const int index = indexOf(qobject_cast<QWidget *>(watched));
        // Once: making a cell current may move the focus to its widget.
        if (index >= 0 && ui->transmitList->currentRow() != index)
            ui->transmitList->setCurrentCell(index, ColDlc);
    }
    return QWidget::eventFilter(watched, event);
}

void TransmitList::appendRow(const Entry &entry) {
    const Row row = makeRow(entry);
    QTableWidget *table = ui->transmitList;
    const int index = table->rowCount();
    table->insertRow(index);
    auto *centred = new QWidget; // a check box alone sits at the cell's left edge
    auto *centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(row.extended, 0, Qt::AlignCenter);
    // The table takes ownership of the cell widgets; the pointers in Row only borrow them.
    table->setCellWidget(index, ColId, row.id);
    table->setCellWidget(index, ColExtended, centred);
    table->setItem(index, ColDlc, shownItem(QString()));
    table->setCellWidget(index, ColData, row.data);
    table->setCellWidget(index, ColPeriod, row.period);
    table->setItem(index, ColCount, shownItem(QStringLiteral("0")));
    table->setCellWidget(index, ColSend, row.send);
    // The row must be in the list, and its DLC item in the table, before check() runs: that looks
    // the row up by key and writes to the item.
    rows.append(row);
    watch(row);
    check(row);
    showButton(row);
}

TransmitList::Row TransmitList::makeRow(const Entry &entry) {
    Row row;
    row.key = nextKey++;
    row.id = new QLineEdit(entry.id);
    row.id->setObjectName(QStringLiteral("editTransmitId"));
    row.id->setPlaceholderText(QStringLiteral("601"));
    row.id->setMaximumWidth(110);
    row.extended = new QCheckBox;
    row.extended->setObjectName(QStringLiteral("checkTransmitExtended"));
    row.extended->setChecked(entry.extended);
    row.extended->setToolTip(QStringLiteral("29 位扩展帧"));
    row.data = new QLineEdit(entry.data);
    row.data->setObjectName(QStringLiteral("editTransmitData"));
    row.data->setPlaceholderText(QStringLiteral("01 48 00"));
    row.period = new QSpinBox;
    row.period->setObjectName(QStringLiteral("spinTransmitPeriod"));
    // The range comes before the value: a spin box starts with a maximum of 99, so a saved 500
    // would be cut to 99. A saved period outside 0 to 60000 is clamped.
    row.period->setRange(0, kMaxPeriodMs);
    // The special text replaces the number at the minimum, 0.
    row.period->setSpecialValueText(QStringLiteral("单次"));
    row.period->setValue(entry.periodMs);
    row.send = new QPushButton;
    row.send->setObjectName(QStringLiteral("btnTransmitSend"));
    return row;
}

// The row's widgets go with it, later than the row: a row gone has no key.
void TransmitList::watch(const Row &row) {
    for (QWidget *widget : editors(row))
        widget->installEventFilter(this);
    // The button is not one of the editors, so it needs its own filter to make its row current.
    row.send->installEventFilter(this);
    // The handlers capture the key, not an index or a reference, as both can go stale when rows
    // are added or removed.
    const int key = row.key;
    const auto edited = [this, key] {
        if (const int i = indexOf(key); i >= 0)
            check(rows[i]);
        emit entriesChanged();
    };
    connect(row.id, &QLineEdit::textChanged, this, edited);
    connect(row.data, &QLineEdit::textChanged, this, edited);
    // The flag takes part in reading the identifier, so toggling it rechecks the row like a change
    // of text.
    connect(row.extended, &QCheckBox::toggled, this, edited);
    // The period has no bearing on whether the row reads as a frame, only on the button's caption.
    connect(row.period, &QSpinBox::valueChanged, this, [this, key] {
        if (const int i = indexOf(key); i >= 0)
            showButton(rows[i]);
        emit entriesChanged();
    });
    connect(row.send, &QPushButton::clicked, this, [this, key] { onSendClicked(key); });
}

QList<QWidget *> TransmitList::editors(const Row &row) {
    return {row.id, row.extended, row.data, row.period};
}

void TransmitList::removeCurrentRow() {
    const int index = ui->transmitList->currentRow();
    if (index < 0 || index >= rows.size())
        return;
    // The key is read before the record goes. Both signals wait until list and table agree again,
    // and a running row is reported through rowRemoved alone, without requestStop.
    const int key = rows[index].key;
    rows.removeAt(index);
    ui->transmitList->removeRow(index);
    emit rowRemoved(key);
    emit entriesChanged();
}

void TransmitList::onSendClicked(int key) {
    const int index = indexOf(key);
    if (index < 0)
        return;
    const Row &row = rows[index];
    // A running row is stopped without reading its texts. The flag is not flipped here; that is
    // left to setRunning().
    if (row.running) {
        emit requestStop(key);
        return;
    }
    const TypedRow typed = typedRow(row.id, row.extended->isChecked(), row.data);
    if (!typed.ok()) {
        // Nothing is requested; the reason shows by the field to correct.
        QLineEdit *wrong = typed.id.error.isEmpty() ? row.data : row.id;
        // The tooltip already holds the reason, put there by check() at the last edit. With both
        // fields wrong, the identifier's is shown first.
        QToolTip::showText(wrong->mapToGlobal(QPoint(0, wrong->height())), wrong->toolTip(), wrong);
        return;
    }
    emit requestStart(key, typed.id.id, row.extended->isChecked(), typed.data.bytes,
                      row.period->value());
}

// As the monitor page's send field does: a text that would be refused shows so at once.
void TransmitList::check(const Row &row) {
    const TypedRow typed = typedRow(row.id, row.extended->isChecked(), row.data);
    mark(row.id, typed.id.error);
    mark(row.data, typed.data.error);
    // The DLC follows the data field alone: three bytes show 3 even beside a refused identifier.
    ui->transmitList->item(indexOf(row.key), ColDlc)
        ->setText(typed.data.error.isEmpty() ? QString::number(typed.data.bytes.size())
                                             : QStringLiteral("—"));
}

void TransmitList::showButton(const Row &row) {
    // Running wins over the period; otherwise a period above 0 offers a start and 0 a single send.
    if (row.running)
        row.send->setText(QStringLiteral("⏹ 停止"));
    else
        row.send->setText(row.period->value() > 0 ? QStringLiteral("▶ 开始")
                                                  : QStringLiteral("▶ 发送"));
}

void TransmitList::countMark(int index, const QString &tip) {
    QTableWidgetItem *item = ui->transmitList->item(index, ColCount);
    item->setToolTip(tip);
    // An empty brush gives the count its default colour back.
    item->setForeground(tip.isEmpty() ? QBrush() : QBrush(QColor(UiColors::kFailure)));
}

// The position in `rows` is also the table row; -1 means the row is gone.
int TransmitList::indexOf(int key) const {
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].key == key)
            return i;
    return -1;
}

// Compares with the check box itself, not with the centring widget that fills its cell.
int TransmitList::indexOf(QWidget *editor) const {
    for (int i = 0; i < rows.size(); ++i)
        if (editor == rows[i].send || editors(rows[i]).contains(editor))
            return i;
    return -1;
}
