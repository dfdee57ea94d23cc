#include "motorinfopage.h"

MotorInfoPage::MotorInfoPage(QWidget *parent)
    : QWidget(parent) {}

void MotorInfoPage::setDeviceId(int id) {
    devId = id;
}
