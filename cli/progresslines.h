// A block of progress lines redrawn in place on a terminal, one per motor:
// the lines are rewritten over the last drawing, and anything else printed
// goes above the block.
#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

class ProgressLines {
public:
    explicit ProgressLines(FILE *terminal);

    // Sets line `slot` (0 upwards) and redraws, at most ten times a second
    // unless `now`.
    void set(int slot, const QString &text, bool now = false);
    // Removes the block so that a message can be printed in its place.
    void clear();
    // Draws the block again after clear().
    void redraw();
    // Leaves the last drawing on the screen and starts below it.
    void finish();

private:
    void draw();

    FILE *terminal;
    QStringList lines;
    int drawn = 0; // lines on the screen now
    QElapsedTimer sinceDraw;
};
