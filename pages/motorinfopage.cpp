#include "motorinfopage.h"

MotorInfoPage::MotorInfoPage(QWidget *parent)
    : QWidget(parent) {}
