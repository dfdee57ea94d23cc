// Frequency sweeps for model identification.
#pragma once

#include <QWidget>

class QLabel;

class ModelIdentPage : public QWidget {
    Q_OBJECT

public:
    explicit ModelIdentPage(QWidget *parent = nullptr);

    void setSweepConfigStatus(const QString &text, bool ok);
    void setSweepEnableStatus(const QString &text, bool ok);

private:
    QLabel *lblConfigResult = nullptr;
    QLabel *lblEnableResult = nullptr;
};
