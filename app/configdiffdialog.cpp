/*
 * Builds the whole confirmation dialog in its constructor: an introduction, a read-only table of
 * the differences and two buttons. The dialog writes nothing itself; the buttons only accept or
 * reject, and the caller acts on that answer. Group names pass through groupCaption() on their way
 * into the table.
 */
#include "configdiffdialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinWidth = 760;
constexpr int kMinHeight = 360;

} // namespace

ConfigDiffDialog::ConfigDiffDialog(const QString &file, uint8_t devId,
                                   const QList<ConfigDiff> &diffs, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("configDiffDialog"));
    setWindowTitle(QStringLiteral("恢复配置"));
    setMinimumSize(kMinWidth, kMinHeight);

    // For device 5, motor.json and three differences this begins "电机 0x05 与 motor.json 有 3 处不同".
    // Only the file name is shown, not its folder.
    auto *intro =
        new QLabel(QStringLiteral("电机 0x%1 与 %2 有 %3 处不同。写入后保存到电机并回读校验：")
                       .arg(devId, 2, 16, QLatin1Char('0'))
                       .arg(QFileInfo(file).fileName())
                       .arg(diffs.size()),
                   this);
    intro->setObjectName(QStringLiteral("lblConfigDiffIntro"));
    intro->setWordWrap(true);

    // All rows are created up front from the list size, so the loop below only fills cells.
    auto *table = new QTableWidget(int(diffs.size()), 4, this);
    table->setObjectName(QStringLiteral("tableConfigDiff"));
    table->setHorizontalHeaderLabels({QStringLiteral("参数组"), QStringLiteral("参数"),
                                      QStringLiteral("电机当前值"), QStringLiteral("文件中的值")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // This form sets every column, so it has to come before the two calls that let the value
    // columns share the remaining width.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int row = 0; row < diffs.size(); ++row) {
        const ConfigDiff &d = diffs.at(row);
        // The order must match the header labels: group, field, motor value, file value. The loop
        // below takes the column from the position in this list.
        const QStringList cells{groupCaption(d.group), d.field, d.motorValue, d.fileValue};
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }

    auto *write = new QPushButton(QStringLiteral("写入并保存"), this);
    write->setObjectName(QStringLiteral("btnConfigWrite"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnConfigCancel"));
    cancel->setDefault(true); // Enter writes nothing
    // Closing through accept() or reject() emits the signals the caller listens to. Escape also
    // ends in reject().
    connect(write, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Created without a parent; addLayout() below hands it to the dialog's main layout. The
    // leading stretch pushes the buttons to the right.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(write);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    // The stretch factor gives extra height to the table rather than to the introduction.
    layout->addWidget(table, 1);
    layout->addLayout(buttons);
}

QString ConfigDiffDialog::groupCaption(const QString &group) {
    // Built on the first call and then reused. The names are compared exactly, case included, so
    // they must match the group names carried by the differences.
    static const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("currentLoop"), QStringLiteral("电流环")},
        {QStringLiteral("velocityLoop"), QStringLiteral("速度环")},
        {QStringLiteral("positionLoop"), QStringLiteral("位置三环")},
        {QStringLiteral("unitPositionLoop"), QStringLiteral("位置单环")},
        {QStringLiteral("torqueLimit"), QStringLiteral("力矩限幅")},
        {QStringLiteral("speedAccelLimit"), QStringLiteral("速度/加速度限幅")},
        {QStringLiteral("maxVelocity"), QStringLiteral("最大转速")},
        {QStringLiteral("slidingMode"), QStringLiteral("滑模控制")},
        {QStringLiteral("variablePid"), QStringLiteral("变结构PID")},
    };
    // For example, maxVelocity gives "最大转速 (maxVelocity)". A name not in the list falls through
    // and is returned as it is, so a new group still shows up, only without a caption.
    for (const auto &[name, caption] : captions)
        if (name == group)
            return QStringLiteral("%1 (%2)").arg(caption, name);
    return group;
}
