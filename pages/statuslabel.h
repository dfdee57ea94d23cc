// Status labels of the pages: one look for every page, set up in one place.
#pragma once

#include <QString>

class QLabel;

// The waiting look, before any operation: grey text.
void setupStatusLabel(QLabel *label, const QString &text);
// The result of an operation: green for success, red for failure.
void showStatus(QLabel *label, const QString &text, bool ok);
// Colours `label`'s text, keeping the rest of its look.
void setLabelColor(QLabel *label, const QString &color);
