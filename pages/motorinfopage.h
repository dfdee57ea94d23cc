// Firmware version, factory reset and firmware upgrade.
#pragma once

#include <QWidget>

class MotorInfoPage : public QWidget {
    Q_OBJECT

public:
    explicit MotorInfoPage(QWidget *parent = nullptr);
};
