#pragma once
#include <QRect>
#include <QSize>
#include <QWidget>

#include "records/list_column_widths.h"

class ListModel;
class GridTableModel;
class QLabel;
class QTableView;

// Where the parts of a list window sit (client pixels).
struct ListWindowLayout {
    QSize client;
    QRect titleGrid;
    QRect dataGrid;
    int defaultColumnWidth;
    QPoint label;

    static ListWindowLayout variables();   // Basic Variables
    static ListWindowLayout computed();    // Computed Variables
    static ListWindowLayout energy();      // Energy
};

// A tool window that shows one list: the title row above the rows and the
// "Lines = n" label below. It only shows its model; closing it hides it.
class ListWindow : public QWidget {
    Q_OBJECT
public:
    ListWindow(ListModel& model, const ListWindowLayout& layout, QWidget* parent = nullptr);

    QTableView* titleView() const { return titleView_; }
    QTableView* dataView() const { return dataView_; }
    QLabel* label() const { return label_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showModel();
    void fitColumns();

    ListModel& model_;
    GridTableModel* titles_ = nullptr;
    GridTableModel* rows_ = nullptr;
    QTableView* titleView_ = nullptr;
    QTableView* dataView_ = nullptr;
    QLabel* label_ = nullptr;
    class ScreenFitArea* fit_ = nullptr;   // the page, scrolling on a small screen
    bool fitted_ = false;
    int columnWidth_ = 64;
    ListColumnWidths widths_;
};
