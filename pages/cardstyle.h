// The look shared by the settings cards of the controller and identification
// pages: parameter labels, spin boxes without step buttons, action buttons.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace CardStyle {

inline const QString kGreenButton = QStringLiteral(
    "QPushButton{background:#238636;color:#fff;border:none;border-radius:4px;padding:8px 16px;}"
    "QPushButton:hover{background:#2ea043;}");
inline const QString kOrangeButton = QStringLiteral(
    "QPushButton{background:#b45309;color:#fff;border:none;border-radius:4px;padding:8px 16px;}"
    "QPushButton:hover{background:#d97706;}");

// Every spin box under `root`: no step buttons, cyan text on a dark field.
void styleSpinBoxes(QWidget *root);
void styleParameterLabel(QLabel *label);
// The sheets name the frame itself: a bare QFrame rule would also draw a
// border round every label inside, labels being frames too.
void styleCard(QFrame *card);
void styleRow(QFrame *row);

} // namespace CardStyle
