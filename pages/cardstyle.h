// The look shared by the settings cards of the controller and identification
// pages: parameter labels, spin boxes without step buttons, action buttons.
#pragma once

#include "uicolors.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace CardStyle {

inline const QString kGreenButton = UiColors::filledButtonStyle(
    UiColors::kButtonGreen, UiColors::kButtonGreenHover, QStringLiteral("8px 16px"));
inline const QString kOrangeButton = UiColors::filledButtonStyle(
    UiColors::kButtonOrange, UiColors::kButtonOrangeHover, QStringLiteral("8px 16px"));

// Every spin box under `root`: no step buttons, cyan text on a dark field.
void styleSpinBoxes(QWidget *root);
void styleParameterLabel(QLabel *label);
// The sheets name the frame itself: a bare QFrame rule would also draw a
// border round every label inside, labels being frames too.
void styleCard(QFrame *card);
void styleRow(QFrame *row);

} // namespace CardStyle
