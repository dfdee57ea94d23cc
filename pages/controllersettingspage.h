// Variable-structure speed PID, sliding-mode controller and auto-tuning filters.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

// Names are enough here, since the header only holds and passes pointers to these widgets.
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

namespace Ui {
class ControllerSettingsPage;
}

class ControllerSettingsPage : public QWidget {
    Q_OBJECT

public:
    // Sizes filterRows, sets the number of rows built and limits the count that can be entered.
    static constexpr int kFilterCount = 5;

    explicit ControllerSettingsPage(QWidget *parent = nullptr);
    // Defined in the source file: the Ui class is only declared here, and deleting it needs the
    // full type.
    ~ControllerSettingsPage() override;

    // The value setters fill the boxes in either mode and send no request; only button clicks do.
    void setSlidingModeValues(uint16_t amp, uint16_t bw);
    // `ok` picks the look of the text; the page also passes true for its own progress texts.
    void setSlidingModeStatus(const QString &text, bool ok);
    void setVariablePidValues(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt);
    void setVariablePidStatus(const QString &text, bool ok);
    // The status of filter `filterIndex` (0..4) or, for kFilterCount, of the count row.
    void setFilterStatus(int filterIndex, const QString &text, bool ok);

signals:
    void requestReadVariablePID();
    void requestWriteVariablePID(uint16_t indownlmt, uint16_t inuplmt, uint16_t out_uplmt);
    void requestReadSlidingMode();
    void requestWriteSlidingMode(uint16_t amp, uint16_t bw);
    // `filterIndex` counts from 0, while the page labels the filters from 1. `type` is the motor's
    // code, not the position in the list.
    void requestConfigFilter(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw, float As);
    void requestConfigFilterNum(uint8_t num);

private slots:
    void onExecuteClicked();
    void onModeChanged(int index);
    void onSmExecuteClicked();
    void onSmModeChanged(int index);
    void onFilterExecuteClicked(int index);
    void onFilterNumExecuteClicked();

private:
    // Widgets of one filter row, owned by the row's frame through Qt parenting; the pointers are
    // null until filterRowFrame has run.
    struct FilterRow {
        QComboBox *type = nullptr;
        QSpinBox *fc = nullptr;
        QSpinBox *bw = nullptr;
        QDoubleSpinBox *as = nullptr;
        QPushButton *button = nullptr;
        QLabel *status = nullptr;
    };

    void applyLook();
    void buildFilterCard();
    QFrame *filterRowFrame(int index);
    QFrame *filterCountFrame();
    void insertFilterCard(QFrame *card);

    std::unique_ptr<Ui::ControllerSettingsPage> ui;
    std::array<FilterRow, kFilterCount> filterRows;
    QSpinBox *spinFilterNum = nullptr;
    QPushButton *btnFilterNum = nullptr;
    QLabel *lblFilterNumStatus = nullptr;
};
