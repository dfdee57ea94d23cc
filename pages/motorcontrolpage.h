// Control mode, enable/disable and real-time control of the motor.
#pragma once

#include <QWidget>

class MotorControlPage : public QWidget {
    Q_OBJECT

public:
    explicit MotorControlPage(QWidget *parent = nullptr);
};
