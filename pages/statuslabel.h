// Status texts of the pages: green for success, red for failure.
#pragma once

#include <QString>

class QLabel;

void showStatus(QLabel *label, const QString &text, bool ok);
