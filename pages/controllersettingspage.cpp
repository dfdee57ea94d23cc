/*
 * Builds the settings page from a form with two cards and a filter card made in code, and turns
 * button clicks into request signals. Each form card has a read/write selector: it locks or frees
 * the value boxes, and the same index decides which request a click sends. Results come back
 * through the public setters, which fill the boxes and the status labels. The filter card has no
 * read mode; it holds one row per filter and a last row for their number, each with its own button
 * and status.
 */
#include "controllersettingspage.h"

#include "cardstyle.h"
#include "statuslabel.h"
#include "ui_controllersettingspage.h"
#include "uicolors.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>

namespace {

// The filter types the motor offers, with the codes it expects; codes 1 and 2
// are not offered.
struct FilterType {
    const char *name;
    // Kept as the data of the combo box entry, since position and code differ: BUTTER_HP is entry
    // 1 but has code 3.
    uint8_t code;
};
constexpr FilterType kFilterTypes[] = {
    {"BUTTER_LP", 0}, {"BUTTER_HP", 3}, {"PHASE_PEAK", 4}, {"LEAD_LAG", 5}};

// Shown from the click until setFilterStatus replaces it.
const QString kConfiguring = QStringLiteral("配置中...");

// The filter statuses are a size smaller than the card statuses.
void showFilterStatus(QLabel *label, const QString &text, const QString &color) {
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(color));
}

QLabel *rowLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    CardStyle::styleParameterLabel(label);
    return label;
}

QSpinBox *wordSpinBox(QWidget *parent) {
    auto *box = new QSpinBox(parent);
    // The default range of QSpinBox ends at 99. This one matches uint16_t, so the casts in the
    // click handlers lose nothing.
    box->setRange(0, 65535);
    return box;
}

// No fixed width: the label grows with the text the window writes into it.
QLabel *waitingLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    showFilterStatus(label, QStringLiteral("等待"), UiColors::kIdle);
    return label;
}

QPushButton *greenButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(CardStyle::kGreenButton);
    return button;
}

QHBoxLayout *rowLayout(QFrame *row) {
    // styleRow puts the frame's object name into its rule, so callers name the row before they ask
    // for its layout.
    CardStyle::styleRow(row);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    return layout;
}

void setCardMode(int index, std::initializer_list<QSpinBox *> boxes, QPushButton *button) {
    // Index 0 is read mode and any other is write mode; the click handlers use the same test.
    // Locked boxes still take values from setValue, which is how a read result gets into them.
    const bool write = index != 0;
    for (QSpinBox *box : boxes)
        box->setEnabled(write);
    button->setText(write ? QStringLiteral("💾 写入参数") : QStringLiteral("📖 读取参数"));
}

} // namespace

ControllerSettingsPage::ControllerSettingsPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ControllerSettingsPage>()) {
    ui->setupUi(this);
    // Before applyLook, whose search for spin boxes has to find the ones in the filter rows as
    // well. The card also needs the layout that setupUi creates.
    buildFilterCard();
    applyLook();
    connect(ui->cbRwMode, &QComboBox::currentIndexChanged, this,
            &ControllerSettingsPage::onModeChanged);
    connect(ui->cbSmRwMode, &QComboBox::currentIndexChanged, this,
            &ControllerSettingsPage::onSmModeChanged);
    connect(ui->btnExecute, &QPushButton::clicked, this, &ControllerSettingsPage::onExecuteClicked);
    connect(ui->btnSmExecute, &QPushButton::clicked, this,
            &ControllerSettingsPage::onSmExecuteClicked);
    // Connecting sends no signal for the current index, so the initial read mode, with locked
    // boxes and the read caption, is set by hand.
    onModeChanged(0);
    onSmModeChanged(0);
}

ControllerSettingsPage::~ControllerSettingsPage() = default;

void ControllerSettingsPage::applyLook() {
    // Reaches the filter rows too. The other filter widgets got their look when they were built,
    // so the lists below name only widgets from the form.
    CardStyle::styleSpinBoxes(this);
    for (QLabel *label : {ui->lblRwMode, ui->lblInDownLmt, ui->lblInUpLmt, ui->lblOutUpLmt,
                          ui->lblSmRwMode, ui->lblSmAmp, ui->lblSmBw})
        CardStyle::styleParameterLabel(label);
    for (QPushButton *button : {ui->btnExecute, ui->btnSmExecute})
        button->setStyleSheet(CardStyle::kGreenButton);
    for (QFrame *card : {ui->variablePidFrame, ui->slidingModeFrame})
        CardStyle::styleCard(card);
}

void ControllerSettingsPage::buildFilterCard() {
    auto *card = new QFrame(ui->scrollWidget);
    // Set before styleCard, which uses the name as its selector.
    card->setObjectName(QStringLiteral("filterFrame"));
    CardStyle::styleCard(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("🔧 自整定滤波器配置"), card);
    title->setStyleSheet(QStringLiteral("font-size:14px;font-weight:600;"));
    layout->addWidget(title);
    // The rows are created without a parent; adding them to the layout gives them to the card,
    // which then deletes them.
    for (int i = 0; i < kFilterCount; ++i)
        layout->addWidget(filterRowFrame(i));
    layout->addWidget(filterCountFrame());
    insertFilterCard(card);
}

// Builds the row for a zero-based index and stores its widgets in filterRows[index]. Captions and
// object names count from 1, so index 0 shows as filter 1 and its type box is cbFilterType1.
QFrame *ControllerSettingsPage::filterRowFrame(int index) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("filterRow%1").arg(index + 1));
    QHBoxLayout *layout = rowLayout(row);
    auto *name = new QLabel(QStringLiteral("滤波器%1").arg(index + 1), row);
    name->setFixedWidth(60);
    name->setStyleSheet(QStringLiteral("color:%1;font-weight:500;").arg(UiColors::kText));
    // A reference, so the assignments below fill the member that the click handler and
    // setFilterStatus use later.
    FilterRow &f = filterRows[static_cast<size_t>(index)];
    f.type = new QComboBox(row);
    for (const FilterType &t : kFilterTypes)
        f.type->addItem(QString::fromLatin1(t.name), t.code);
    f.fc = wordSpinBox(row);
    f.bw = wordSpinBox(row);
    f.as = new QDoubleSpinBox(row);
    // From -32.0 to 31.75 in quarters there are 256 values, -128 to 127 steps. The step only
    // guides the arrow keys and the wheel: a value such as 1.10 can still be typed.
    f.as->setRange(-32.0, 31.75);
    f.as->setDecimals(2);
    f.as->setSingleStep(0.25);
    f.as->setValue(0.0);
    f.button = greenButton(QStringLiteral("配置"), row);
    f.status = waitingLabel(row);
    const QString n = QString::number(index + 1);
    f.type->setObjectName(QStringLiteral("cbFilterType") + n);
    f.fc->setObjectName(QStringLiteral("spinFilterFc") + n);
    f.bw->setObjectName(QStringLiteral("spinFilterBw") + n);
    f.as->setObjectName(QStringLiteral("spinFilterAs") + n);
    f.button->setObjectName(QStringLiteral("btnFilterConfig") + n);
    f.status->setObjectName(QStringLiteral("lblFilterStatus") + n);
    layout->addWidget(name);
    layout->addWidget(rowLabel(QStringLiteral("类型:"), row));
    layout->addWidget(f.type);
    layout->addWidget(rowLabel(QStringLiteral("Fc:"), row));
    layout->addWidget(f.fc);
    layout->addWidget(rowLabel(QStringLiteral("Bw:"), row));
    layout->addWidget(f.bw);
    layout->addWidget(rowLabel(QStringLiteral("As:"), row));
    layout->addWidget(f.as);
    layout->addWidget(f.button);
    layout->addWidget(f.status);
    // Takes up the spare width, so the widgets stay together on the left.
    layout->addStretch();
    // The index is captured by value, because the parameter is gone by the time of the click. With
    // the page as context, the connection ends when the page does.
    connect(f.button, &QPushButton::clicked, this,
            [this, index] { onFilterExecuteClicked(index); });
    return row;
}

QFrame *ControllerSettingsPage::filterCountFrame() {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("filterCountRow"));
    QHBoxLayout *layout = rowLayout(row);
    spinFilterNum = new QSpinBox(row);
    // Zero is allowed; the upper end is the number of rows above.
    spinFilterNum->setRange(0, kFilterCount);
    btnFilterNum = greenButton(QStringLiteral("配置个数"), row);
    lblFilterNumStatus = waitingLabel(row);
    spinFilterNum->setObjectName(QStringLiteral("spinFilterNum"));
    btnFilterNum->setObjectName(QStringLiteral("btnFilterNum"));
    lblFilterNumStatus->setObjectName(QStringLiteral("lblFilterNumStatus"));
    layout->addWidget(rowLabel(QStringLiteral("滤波器个数:"), row));
    layout->addWidget(spinFilterNum);
    layout->addWidget(btnFilterNum);
    layout->addWidget(lblFilterNumStatus);
    layout->addStretch();
    connect(btnFilterNum, &QPushButton::clicked, this,
            &ControllerSettingsPage::onFilterNumExecuteClicked);
    return row;
}

// Directly after the sliding-mode card; at the end when that card is missing
// or last.
void ControllerSettingsPage::insertFilterCard(QFrame *card) {
    // The form has to give scrollWidget a QVBoxLayout, as the result of the cast is used at once.
    auto *layout = qobject_cast<QVBoxLayout *>(ui->scrollWidget->layout());
    // Gives -1 when the card is not in this layout.
    const int at = layout->indexOf(ui->slidingModeFrame);
    // With three entries and the card at position 1, the filter card goes to 2 and moves the last
    // entry down; with the card at position 2 it is appended.
    if (at < 0 || at == layout->count() - 1)
        layout->addWidget(card);
    else
        layout->insertWidget(at + 1, card);
}

void ControllerSettingsPage::setSlidingModeValues(uint16_t amp, uint16_t bw) {
    // setValue clamps to the range of the box, so that range must cover what the motor can report.
    ui->spinSmAmp->setValue(amp);
    ui->spinSmBw->setValue(bw);
}

void ControllerSettingsPage::setSlidingModeStatus(const QString &text, bool ok) {
    showStatus(ui->lblSmResult, text, ok);
}

void ControllerSettingsPage::setVariablePidValues(uint16_t indownlmt, uint16_t inuplmt,
                                                  uint16_t outUplmt) {
    ui->spinInDownLmt->setValue(indownlmt);
    ui->spinInUpLmt->setValue(inuplmt);
    ui->spinOutUpLmt->setValue(outUplmt);
}

void ControllerSettingsPage::setVariablePidStatus(const QString &text, bool ok) {
    showStatus(ui->lblResult, text, ok);
}

void ControllerSettingsPage::setFilterStatus(int filterIndex, const QString &text, bool ok) {
    // Any index outside 0 to 4, negative ones included, ends up at the count row, so the array is
    // never read out of bounds.
    QLabel *label = filterIndex >= 0 && filterIndex < kFilterCount
                        ? filterRows[static_cast<size_t>(filterIndex)].status
                        : lblFilterNumStatus;
    showFilterStatus(label, text, ok ? UiColors::kSuccess : UiColors::kFailure);
}

// Changes only the locks and the caption: the values stay, so what was read can be edited and
// written back.
void ControllerSettingsPage::onModeChanged(int index) {
    setCardMode(index, {ui->spinInDownLmt, ui->spinInUpLmt, ui->spinOutUpLmt}, ui->btnExecute);
}

void ControllerSettingsPage::onSmModeChanged(int index) {
    setCardMode(index, {ui->spinSmAmp, ui->spinSmBw}, ui->btnSmExecute);
}

// The main window handles each request before the emit returns; the page's
// texts come first, so the window's (a refusal, a sent request) stand.
void ControllerSettingsPage::onExecuteClicked() {
    // The mode is taken at the click and by the rule of setCardMode, so the request agrees with
    // the caption on the button.
    if (ui->cbRwMode->currentIndex() != 0) {
        emit requestWriteVariablePID(static_cast<uint16_t>(ui->spinInDownLmt->value()),
                                     static_cast<uint16_t>(ui->spinInUpLmt->value()),
                                     static_cast<uint16_t>(ui->spinOutUpLmt->value()));
        showStatus(ui->lblResult, QStringLiteral("正在写入变结构PID参数..."), true);
    } else {
        emit requestReadVariablePID();
        showStatus(ui->lblResult, QStringLiteral("正在读取变结构PID参数..."), true);
    }
}

void ControllerSettingsPage::onSmExecuteClicked() {
    // In write mode both values go out together; one can't be written without the other.
    if (ui->cbSmRwMode->currentIndex() != 0) {
        emit requestWriteSlidingMode(static_cast<uint16_t>(ui->spinSmAmp->value()),
                                     static_cast<uint16_t>(ui->spinSmBw->value()));
        setSlidingModeStatus(QStringLiteral("正在写入滑膜控制器参数..."), true);
    } else {
        emit requestReadSlidingMode();
        setSlidingModeStatus(QStringLiteral("正在读取滑膜控制器参数..."), true);
    }
}

void ControllerSettingsPage::onFilterExecuteClicked(int index) {
    const FilterRow &f = filterRows[static_cast<size_t>(index)];
    // Set before the emit, so a status that a directly connected receiver writes during it is not
    // overwritten.
    showFilterStatus(f.status, kConfiguring, UiColors::kIdle);
    // Sends the code stored with the entry, not its position: LEAD_LAG is entry 3 and goes out as
    // 5.
    emit requestConfigFilter(index, static_cast<uint8_t>(f.type->currentData().toUInt()),
                             static_cast<uint16_t>(f.fc->value()),
                             static_cast<uint16_t>(f.bw->value()),
                             static_cast<float>(f.as->value()));
}

// Works like a filter row, with the status before the emit. The spin box stops at 5, so the cast
// to 8 bits loses nothing.
void ControllerSettingsPage::onFilterNumExecuteClicked() {
    showFilterStatus(lblFilterNumStatus, kConfiguring, UiColors::kIdle);
    emit requestConfigFilterNum(static_cast<uint8_t>(spinFilterNum->value()));
}
