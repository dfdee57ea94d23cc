// What a restore would change, shown before anything is written: one row
// per differing value (group, field, the motor's value, the file's), and
// "写入并保存" / "取消". Opens window-modal without a nested event loop;
// accepted() and rejected() tell the answer.
#pragma once

#include "motorconfig.h"

#include <QDialog>
#include <QList>

class ConfigDiffDialog : public QDialog {
    Q_OBJECT

public:
    ConfigDiffDialog(const QString &file, uint8_t devId, const QList<ConfigDiff> &diffs,
                     QWidget *parent);

    // "电流环 (currentLoop)"; the bare name for a group without a caption.
    static QString groupCaption(const QString &group);
};
