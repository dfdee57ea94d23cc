/*
 * Edits the gains of four control loops on four cards and turns them into parameter sets to send.
 * One table gives the number fields their precision, range, step and default; the fields are found
 * by names built from a card prefix and a row suffix. Values read from a motor enter through the
 * setters and fill(), and an advanced card's write button sends what gather() packs at that
 * moment. The current loop has two gains and bypasses both. Card numbers index the prefixes, table
 * columns and button rows, so these orders must agree.
 */
#include "pidconfigpage.h"

#include "ui_pidconfigpage.h"

#include "advancedpidcodec.h"
#include "hexdigits.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// Field prefixes of the cards, in Card order.
const char *const kPrefixes[] = {"c", "s", "ps", "pt"};

// Step, decimals and default of every field, per card in Card order, and the
// largest value its frame carries (16-bit words scaled by the gain's factor,
// 12-bit limits). The current card has Kp and Ki only.
struct FieldRow {
    const char *suffix;
    // The arrays are indexed by Card. Zeros in the first step column mark rows that the current
    // card never reads.
    double step[4];
    int decimals[4];
    double defaults[4];
    double max;
};

// Kp and Ki must stay the first two rows, because the current card takes its fields by count from
// the top. The maxima undo the frame's scaling: a Kp word of 65535 at 16 per unit is 4095.9375, a
// Ki word at 4 per unit is 16383.75.
const FieldRow kFields[] = {
    {"kp", {0.001, 0.001, 0.1, 0.1}, {4, 4, 2, 2}, {0.25, 0.08, 15, 100}, 65535 / 16.0},
    {"ki", {0.001, 0.001, 0.001, 0.001}, {4, 4, 4, 4}, {0.05, 0.01, 0, 2}, 65535 / 4.0},
    {"kd", {0, 0.0001, 0.001, 0.001}, {4, 4, 4, 4}, {0, 0.001, 0.2, 0.5}, 65535 / 1024.0},
    {"kd_fc", {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 100, 100, 100}, 65535},
    {"kd_fp", {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 65535},
    {"kd_fz", {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 65535},
    {"out_fc", {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 100, 100, 100}, 65535},
    {"kilmt", {0, 0.1, 0.1, 0.1}, {2, 2, 2, 2}, {0, 10, 10, 10}, AdvancedPIDCodec::kLimitMax},
    {"outlmt", {0, 0.1, 0.1, 0.1}, {2, 2, 2, 2}, {0, 20, 20, 20}, AdvancedPIDCodec::kLimitMax},
};
constexpr int kCurrentFields = 2;
constexpr int kAdvancedFields = int(std::size(kFields));
// The two named modes; any other value the motor reports gets an item of its own.
constexpr int kNamedModes = 2;

int fieldCount(PIDConfigPage::Card card) {
    return card == PIDConfigPage::CurrentCard ? kCurrentFields : kAdvancedFields;
}

// Rounded to the nearest whole step, within the 12 bits the frame carries.
uint16_t limitValue(double value) {
    // Clamping comes first so that the cast cannot wrap. The fields allow decimals but the frame
    // does not: 20.25 is sent as 20, and 10.5 as 11.
    return uint16_t(std::lround(std::clamp(value, 0.0, double(AdvancedPIDCodec::kLimitMax))));
}

// Selects `mode`; a value outside the named ones is shown as itself, so that
// a read shows what the motor holds and an unedited write sends it back.
void selectPidMode(QComboBox *box, int mode) {
    // Drops the extra item of an earlier read, so the list holds at most one. After mode 7, a read
    // of 5 removes the item for 7 and adds one for 5 at index 2.
    while (box->count() > kNamedModes)
        box->removeItem(kNamedModes);
    int index = box->findData(mode);
    if (index < 0) {
        box->addItem(QStringLiteral("未知模式 (%1)").arg(mode), mode);
        index = kNamedModes;
    }
    box->setCurrentIndex(index);
}

} // namespace

PIDConfigPage::PIDConfigPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::PIDConfigPage>()) {
    ui->setupUi(this);
    for (QComboBox *mode : {ui->cb_spidmode, ui->cb_pspidmode, ui->cb_ptpidmode}) {
        // The mode number is stored as item data, which selectPidMode() searches and gather()
        // reads. It must be set before setupFields(), whose reset already selects mode 0.
        mode->setItemData(0, 0);
        mode->setItemData(1, 1);
    }
    addSaveButtons();
    applyStyleRoles();
    setupFields();
    connectButtons();
}

PIDConfigPage::~PIDConfigPage() = default;

// Replaces the form's object names with shared style names. The number fields must keep theirs,
// since setupFields() and resetCard() find them by name.
void PIDConfigPage::applyStyleRoles() {
    for (QPushButton *b : {ui->btnWriteAll, ui->btnCurrentWrite, ui->btnSpeedWrite,
                           ui->btnPosSingleWrite, ui->btnPosTripleWrite})
        b->setObjectName(QStringLiteral("btnPrimary"));
    for (QPushButton *b :
         {ui->btnCurrentReset, ui->btnSpeedReset, ui->btnPosSingleReset, ui->btnPosTripleReset})
        b->setObjectName(QStringLiteral("btnWarn"));
    for (QFrame *card : {ui->currentCard, ui->speedCard, ui->posSingleCard, ui->posTripleCard})
        card->setObjectName(QStringLiteral("cardFrame"));
    ui->currentTag->setObjectName(QStringLiteral("tagCyan"));
    ui->speedTag->setObjectName(QStringLiteral("tagLive"));
    ui->posSingleTag->setObjectName(QStringLiteral("tagYellow"));
    ui->posTripleTag->setObjectName(QStringLiteral("tagOrange"));
}

void PIDConfigPage::addSaveButtons() {
    QHBoxLayout *const rows[] = {ui->currentActs, ui->speedActs, ui->posSingleActs,
                                 ui->posTripleActs};
    for (int card = CurrentCard; card <= PosTripleCard; ++card) {
        auto *save = new QPushButton(QStringLiteral("💾 保存"), this);
        save->setObjectName(QStringLiteral("btnGreen"));
        save->setToolTip(QStringLiteral("保存该环 PID 参数到 Flash（掉电不丢失）"));
        rows[card]->addWidget(save);
        // The card is captured by value because the loop variable is gone by the time of a click.
        // The single position card's button emits 2.
        connect(save, &QPushButton::clicked, this, [this, card] { emit saveRequested(card); });
    }
}

void PIDConfigPage::setupFields() {
    for (int card = CurrentCard; card <= PosTripleCard; ++card) {
        for (int i = 0; i < fieldCount(Card(card)); ++i) {
            const FieldRow &row = kFields[i];
            // Card 2 with suffix kd_fc gives spin_pskd_fc. Each such name must exist in the form,
            // as the result is used without a check; a new table row needs its field on all three
            // advanced cards.
            auto *spin = findChild<QDoubleSpinBox *>(
                QStringLiteral("spin_%1%2")
                    .arg(QLatin1String(kPrefixes[card]), QLatin1String(row.suffix)));
            spin->setDecimals(row.decimals[card]); // before the range: it rounds it
            spin->setRange(0, row.max);
            spin->setSingleStep(row.step[card]);
        }
        // Defaults go in only after precision and range: a spin box starts with two decimals and a
        // maximum of 99.99, which would turn a default of 100 into 99.99 and 0.001 into 0.
        resetCard(Card(card));
    }
}

// Changes only what is on screen; the motor gets the defaults when the card is next written.
void PIDConfigPage::resetCard(Card card) {
    for (int i = 0; i < fieldCount(card); ++i) {
        const FieldRow &row = kFields[i];
        findChild<QDoubleSpinBox *>(
            QStringLiteral("spin_%1%2")
                .arg(QLatin1String(kPrefixes[card]), QLatin1String(row.suffix)))
            ->setValue(row.defaults[card]);
    }
    // The current card has no mode box, and fields() would hand back the speed card's, so without
    // this test resetting the current loop would also reset the speed mode.
    if (card != CurrentCard)
        selectPidMode(fields(card).pidMode, 0);
}

void PIDConfigPage::connectButtons() {
    connect(ui->btnReadAll, &QPushButton::clicked, this, &PIDConfigPage::readAllRequested);
    connect(ui->btnWriteAll, &QPushButton::clicked, this, &PIDConfigPage::writeAllRequested);
    connect(ui->btnCurrentRead, &QPushButton::clicked, this, [this] { emit readRequested(0); });
    // Only the loop number is sent here, unlike the advanced cards' writes, which carry their
    // values; the gains are available from currentPI().
    connect(ui->btnCurrentWrite, &QPushButton::clicked, this, [this] { emit writeRequested(0); });
    connect(ui->btnSpeedRead, &QPushButton::clicked, this,
            &PIDConfigPage::requestReadVelocityAdvancedPID);
    connect(ui->btnPosSingleRead, &QPushButton::clicked, this,
            &PIDConfigPage::requestReadPositionSingleAdvancedPID);
    connect(ui->btnPosTripleRead, &QPushButton::clicked, this,
            &PIDConfigPage::requestReadPositionTripleAdvancedPID);
    connect(ui->btnSpeedWrite, &QPushButton::clicked, this,
            [this] { emit requestSetVelocityAdvancedPID(gather(SpeedCard)); });
    connect(ui->btnPosSingleWrite, &QPushButton::clicked, this,
            [this] { emit requestSetPositionSingleAdvancedPID(gather(PosSingleCard)); });
    connect(ui->btnPosTripleWrite, &QPushButton::clicked, this,
            [this] { emit requestSetPositionTripleAdvancedPID(gather(PosTripleCard)); });
    const std::pair<QPushButton *, Card> resets[] = {{ui->btnCurrentReset, CurrentCard},
                                                     {ui->btnSpeedReset, SpeedCard},
                                                     {ui->btnPosSingleReset, PosSingleCard},
                                                     {ui->btnPosTripleReset, PosTripleCard}};
    // The copy named card is needed because a structured binding cannot be captured directly
    // before C++20.
    for (const auto &[button, card] : resets)
        connect(button, &QPushButton::clicked, this, [this, card = card] { resetCard(card); });
}

// The lists are matched by position to the members of AdvancedFields. Nine of the ten have the
// same type, so two swapped entries would still compile and put a gain in the wrong field.
PIDConfigPage::AdvancedFields PIDConfigPage::fields(Card card) const {
    switch (card) {
    case PosSingleCard:
        return {ui->spin_pskp,     ui->spin_pski,    ui->spin_pskd,     ui->spin_pskd_fc,
                ui->spin_pskd_fp,  ui->spin_pskd_fz, ui->spin_psout_fc, ui->spin_pskilmt,
                ui->spin_psoutlmt, ui->cb_pspidmode};
    case PosTripleCard:
        return {ui->spin_ptkp,     ui->spin_ptki,    ui->spin_ptkd,     ui->spin_ptkd_fc,
                ui->spin_ptkd_fp,  ui->spin_ptkd_fz, ui->spin_ptout_fc, ui->spin_ptkilmt,
                ui->spin_ptoutlmt, ui->cb_ptpidmode};
    // Also reached for CurrentCard, which then yields the speed widgets; callers working on the
    // current loop must not come here.
    default:
        return {ui->spin_skp,     ui->spin_ski,    ui->spin_skd,     ui->spin_skd_fc,
                ui->spin_skd_fp,  ui->spin_skd_fz, ui->spin_sout_fc, ui->spin_skilmt,
                ui->spin_soutlmt, ui->cb_spidmode};
    }
}

CanProtocol::AdvancedPIDParams PIDConfigPage::gather(Card card) const {
    const AdvancedFields f = fields(card);
    CanProtocol::AdvancedPIDParams p;
    p.Kp = float(f.kp->value());
    p.Ki = float(f.ki->value());
    p.Kd = float(f.kd->value());
    p.Kd_fc = float(f.kdFc->value());
    p.Kd_fp = float(f.kdFp->value());
    p.Kd_fz = float(f.kdFz->value());
    p.Out_fc = float(f.outFc->value());
    p.KiLmt = limitValue(f.kiLmt->value());
    p.OutLmt = limitValue(f.outLmt->value());
    // Reads the item's data, not its index: an unknown mode 7 sits at index 2 but is sent as 7.
    p.PidMode = uint8_t(f.pidMode->currentData().toInt());
    return p;
}

// Each field rounds to its decimals and clamps to its range, so a later write sends the shown
// value, not the one read: a Kp of 15.127 on a position card becomes 15.13.
void PIDConfigPage::fill(Card card, const PIDCardValues &v) {
    const AdvancedFields f = fields(card);
    f.kp->setValue(v.Kp);
    f.ki->setValue(v.Ki);
    f.kd->setValue(v.Kd);
    f.kdFc->setValue(v.Kd_fc);
    f.kdFp->setValue(v.Kd_fp);
    f.kdFz->setValue(v.Kd_fz);
    f.outFc->setValue(v.Out_fc);
    f.kiLmt->setValue(v.KiLmt);
    selectPidMode(f.pidMode, v.PidMode);
    f.outLmt->setValue(v.OutLmt);
}

std::pair<double, double> PIDConfigPage::currentPI() const {
    return {ui->spin_ckp->value(), ui->spin_cki->value()};
}

void PIDConfigPage::setCurrentPI(double kp, double ki) {
    ui->spin_ckp->setValue(kp);
    ui->spin_cki->setValue(ki);
}

void PIDConfigPage::setVelocityValues(const PIDCardValues &values) {
    fill(SpeedCard, values);
}

void PIDConfigPage::setPositionSingleValues(const PIDCardValues &values) {
    fill(PosSingleCard, values);
}

void PIDConfigPage::setPositionTripleValues(const PIDCardValues &values) {
    fill(PosTripleCard, values);
}

void PIDConfigPage::setNodeId(uint8_t devId) {
    // Only the digits are put in upper case, so the x of the prefix stays small.
    ui->lblSub->setText(QStringLiteral("· 节点 0x%1").arg(hexDigits(devId, 2).toUpper()));
}

// Copies by name, because PidMode comes before OutLmt here but after it in AdvancedFields.
PIDCardValues PIDCardValues::of(const CanProtocol::AdvancedPIDParams &p) {
    PIDCardValues v;
    v.Kp = p.Kp;
    v.Ki = p.Ki;
    v.Kd = p.Kd;
    v.Kd_fc = p.Kd_fc;
    v.Kd_fp = p.Kd_fp;
    v.Kd_fz = p.Kd_fz;
    v.Out_fc = p.Out_fc;
    v.KiLmt = p.KiLmt;
    v.PidMode = p.PidMode;
    v.OutLmt = p.OutLmt;
    return v;
}
