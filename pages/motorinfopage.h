// Firmware version, factory reset and firmware upgrade of the selected motor.
// The page only shows and requests: the main window runs the upgrade.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class MotorInfoPage;
}

class MotorInfoPage : public QWidget {
    Q_OBJECT

public:
    explicit MotorInfoPage(QWidget *parent = nullptr);
    ~MotorInfoPage() override;

    void setUpgrading(bool upgrading);
    void setUpgradeProgress(int percentage, const QString &message);
    // A cancel or failure in the neutral colour, replacing the last progress
    // text (a success is the last progress text itself).
    void showUpgradeFailure(const QString &message);
    void setDeviceId(int id);
    void setProductInfo(const QString &model, const QString &version);

    int deviceId() const { return shownDevId; }
    QString binFilePath() const { return filePath; }

public slots:
    void onOperationSuccess(QString desc);
    void onOperationFailed(QString desc);

signals:
    void requestQueryVersion();
    void requestEraseUserParams();
    void requestStartUpgrade(QString binFilePath);
    void requestCancelUpgrade();

private:
    void onSelectBinFile();
    void onStartUpgrade();
    void showUpgradeStatus(const QString &text, const QString &color);

    std::unique_ptr<Ui::MotorInfoPage> ui;
    int shownDevId = 1;
    QString filePath;
};
