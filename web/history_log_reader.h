#pragma once
#include <QString>

class StringGrid;

// Loads a day's CSV log into a grid for the history pages: one row per line
// (at most maxLines), the fields split at "," into the first `columns` cells
// (the rest of a longer line is dropped), then one empty row. The grid is
// emptied first (one row, `columns` columns) and stays so when the file
// cannot be opened. False when it could not be opened.
bool loadHistoryLog(const QString& path, StringGrid& grid, int columns, int maxLines = 1500);
