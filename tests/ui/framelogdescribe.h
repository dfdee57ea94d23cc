// A line of a frame-log view as text: "piece@colour|piece|..." for table tests.
#pragma once

#include "framelogview.h"

#include <QStringList>

inline QString describeLine(const FrameLogView &view, int line) {
    QStringList parts;
    for (const FrameLogView::Segment &s : view.segments(line)) {
        QString part = s.text;
        if (s.colour.isValid())
            part += QLatin1Char('@') + s.colour.name();
        if (s.pixelSize)
            part += QStringLiteral(":%1px").arg(s.pixelSize);
        parts << part;
    }
    return parts.join(QLatin1Char('|'));
}

// One line appended to a fresh view configured like a page's log.
inline QString describeNewLine(const QString &timeFormat, bool notes, const FrameLogLine &line) {
    FrameLogView view;
    view.setTimeFormat(timeFormat);
    view.setShowNotes(notes);
    view.appendParagraph({line});
    return describeLine(view, 0);
}

// Every line of the view, oldest first.
inline QStringList viewLines(const FrameLogView &view) {
    const QString text = view.toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
