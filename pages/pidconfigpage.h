// Reads, writes and saves the PID parameters of every control loop.
#pragma once

#include <QWidget>

class PIDConfigPage : public QWidget {
    Q_OBJECT

public:
    explicit PIDConfigPage(QWidget *parent = nullptr);
};
