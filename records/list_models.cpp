/*
 * Each list keeps its filled rows in Grid, followed by one empty row, and its titles in a one-row
 * NameGrid that is resized to Grid's column count. Row changes refresh the "Lines = n" text. Every
 * change emits changed() so that windows redraw. The three list types differ only in column count
 * and in how they build cells: each puts one leading field before the values.
 */
#include "records/list_models.h"

// Grid starts as a single empty row, so filledRows() is 0, matching the "Lines = 0" text.
ListModel::ListModel(int columns, const QString& designCaption, QObject* parent)
    : QObject(parent), Grid(columns, 1), NameGrid(columns, 1), Caption(designCaption),
      Label1(QStringLiteral("Lines = 0")), columns_(columns)
{
}

void ListModel::Clear()
{
    // Resizing first restores columns_ columns and one row, in case a loader changed the width.
    Grid.setSize(columns_, 1);
    Grid.clear();
    followGrid();
    showLineCount();
    emit changed();
}

void ListModel::setCaption(const QString& caption)
{
    Caption = caption;
    emit changed();
}

void ListModel::rowsLoaded()
{
    followGrid();
    showLineCount();
    emit changed();
}

void ListModel::setTitles(const QStringList& titles)
{
    // Resizing comes first, so the title grid has Grid's column count and exactly one row before
    // the titles go into row 0.
    followGrid();
    NameGrid.setRow(0, titles);
    emit changed();
}

void ListModel::addCells(const QStringList& cells)
{
    // Example: with 3 filled rows RowCount is 4, so the cells go into row 3. The count then
    // becomes 5, which leaves row 4 as the empty last row and filledRows() at 4.
    const int row = Grid.RowCount() - 1;
    Grid.setRow(row, cells);
    Grid.setRowCount(row + 2);
    showLineCount();
    emit changed();
}

void ListModel::followGrid()
{
    if (NameGrid.ColCount() != Grid.ColCount()) NameGrid.setColCount(Grid.ColCount());
    if (NameGrid.RowCount() != 1) NameGrid.setRowCount(1);
}

void ListModel::showLineCount() { Label1 = QStringLiteral("Lines = ") + QString::number(filledRows()); }

namespace {

// The result has N + 1 entries: VAR gives 1 + 15 = 16 and VAR_COMP gives 1 + 9 = 10, the two
// lists' column counts.
template <int N>
QStringList withFirst(const QString& first, const QString (&values)[N])
{
    QStringList out;
    out.reserve(N + 1);
    out << first;
    for (const QString& v : values) out << v;
    return out;
}

} // namespace

TVariablesList::TVariablesList(QObject* parent) : ListModel(16, QStringLiteral("VariablesList"), parent) {}

void TVariablesList::SetHeader(const VAR& labels) { setTitles(withFirst(QStringLiteral("date"), labels.Values)); }

void TVariablesList::AddRow(const VAR& row)
{
    // The caption is set without its own signal, because the changed() emitted by addCells shows
    // it too.
    Caption = QStringLiteral("Day = ") + row.Day;
    addCells(withFirst(row.Time, row.Values));
}

TComputedList::TComputedList(QObject* parent) : ListModel(10, QStringLiteral("ComputedList"), parent) {}

void TComputedList::SetHeader(const VAR_COMP& labels)
{
    setTitles(withFirst(QStringLiteral("date"), labels.Values));
}

void TComputedList::AddRow(const VAR_COMP& row)
{
    Caption = QStringLiteral("Day = ") + row.Day;
    addCells(withFirst(row.Time, row.Values));
}

// Nine columns, one per fixed title in SetHeader.
TListEnergy::TListEnergy(QObject* parent) : ListModel(9, QStringLiteral("ListEnergy"), parent) {}

void TListEnergy::SetHeader()
{
    // Titled in the order of an energy-log line: date, the three solar and
    // line energies, then battery in, battery out and load; the two totals
    // columns stay empty (the energy log does not hold them).
    setTitles({QStringLiteral("Date"), QStringLiteral("Sol. Energy"), QStringLiteral("Line. Energy (app)"),
               QStringLiteral("Line Energy (act)"), QStringLiteral("In Batt. Energy"),
               QStringLiteral("Out Batt. Energy"), QStringLiteral("LOAD Energy"),
               QStringLiteral("Tot. Solar Energy"), QStringLiteral("Tot. Line Energy")});
}
