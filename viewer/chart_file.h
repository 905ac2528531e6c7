#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "viewer/chart_model.h"

// The viewer's chart file: a versioned text of the chart's settings (titles,
// axes, colours, legend), its four series in their order with their settings
// and every point. A file is checked whole before any of it is used.
inline constexpr qint64 kMaxChartFileBytes = 64ll * 1024 * 1024;
// No text in a chart file (the chart's title and foot, an axis or series
// title, a point's label) is longer than this many characters: a file with
// a longer one is refused, and a longer text is stored cut to it, so that
// every file written reads back. Titles far longer would stall the window's
// layout for seconds.
inline constexpr int kMaxChartTextLength = 4096;

QByteArray writeChartFile(const ChartModel& chart);

struct ChartFileRead {
    std::optional<ChartModel> chart;
    QString error;   // why the file was refused, when it was
};
ChartFileRead readChartFile(const QByteArray& bytes);
