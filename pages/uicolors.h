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

// The dark theme's texts, fields, cards and borders, for sheets built in code.
inline const QString kText = QStringLiteral("#e6edf3");
inline const QString kLabelText = QStringLiteral("#8b949e");
inline const QString kDisabledText = QStringLiteral("#6e7681");
inline const QString kWaitingText = QStringLiteral("#484f58"); // an item not reached yet
inline const QString kFieldText = QStringLiteral("#22d3ee");
inline const QString kFieldBackground = QStringLiteral("#0d1117");
inline const QString kCardBackground = QStringLiteral("#161b22");
inline const QString kRowBackground = QStringLiteral("#21262d");
inline const QString kBorder = QStringLiteral("#30363d");
inline const QString kTooltipBackground = QStringLiteral("rgba(13,17,23,220)");

// The bus state in the top bar: normal, warning, passive, bus-off.
inline const QString kBusNormal = QStringLiteral("#22c55e");
inline const QString kBusWarning = QStringLiteral("#eab308");
inline const QString kBusPassive = QStringLiteral("#f97316");
inline const QString kBusOff = QStringLiteral("#ef4444");

// Frames in the logs: received ones cyan, sent ones yellow.
inline const QString kFrameReceived = QStringLiteral("#06b6d4");
inline const QString kFrameSent = QStringLiteral("#eab308");
// The CAN log's trace table: times, identifiers, bytes and what they mean.
inline const QString kTraceTime = QStringLiteral("#6e7681");
inline const QString kTraceId = QStringLiteral("#a855f7");
inline const QString kTraceBytes = QStringLiteral("#8b949e");
inline const QString kTraceMeaning = QStringLiteral("#c9d1d9");

// Filled buttons: white text on the colour, a lighter one under the mouse.
inline const QString kButtonText = QStringLiteral("#fff");
inline const QString kButtonGreen = QStringLiteral("#238636");
inline const QString kButtonGreenHover = QStringLiteral("#2ea043");
inline const QString kButtonOrange = QStringLiteral("#b45309");
inline const QString kButtonOrangeHover = QStringLiteral("#d97706");
inline const QString kButtonRed = QStringLiteral("#da3633");
inline const QString kButtonRedHover = QStringLiteral("#f85149");
inline const QString kButtonBlue = QStringLiteral("#1f6feb");
inline const QString kButtonBlueHover = QStringLiteral("#388bfd");
inline const QString kButtonStop = QStringLiteral("#ef4444"); // ends a running operation

inline QString filledButtonStyle(const QString &colour, const QString &hover,
                                 const QString &padding) {
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:4px;"
                          "padding:%3;}QPushButton:hover{background:%4;}")
        .arg(colour, kButtonText, padding, hover);
}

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
