#include "motorcontrolpage.h"

MotorControlPage::MotorControlPage(QWidget *parent)
    : QWidget(parent) {}
