#include "pidconfigpage.h"

PIDConfigPage::PIDConfigPage(QWidget *parent)
    : QWidget(parent) {}
