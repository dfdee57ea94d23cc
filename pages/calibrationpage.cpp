/*
 * Turns button clicks into signals with the values from the spin boxes, and shows what its owner
 * reports back through the show functions. The constructor builds the form, styles it and fills
 * the results table once; from then on a run only changes the text and colour of existing cells.
 * Start and abort are enabled in turn: a click flips them at once, and setCalibButtonsIdle puts
 * them back when a run ends without an abort. Zero calibration and the gear aging test leave these
 * two buttons alone.
 */
#include "calibrationpage.h"

#include "ui_calibrationpage.h"
#include "uicolors.h"

#include <QHeaderView>
#include <QTableWidgetItem>

namespace {

const QString kButtonPadding = QStringLiteral("6px 12px");
const QString kGreenButton = UiColors::filledButtonStyle(
    UiColors::kButtonGreen, UiColors::kButtonGreenHover, kButtonPadding);
const QString kRedButton =
    UiColors::filledButtonStyle(UiColors::kButtonRed, UiColors::kButtonRedHover, kButtonPadding);
const QString kBlueButton =
    UiColors::filledButtonStyle(UiColors::kButtonBlue, UiColors::kButtonBlueHover, kButtonPadding);
const QString kSpinBox =
    QStringLiteral("QSpinBox{color:%1;background:%2;border:1px solid %3;border-radius:4px;"
                   "padding:3px 6px;}")
        .arg(UiColors::kFieldText, UiColors::kFieldBackground, UiColors::kBorder);
const QString kInputLabel = QStringLiteral("color:%1;").arg(UiColors::kLabelText);
// The colour sheets have no disabled look of their own; without one a
// disabled start button would look as pressable as an enabled one.
const QString kDisabledButton = QStringLiteral("QPushButton:disabled{background:%1;color:%2;}")
                                    .arg(UiColors::kRowBackground, UiColors::kDisabledText);
constexpr int kButtonHeight = 30;

// Without a default case the compiler can warn when a new state is left out. Waiting leaves the
// switch and shares the final return with values outside the enum.
QString itemColour(CalibCodec::ItemBoard::State state) {
    using State = CalibCodec::ItemBoard::State;
    switch (state) {
    case State::Running:
        return UiColors::kProgress;
    case State::Passed:
        return UiColors::kSuccess;
    case State::Failed:
        return UiColors::kFailure;
    case State::Interrupted:
        return UiColors::kIdle;
    case State::Waiting:
        break;
    }
    return UiColors::kWaitingText;
}

void styleButton(QPushButton *button, const QString &sheet) {
    // The disabled rule is appended, so it comes after the rules of the given sheet and wins a tie
    // with them.
    button->setStyleSheet(sheet + kDisabledButton);
    button->setMinimumHeight(kButtonHeight);
}

} // namespace

CalibrationPage::CalibrationPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CalibrationPage>()) {
    // Creates the widgets; the pointers and lookups below are only valid after it.
    ui->setupUi(this);
    calibProgress = ui->calibProgress;
    calibTable = ui->calibTable;
    calibLog = ui->calibLog;
    // Looked up by object name, so a label that is absent from the form or renamed there gives
    // null instead of a build error. The show functions check for that.
    lblStatus = findChild<QLabel *>(QStringLiteral("lblMotorCalibStatus"));
    lblStep = findChild<QLabel *>(QStringLiteral("lblMotorCalibStep"));
    lblDetail = findChild<QLabel *>(QStringLiteral("lblMotorCalibDetail"));
    applyLook();
    // Has to come before the first showCalibItems, which expects each cell to hold an item.
    fillResultsTable();
    connect(ui->btnStartMotorCalib, &QPushButton::clicked, this,
            &CalibrationPage::onStartMotorCalib);
    connect(ui->btnAbortMotorCalib, &QPushButton::clicked, this,
            &CalibrationPage::onAbortMotorCalib);
    connect(ui->btnZeroCalib, &QPushButton::clicked, this, &CalibrationPage::onZeroCalib);
    // Signal to signal: this button has no values to collect and writes no log line here.
    connect(ui->btnGearAgingTest, &QPushButton::clicked, this,
            &CalibrationPage::gearAgingTestRequested);
}

// Defined here, where the Ui class is complete, because unique_ptr needs the full type to delete
// it.
CalibrationPage::~CalibrationPage() = default;

void CalibrationPage::applyLook() {
    // Extra space goes to the first pane; the second keeps its size when the window grows.
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 0);
    ui->motorCalibStateGrid->setColumnStretch(1, 1); // values right after their captions
    // One shared object name lets a single #cardFrame rule match all six cards. From here on they
    // can't be found by their names from the form, only through the ui pointers.
    for (QFrame *card : {ui->stepsCardFrame, ui->motorCalibFrame, ui->zeroCalibFrame,
                         ui->gearAgingFrame, ui->resultsCardFrame, ui->logCardFrame})
        card->setObjectName(QStringLiteral("cardFrame"));
    // Takes in nested children too, so a spin box added to the form gets the look without being
    // listed.
    for (QSpinBox *box : findChildren<QSpinBox *>()) {
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setStyleSheet(kSpinBox);
    }
    for (QLabel *label :
         {ui->lblProductCode, ui->lblMonth, ui->lblDay, ui->lblCount, ui->lblUpLmt, ui->lblDownLmt,
          ui->lblCalibStatusCaption, ui->lblCalibStepCaption, ui->lblCalibDetailCaption})
        label->setStyleSheet(kInputLabel);
    styleButton(ui->btnStartMotorCalib, kGreenButton);
    styleButton(ui->btnAbortMotorCalib, kRedButton);
    styleButton(ui->btnZeroCalib, kGreenButton);
    styleButton(ui->btnGearAgingTest, kBlueButton);
}

// One row per item of the production calibration, as the motor reports them.
void CalibrationPage::fillResultsTable() {
    using CalibCodec::ItemBoard;
    QStringList names;
    // The order of kItems sets the order of the rows. showCalibItems addresses rows by the same
    // index into the board, so the two orders must agree.
    for (uint8_t item : ItemBoard::kItems)
        names << CalibCodec::itemText(item);
    calibTable->setRowCount(int(names.size()));
    calibTable->setColumnCount(3);
    calibTable->setHorizontalHeaderLabels({tr("标定项"), tr("测量值"), tr("状态")});
    calibTable->verticalHeader()->setVisible(false);
    // The measured values are the long texts: they take the free width.
    QHeaderView *header = calibTable->horizontalHeader();
    // The name and status columns follow their contents and leave the rest to the stretched one.
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    calibTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < names.size(); ++row) {
        // The table takes ownership of the items passed to setItem, so nothing here deletes them.
        auto *name = new QTableWidgetItem(names.at(row));
        name->setForeground(QColor(UiColors::kLabelText));
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto *status = new QTableWidgetItem(tr("待测"));
        status->setForeground(QColor(UiColors::kWaitingText));
        calibTable->setItem(row, 0, name);
        calibTable->setItem(row, 1, new QTableWidgetItem(QStringLiteral("—")));
        calibTable->setItem(row, 2, status);
    }
    // The range is the number of items, so done() can be used as the bar's value without scaling
    // to percent.
    calibProgress->setRange(0, ItemBoard::kCount);
    calibProgress->setValue(0);
}

// Redraws all rows from the board and keeps nothing from the previous call, so a board with empty
// details brings the dashes back.
void CalibrationPage::showCalibItems(const CalibCodec::ItemBoard &board) {
    using State = CalibCodec::ItemBoard::State;
    for (int row = 0; row < CalibCodec::ItemBoard::kCount; ++row) {
        const State state = board.states[row];
        // The item is changed in place, which keeps the colour and alignment set in
        // fillResultsTable.
        calibTable->item(row, 1)->setText(board.details[row].isEmpty() ? QStringLiteral("—")
                                                                       : board.details[row]);
        QTableWidgetItem *status = calibTable->item(row, 2);
        status->setText(CalibCodec::ItemBoard::stateText(state));
        status->setForeground(QColor(itemColour(state)));
    }
    calibProgress->setValue(board.done());
}

void CalibrationPage::appendLogLine(const QString &line) {
    // Each call starts a new paragraph, so the line needs no newline at its end.
    calibLog->append(line);
}

void CalibrationPage::showCalibStatus(const QString &text) {
    if (lblStatus)
        lblStatus->setText(text);
}

void CalibrationPage::showCalibStep(const QString &text) {
    if (lblStep)
        lblStep->setText(text);
}

void CalibrationPage::showCalibDetail(const QString &text) {
    if (lblDetail)
        lblDetail->setText(text);
}

void CalibrationPage::setCalibButtonsIdle() {
    setRunButtons(false);
}

void CalibrationPage::setRunButtons(bool running) {
    // The two are exact opposites, so a second run can't be started from the page while one is
    // going, nor an idle one aborted.
    ui->btnStartMotorCalib->setEnabled(!running);
    ui->btnAbortMotorCalib->setEnabled(running);
}

void CalibrationPage::onStartMotorCalib() {
    // The casts keep only the low bits, so the ranges of the boxes have to fit the types: a
    // product code of 256 would go out as 0.
    const auto productCode = uint8_t(ui->spinProductCode->value());
    const auto month = uint8_t(ui->spinMonth->value());
    const auto day = uint8_t(ui->spinDay->value());
    const auto count = uint16_t(ui->spinCount->value());
    // Done before the emit: a directly connected receiver that turns the run down can call
    // setCalibButtonsIdle, and its setting stands.
    setRunButtons(true);
    appendLogLine(QStringLiteral("[电机校准] 开始生产校准: 产品代码=%1, 月份=%2, 日期=%3, 件数=%4")
                      .arg(productCode)
                      .arg(month)
                      .arg(day)
                      .arg(count));
    emit motorCalibrationStartRequested(productCode, month, day, count);
}

void CalibrationPage::onAbortMotorCalib() {
    // The page goes idle at once, without waiting for the motor to confirm the abort.
    setRunButtons(false);
    appendLogLine(QStringLiteral("[电机校准] 用户终止校准"));
    emit motorCalibrationAbortRequested();
}

void CalibrationPage::onZeroCalib() {
    // Both limits are narrowed to 16 bits, so the boxes have to stay within 0 to 65535.
    const auto up = uint16_t(ui->spinUpLmt->value());
    const auto down = uint16_t(ui->spinDownLmt->value());
    emit zeroCalibrationRequested(up, down);
    appendLogLine(QStringLiteral("[零位标定] 发送命令: 上限=%1, 下限=%2").arg(up).arg(down));
}
