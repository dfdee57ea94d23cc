#include "motorcontrolpage.h"
#include "logcategories.h"
#include "uicolors.h"

#include "curvesimage.h"
#include "filelocations.h"
#include "motorstatusdata.h"
#include "realtimechart.h"
#include "shellframes.h"
#include "ui_motorcontrolpage.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kModeCount = 5;

bool isMode(int m) {
    return m >= 0 && m < kModeCount;
}

struct FieldSetup {
    double min;
    double max;
    double value;
    double step;
    int decimals;
};

constexpr FieldSetup kFieldSetup[5] = {
    {-5000, 5000, 0, 1, 2},      {-9999, 9999, 10, 0.1, 3}, {-9999, 9999, 0.5, 0.1, 3},
    {-9999, 9999, 0.2, 0.01, 3}, {-100, 100, 0, 0.1, 2},
};

// The status-model value behind each field of a mode; null: not stored.
std::array<float *, 5> statusFields(int mode) {
    MotorStatusData *s = MotorStatusData::instance();
    switch (mode) {
    case CanProtocol::CurrentLoop:
        return {&s->refCurrent, &s->currentPid.Kp, &s->currentPid.Ki, nullptr, nullptr};
    case CanProtocol::VelocityLoop:
        return {&s->refVelocity, &s->velocityPid.Kp, &s->velocityPid.Ki, &s->velocityPid.Kd,
                &s->refCurrent};
    case CanProtocol::PositionSingleLoop:
        return {&s->refPosition, &s->positionSinglePid.Kp, &s->positionSinglePid.Ki,
                &s->positionSinglePid.Kd, &s->refCurrent};
    case CanProtocol::PositionTripleLoop:
        return {&s->refPosition, &s->positionTriplePid.Kp, &s->velocityPid.Kp,
                &s->limits.speedLimit, &s->refCurrent};
    case CanProtocol::Mit:
        return {&s->refPosition, &s->refVelocity, &s->mitKp, &s->mitKd, &s->refCurrent};
    default:
        return {};
    }
}

std::array<QString, 5> captions(int mode) {
    const QString kp = QStringLiteral("Kp");
    const QString ki = QStringLiteral("Ki");
    const QString kd = QStringLiteral("Kd");
    const QString torque = QStringLiteral("附加力矩");
    const QString position = QStringLiteral("参考位置 (rad)");
    const QString velocity = QStringLiteral("参考速度 (rad/s)");
    switch (mode) {
    case CanProtocol::CurrentLoop:
        return {QStringLiteral("参考电流 (A)"), kp, ki, kd, QString()};
    case CanProtocol::VelocityLoop:
        return {velocity, kp, ki, kd, torque};
    case CanProtocol::PositionSingleLoop:
        return {position, kp, ki, kd, torque};
    case CanProtocol::PositionTripleLoop:
        return {position, QStringLiteral("位置环 Kp"), QStringLiteral("速度环 Kp"),
                QStringLiteral("速度限幅"), torque};
    default:
        return {position, velocity, kp, kd, torque};
    }
}

// One unit and precision for each label whoever writes it.
QString temperatureText(float celsius) {
    return QStringLiteral("%1 °C").arg(celsius, 0, 'f', 1);
}

QString currentText(float amperes) {
    return QStringLiteral("%1 A").arg(amperes, 0, 'f', 2);
}

QString velocityText(float radPerSecond) {
    return QStringLiteral("%1 rad/s").arg(radPerSecond, 0, 'f', 1);
}

QString positionText(float rad) {
    return QStringLiteral("%1 rad").arg(rad, 0, 'f', 2);
}

// The most negative values the status frame and the feedback carry, and the
// hottest winding: with a minus sign and every digit, the widest values shown.
ShellFrames::StatusValues lowestStatus() {
    return ShellFrames::decodeStatus(QByteArray::fromHex("8000800080000000")).value();
}

RealtimeFrames::Feedback lowestFeedback() {
    return RealtimeFrames::decodeFeedback(QByteArray::fromHex("00800000000080ff"), 1.0f);
}

// A label set to its own text still relayouts, and a spin box set to its own
// value still repaints: both are set only when the text shown changes.
void setTextIfChanged(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

void setValueIfChanged(QDoubleSpinBox *box, double value) {
    if (box->cleanText() != box->textFromValue(value))
        box->setValue(value);
}

// The field each mode's tick sends as its set point is the first; the
// current loop's (A) has no lane of its own: the torque lane is in Nm and kt
// converts feedback counts, not amperes, so it is exported but not drawn.
struct Setpoint {
    int lane;
    QString name;
    QString column;
};

Setpoint setpointOf(int mode) {
    switch (mode) {
    case CanProtocol::CurrentLoop:
        return {-1, QString(), QStringLiteral("setpoint_current_a")};
    case CanProtocol::VelocityLoop:
        return {VelocityCurve, QStringLiteral("速度设定 (rad/s)"),
                QStringLiteral("setpoint_velocity_rad_s")};
    default:
        return {PositionCurve, QStringLiteral("位置设定 (rad)"),
                QStringLiteral("setpoint_position_rad")};
    }
}

} // namespace

MotorControlPage::MotorControlPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MotorControlPage>()) {
    ui->setupUi(this);
    ui->mainSplit->setSizes({520, 260});
    const ShellFrames::StatusValues status = lowestStatus();
    const RealtimeFrames::Feedback feedback = lowestFeedback();
    valueReach = {
        {ui->statCurrentValue, {currentText(status.current)}},
        {ui->statVelocityValue, {velocityText(status.velocity), velocityText(feedback.velocity)}},
        {ui->statPositionValue, {positionText(status.position), positionText(feedback.position)}},
        {ui->statTempValue, {temperatureText(feedback.windingTemp)}},
    };
    for (QLabel *label : valueReach.keys()) {
        fitValueLabel(label);
        label->installEventFilter(this); // the style sheet sets the font later
        // Beside its caption: a fixed-size widget is centred in a wider cell.
        label->parentWidget()->layout()->setAlignment(label, Qt::AlignLeft | Qt::AlignVCenter);
    }
    fields = {ui->spinParam1, ui->spinParam2, ui->spinParam3, ui->spinParam4, ui->spinParam5};

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &MotorControlPage::refreshFromStatus);
    refreshTimer->start(kRefreshMs);

    chart = new RealtimeChart(this);
    chart->setObjectName(QStringLiteral("realtimeChart"));
    chart->setStore(&samples);
    const int afterStatus = ui->rightLay->indexOf(ui->frameStatus) + 1;
    buildCurveTools(afterStatus);
    ui->rightLay->insertWidget(afterStatus + 1, chart, 1);
    runElapsedMs = [this] { return runClock.elapsed(); };
    chooseSaveFile = [](QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    };

    connect(ui->cbControlMode, &QComboBox::currentIndexChanged, this,
            &MotorControlPage::onModeListChanged);
    connect(ui->btnApplyMode, &QPushButton::clicked, this, &MotorControlPage::onApplyMode);

    tabGroup = new QButtonGroup(this);
    tabGroup->setExclusive(true);
    const QList<QPushButton *> tabs{ui->tabCurrent, ui->tabVelocity, ui->tabPosition,
                                    ui->tabPidTriple, ui->tabMit};
    for (int id = 0; id < kModeCount; ++id)
        tabGroup->addButton(tabs.at(id), id);
    connect(tabGroup, &QButtonGroup::idClicked, this, &MotorControlPage::onModeTabChanged);

    configureFields();

    // The form starts where controlMode does, so "使能" sends the mode shown.
    {
        const QSignalBlocker blocker(ui->cbControlMode);
        ui->cbControlMode->setCurrentIndex(controlMode);
    }
    updateModeTabs(controlMode);
    updateParamLabels(controlMode);
    applyFieldRanges(controlMode);
    loadParamsFromStatus(controlMode);

    connect(ui->btnSendParams, &QPushButton::clicked, this, &MotorControlPage::toggleRealtime);
    connect(ui->btnMotorEnable, &QPushButton::clicked, this,
            [this] { emit requestMotorEnable(true); });
    connect(ui->btnMotorDisable, &QPushButton::clicked, this,
            [this] { emit requestMotorEnable(false); });
    for (QDoubleSpinBox *field : fields)
        connect(field, &QDoubleSpinBox::valueChanged, this, &MotorControlPage::storeParamsToStatus);

    // Style roles of the window's style sheet.
    ui->btnApplyMode->setObjectName(QStringLiteral("btnPrimarySmall"));
    ui->btnSendParams->setObjectName(QStringLiteral("btnPrimary"));
    ui->btnMotorEnable->setObjectName(QStringLiteral("btnGreen"));
    ui->btnMotorDisable->setObjectName(QStringLiteral("btnRed"));
    refreshFromStatus();
}

MotorControlPage::~MotorControlPage() = default;

// The curve title, then pause and export at the right of the same row.
void MotorControlPage::buildCurveTools(int at) {
    auto *row = new QHBoxLayout;
    auto *chartTitle = new QLabel(QStringLiteral("📈 实时数据曲线"), this);
    chartTitle->setStyleSheet(
        QStringLiteral("font-size:13px;font-weight:bold;color:%1;border:none;margin:4px 0;")
            .arg(UiColors::kTitleText));
    row->addWidget(chartTitle, 0, Qt::AlignLeft);
    row->addStretch(1);

    btnPause = new QPushButton(QStringLiteral("⏸ 暂停"), this);
    btnPause->setObjectName(QStringLiteral("btnCurvePause"));
    btnPause->setCheckable(true);
    connect(btnPause, &QPushButton::toggled, this, &MotorControlPage::setCurvesPaused);
    row->addWidget(btnPause);

    btnExport = new QPushButton(QStringLiteral("💾 导出"), this);
    btnExport->setObjectName(QStringLiteral("btnCurveExport"));
    auto *menu = new QMenu(btnExport);
    QAction *csv =
        menu->addAction(QStringLiteral("数据 (CSV)…"), this, &MotorControlPage::exportCsv);
    csv->setObjectName(QStringLiteral("actionExportCsv"));
    QAction *png =
        menu->addAction(QStringLiteral("图片 (PNG)…"), this, &MotorControlPage::exportPng);
    png->setObjectName(QStringLiteral("actionExportPng"));
    btnExport->setMenu(menu);
    row->addWidget(btnExport);
    ui->rightLay->insertLayout(at, row);
}

void MotorControlPage::setCurvesPaused(bool on) {
    btnPause->setText(on ? QStringLiteral("▶ 继续") : QStringLiteral("⏸ 暂停"));
    chart->setPaused(on);
}

RunSettings MotorControlPage::currentRunSettings() const {
    RunSettings run;
    run.controlMode = controlMode;
    run.modeName = ui->cbControlMode->itemText(controlMode);
    run.nodeId = nodeId;
    run.kt = kt;
    const std::array<QString, 5> names = captions(controlMode);
    const int count = controlMode == CanProtocol::CurrentLoop ? 4 : 5;
    for (int i = 0; i < count; ++i) {
        run.fieldNames << names[i];
        run.fieldValues << fields[i]->value();
    }
    run.startedUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    run.setpointColumn = setpointOf(controlMode).column;
    return run;
}

// The path the user picked, with the suffix added when none was typed.
QString MotorControlPage::askExportPath(const QString &caption, const QString &filter,
                                        const QString &suffix) {
    QString path =
        chooseSaveFile(this, caption, FileLocations::suggestedPath(nodeId, suffix), filter);
    FileLocations::remember(path);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    return path;
}

// Written through a save file: a failed export leaves an earlier file whole.
void MotorControlPage::exportCsv() {
    if (samples.isEmpty()) {
        emit warningRequested(QStringLiteral("导出"), QStringLiteral("还没有可导出的实时数据。"));
        return;
    }
    const QString path = askExportPath(QStringLiteral("导出实时数据"),
                                       QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || !samples.writeCsv(file) ||
        !file.commit())
        warnExportFailed(file);
}

void MotorControlPage::warnExportFailed(const QSaveFile &file) {
    emit warningRequested(
        QStringLiteral("导出失败"),
        QStringLiteral("无法写入 %1：%2").arg(file.fileName(), file.errorString()));
}

void MotorControlPage::exportPng() {
    const QString path = askExportPath(QStringLiteral("导出曲线图片"),
                                       QStringLiteral("PNG 图片 (*.png)"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !CurvesImage::render(chart, curvesTitle()).save(&file, "PNG") || !file.commit())
        warnExportFailed(file);
}

// What the picture shows: the kept run's mode and node, and when it started.
QString MotorControlPage::curvesTitle() const {
    const RunSettings &run = samples.settings();
    const QDateTime started = QDateTime::fromString(run.startedUtc, Qt::ISODate).toLocalTime();
    return QStringLiteral("实时数据曲线 · %1 · 节点 0x%2 · %3")
        .arg(run.modeName)
        .arg(run.nodeId, 2, 16, QLatin1Char('0'))
        .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void MotorControlPage::configureFields() {
    for (int i = 0; i < 5; ++i) {
        const FieldSetup &f = kFieldSetup[i];
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setDecimals(f.decimals); // before the range: it rounds them
        fields[i]->setRange(f.min, f.max);
        fields[i]->setSingleStep(f.step);
        fields[i]->setValue(f.value);
    }
}

void MotorControlPage::setNodeId(uint id) {
    const auto next = uint8_t(id & 0xFF);
    if (next != nodeId)
        disableRealtimeControl();
    nodeId = next;
}

void MotorControlPage::setKt(float value) {
    kt = value;
    offerRealtimeInput();
}

void MotorControlPage::onOperationSuccess(QString desc) {
    qCDebug(lcControlPage).noquote() << "[MotorControlPage]" << desc << "成功";
}

void MotorControlPage::onOperationFailed(QString desc) {
    qCDebug(lcControlPage).noquote() << "[MotorControlPage]" << desc << "失败";
}

void MotorControlPage::onModeTabChanged(int modeId) {
    if (!isMode(modeId))
        return;
    controlMode = modeId;
    {
        const QSignalBlocker blocker(ui->cbControlMode);
        ui->cbControlMode->setCurrentIndex(modeId);
    }
    updateModeTabs(modeId);
    updateParamLabels(modeId);
    applyFieldRanges(modeId);
    loadParamsFromStatus(modeId);
    offerRealtimeInput();
}

void MotorControlPage::onModeListChanged(int index) {
    if (!isMode(index))
        return;
    controlMode = index;
    updateModeTabs(index);
    updateParamLabels(index);
    applyFieldRanges(index);
    loadParamsFromStatus(index);
    offerRealtimeInput();
}

void MotorControlPage::onApplyMode() {
    emit requestSetControlMode(CanProtocol::ControlMode(controlMode));
    qCDebug(lcControlPage).noquote()
        << QStringLiteral("[MotorControlPage] 设置控制模式: %1").arg(controlMode);
}

void MotorControlPage::updateModeTabs(int mode) {
    for (QAbstractButton *tab : tabGroup->buttons()) {
        const bool on = tabGroup->id(tab) == mode;
        tab->setChecked(on);
        tab->setObjectName(on ? QStringLiteral("tabActive") : QStringLiteral("tabInactive"));
        tab->style()->unpolish(tab);
        tab->style()->polish(tab);
    }
}

void MotorControlPage::updateParamLabels(int mode) {
    const std::array<QString, 5> text = captions(mode);
    QLabel *labels[5] = {ui->lblParam1, ui->lblParam2, ui->lblParam3, ui->lblParam4, ui->lblParam5};
    for (int i = 0; i < 4; ++i)
        labels[i]->setText(text[i]);
    const bool fifth = mode != CanProtocol::CurrentLoop;
    if (fifth)
        labels[4]->setText(text[4]);
    labels[4]->setVisible(fifth);
    fields[4]->setVisible(fifth);
}

// A field takes only what its place in the mode's frame carries; fields the
// mode does not send keep the form's range. Blocked: the values of the mode
// left behind must not flow into the new mode's parameters.
void MotorControlPage::applyFieldRanges(int mode) {
    for (int i = 0; i < 5; ++i) {
        const std::optional<RealtimeFrames::FieldRange> r = RealtimeFrames::fieldRange(mode, i);
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setRange(r ? r->min : kFieldSetup[i].min, r ? r->max : kFieldSetup[i].max);
    }
}

void MotorControlPage::loadParamsFromStatus(int mode) {
    const std::array<float *, 5> source = statusFields(mode);
    for (int i = 0; i < 5; ++i) {
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setValue(source[i] ? *source[i] : 0.0);
    }
}

void MotorControlPage::storeParamsToStatus() {
    const std::array<float *, 5> target = statusFields(controlMode);
    for (int i = 0; i < 5; ++i) {
        if (target[i])
            *target[i] = float(fields[i]->value());
    }
    offerRealtimeInput();
}

RealtimeFrames::Fields MotorControlPage::currentFields() const {
    return {float(fields[0]->value()), float(fields[1]->value()), float(fields[2]->value()),
            float(fields[3]->value()), float(fields[4]->value())};
}

// Each change reaches a running loop before its next tick.
void MotorControlPage::offerRealtimeInput() {
    emit realtimeInputChanged(controlMode, currentFields(), kt);
}

void MotorControlPage::refreshFromStatus() {
    const MotorStatusData *s = MotorStatusData::instance();
    setTextIfChanged(ui->lblDevid, QStringLiteral("0x%1").arg(s->devId, 2, 16, QLatin1Char('0')));
    // Only an enable or disable reply of the selected motor makes the state known.
    const QString &enableColor = !s->enableKnown ? UiColors::kIdle
                                 : s->enabled    ? UiColors::kLinkUp
                                                 : UiColors::kLinkDown;
    // A style sheet set again re-polishes the label: only when it changes.
    const QString enableStyle =
        QStringLiteral("color:%1;font-size:11px;font-weight:600;").arg(enableColor);
    if (ui->lblEnableStatus->styleSheet() != enableStyle)
        ui->lblEnableStatus->setStyleSheet(enableStyle);
    setTextIfChanged(ui->lblEnableStatus, !s->enableKnown ? QStringLiteral("● 未知")
                                          : s->enabled    ? QStringLiteral("● 已使能")
                                                          : QStringLiteral("● 未使能"));

    // Not blocked: a changed value flows back through storeParamsToStatus.
    const std::array<float *, 5> source = statusFields(controlMode);
    const int count = controlMode == CanProtocol::CurrentLoop ? 4 : 5;
    for (int i = 0; i < count; ++i) {
        if (!fields[i]->hasFocus())
            setValueIfChanged(fields[i], source[i] ? *source[i] : 0.0);
    }
    refreshStatusPanel();
}

void MotorControlPage::refreshStatusPanel() {
    const MotorStatusData *s = MotorStatusData::instance();
    showValue(ui->statCurrentValue, currentText(s->motorCurrent));
    setTextIfChanged(ui->statVoltageValue, QStringLiteral("%1 V").arg(s->busVoltage, 0, 'f', 1));
    // While a run is on, what the feedback carries is the feedback's alone:
    // the status frame's values would alternate with it.
    if (!realtimeActive) {
        showValue(ui->statVelocityValue, velocityText(s->motorVelocity));
        showValue(ui->statPositionValue, positionText(s->motorPosition));
        showValue(ui->statTempValue, temperatureText(s->motorTemperature));
    }
    setTextIfChanged(
        ui->statProductValue,
        QStringLiteral("0x%1").arg(s->productModel, 4, 16, QLatin1Char('0')).toUpper());
}

void MotorControlPage::toggleRealtime() {
    if (realtimeActive)
        disableRealtimeControl();
    else
        enableRealtimeControl();
}

void MotorControlPage::enableRealtimeControl() {
    if (!realtimeActive)
        emit requestRealtimeStart(controlMode, nodeId, currentFields(), kt);
}

void MotorControlPage::disableRealtimeControl() {
    if (realtimeActive)
        emit requestRealtimeStop();
}

void MotorControlPage::showRealtimeStarted(int mode, uchar node) {
    realtimeActive = true;
    // A new run replaces the kept one and its curves, and is watched live.
    samples.startRun(currentRunSettings());
    runClock.start();
    btnPause->setChecked(false);
    const Setpoint setpoint = setpointOf(mode);
    chart->startRun(setpoint.lane, setpoint.name);
    ui->btnSendParams->setText(QStringLiteral("🛑 停止实时"));
    ui->btnSendParams->setStyleSheet(QStringLiteral("background:%1;color:%2;")
                                         .arg(UiColors::kButtonStop, UiColors::kButtonText));
    emit realtimeControlStarted(mode, node);
}

void MotorControlPage::showRealtimeStopped() {
    realtimeActive = false;
    ui->btnSendParams->setText(QStringLiteral("🚀 发送参数"));
    ui->btnSendParams->setStyleSheet(QString());
    emit realtimeControlStopped();
}

void MotorControlPage::showRealtimeFeedback(RealtimeFrames::Feedback f, float setpoint) {
    position = f.position;
    velocity = f.velocity;
    torque = f.torque;
    windingTemp = f.windingTemp;
    mosTemp = 0;
    feedbackValid = true;
    showFeedback();
    const CurveSample sample{chart->sampleIndex(),
                             qint32(runElapsedMs()),
                             position,
                             velocity,
                             torque,
                             windingTemp,
                             setpoint};
    samples.append(sample);
    chart->appendSample(sample);
    emit realtimeDataUpdated(position, velocity, torque, mosTemp, windingTemp);
}

void MotorControlPage::showFeedback() {
    showValue(ui->statPositionValue, positionText(position));
    showValue(ui->statVelocityValue, velocityText(velocity));
    // Torque has no label of its own (it is on the curves): the current label
    // keeps the status frame's current in A.
    showValue(ui->statTempValue, temperatureText(windingTemp));
}

// A value label keeps a fixed size, so that a new text repaints the label and
// relayouts nothing. Its size holds its longest texts with every digit the
// widest one, so a text no longer than those needs no measuring: only a
// longer one makes the label grow, once, to show it whole.
void MotorControlPage::showValue(QLabel *label, const QString &text) {
    if (label->text() == text)
        return;
    label->setText(text);
    QStringList &reach = valueReach[label];
    const auto longer = [&text](const QString &t) { return t.size() >= text.size(); };
    if (std::none_of(reach.cbegin(), reach.cend(), longer)) {
        reach << text;
        fitValueLabel(label);
    }
}

// Each text is set before its hint is read: a label keeps the hint of its
// last text, in the font it had then.
void MotorControlPage::fitValueLabel(QLabel *label) {
    const QString shown = label->text();
    const QFontMetrics metrics = label->fontMetrics();
    QChar widestDigit = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(c);
    }
    label->clear();
    QSize size;
    for (QString text : valueReach.value(label) + QStringList{shown}) {
        label->setText(text);
        size = size.expandedTo(label->sizeHint());
        for (QChar &c : text) {
            if (c.isDigit())
                c = widestDigit;
        }
        label->setText(text);
        size = size.expandedTo(label->sizeHint());
    }
    label->setText(shown);
    label->setFixedSize(size);
}

bool MotorControlPage::eventFilter(QObject *watched, QEvent *event) {
    const bool restyled =
        event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange;
    if (auto *label = qobject_cast<QLabel *>(watched); restyled && valueReach.contains(label))
        fitValueLabel(label);
    return QWidget::eventFilter(watched, event);
}
