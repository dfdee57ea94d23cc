// The colours the program sets from code; everything else is in the style
// sheet. Status texts: green on success, red on failure, grey while idle.
#pragma once

#include <QString>

namespace UiColors {

inline const QString kSuccess = QStringLiteral("#22c55e");
inline const QString kFailure = QStringLiteral("#f85149");
inline const QString kIdle = QStringLiteral("#8b949e");
inline const QString kLinkUp = QStringLiteral("#22c55e");
inline const QString kLinkDown = QStringLiteral("#ef4444");
inline const QString kProgress = QStringLiteral("#22d3ee");       // an operation under way
inline const QString kFileChosen = QStringLiteral("#56d364");     // a file is ready
inline const QString kRecording = QStringLiteral("#f85149");      // a trace is being recorded
inline const QString kPageBackground = QStringLiteral("#0a0e14"); // pictures the program saves
inline const QString kTitleText = QStringLiteral("#22d3ee");

// A line edit whose text is refused: red text and frame; its tooltip says why.
inline const QString kInvalidInputStyle =
    QStringLiteral("QLineEdit { color: %1; border: 1px solid %1; }").arg(kFailure);

// The real-time curves: one colour per quantity, its set point dashed in it.
inline const QString kCurvePosition = QStringLiteral("#22d3ee");
inline const QString kCurveVelocity = QStringLiteral("#a855f7");
inline const QString kCurveTorque = QStringLiteral("#f0883e");
inline const QString kCurveGrid = QStringLiteral("#30363d");
inline const QString kCurveTicks = QStringLiteral("#6e7681");
inline const QString kCurveLegend = QStringLiteral("#8b949e");
inline const QString kCurveCursor = QStringLiteral("#e6edf3");

} // namespace UiColors
