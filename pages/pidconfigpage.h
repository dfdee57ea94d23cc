// Reads, writes and saves the PID parameters of every control loop: the
// current loop (Kp, Ki) and the advanced parameter sets of the speed, single
// and triple position loops, one card each in a 2 x 2 grid. The page only
// shows values and emits requests.
#pragma once

#include "canprotocol.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <utility>

QT_BEGIN_NAMESPACE
namespace Ui {
class PIDConfigPage;
}
QT_END_NAMESPACE

class QComboBox;
class QDoubleSpinBox;

// The values with which an advanced card is filled.
struct PIDCardValues {
    double Kp = 0;
    double Ki = 0;
    double Kd = 0;
    double Kd_fc = 0;
    double Kd_fp = 0;
    double Kd_fz = 0;
    double Out_fc = 0;
    double KiLmt = 0;
    int PidMode = 0;
    double OutLmt = 0;

    // The card values of a read, field by field.
    static PIDCardValues of(const CanProtocol::AdvancedPIDParams &p);
};

class PIDConfigPage : public QWidget {
    Q_OBJECT

public:
    // Save indexes of the cards, as the save buttons emit them.
    enum Card { CurrentCard = 0, SpeedCard = 1, PosSingleCard = 2, PosTripleCard = 3 };

    explicit PIDConfigPage(QWidget *parent = nullptr);
    ~PIDConfigPage() override;

    std::pair<double, double> currentPI() const; // Kp, Ki
    // What the card's write button sends (speed, single or triple card).
    CanProtocol::AdvancedPIDParams cardParams(Card card) const { return gather(card); }
    void setCurrentPI(double kp, double ki);
    void setVelocityValues(const PIDCardValues &values);
    void setPositionSingleValues(const PIDCardValues &values);
    void setPositionTripleValues(const PIDCardValues &values);
    // The node the page works on, shown in the top bar.
    void setNodeId(uint8_t devId);

signals:
    void readRequested(int loop);
    void writeRequested(int loop);
    void saveRequested(int loop);
    void readAllRequested();
    void writeAllRequested();
    void requestSetVelocityAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestSetPositionSingleAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestSetPositionTripleAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestReadVelocityAdvancedPID();
    void requestReadPositionSingleAdvancedPID();
    void requestReadPositionTripleAdvancedPID();

private:
    // The widgets of one advanced card, in the order of PIDCardValues.
    struct AdvancedFields {
        QDoubleSpinBox *kp, *ki, *kd, *kdFc, *kdFp, *kdFz, *outFc, *kiLmt, *outLmt;
        QComboBox *pidMode;
    };

    void applyStyleRoles();
    void addSaveButtons();
    void connectButtons();
    void setupFields();
    void resetCard(Card card);
    AdvancedFields fields(Card card) const;
    CanProtocol::AdvancedPIDParams gather(Card card) const;
    void fill(Card card, const PIDCardValues &values);

    std::unique_ptr<Ui::PIDConfigPage> ui;
};
