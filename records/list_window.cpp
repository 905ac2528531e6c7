#include "records/list_window.h"

#include <cmath>

#include <QHeaderView>
#include <QLabel>
#include <QEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QStyle>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include "records/grid_table_model.h"
#include "records/list_models.h"
#include "settings/screen_fit.h"

namespace {
constexpr int kRowHeight = 24;

QTableView* makeView(QWidget* parent, GridTableModel* model, const QRect& geometry, int columnWidth)
{
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setGeometry(geometry);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->horizontalHeader()->setDefaultSectionSize(columnWidth);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}
} // namespace

ListWindowLayout ListWindowLayout::variables()
{
    return {QSize(925, 549), QRect(8, 5, 753, 27), QRect(8, 32, 909, 482), 55, QPoint(10, 526)};
}

ListWindowLayout ListWindowLayout::computed()
{
    return {QSize(844, 677), QRect(8, 11, 828, 28), QRect(8, 40, 828, 601), 80, QPoint(8, 649)};
}

ListWindowLayout ListWindowLayout::energy()
{
    return {QSize(621, 626), QRect(21, 8, 592, 25), QRect(21, 32, 592, 553), 80, QPoint(24, 599)};
}

ListWindow::ListWindow(ListModel& model, const ListWindowLayout& layout, QWidget* parent)
    : QWidget(parent, Qt::Tool), model_(model), columnWidth_(layout.defaultColumnWidth),
      widths_(layout.defaultColumnWidth, 0)
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(layout.client);
    // The parts stand on a page of the window's size, which scrolls on a
    // screen too small for it.
    auto* page = new QWidget();
    page->setFixedSize(layout.client);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    fit_ = new ScreenFitArea(page, this);
    frame->addWidget(fit_);
    titles_ = new GridTableModel(model.NameGrid, this);
    rows_ = new GridTableModel(model.Grid, this);
    titleView_ = makeView(page, titles_, layout.titleGrid, columnWidth_);
    titleView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    titleView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    titleView_->setSelectionMode(QAbstractItemView::NoSelection);
    titleView_->setFocusPolicy(Qt::NoFocus);
    dataView_ = makeView(page, rows_, layout.dataGrid, columnWidth_);
    dataView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The title row spans the rows' columns, the scroll bar beside them aside,
    // so that it can follow them to the last one.
    QRect title = layout.titleGrid;
    title.setWidth(layout.dataGrid.width() -
                   dataView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dataView_->verticalScrollBar()));
    titleView_->setGeometry(title);
    // The title row scrolls sideways with the rows.
    connect(dataView_->horizontalScrollBar(), &QScrollBar::valueChanged, titleView_->horizontalScrollBar(),
            &QScrollBar::setValue);
    label_ = new QLabel(page);
    label_->move(layout.label);
    label_->setMinimumWidth(200);
    connect(&model_, &ListModel::changed, this, &ListWindow::showModel);
    showModel();
}

void ListWindow::showModel()
{
    titles_->refresh();
    rows_->refresh();
    fitColumns();
    setWindowTitle(model_.Caption);
    label_->setText(model_.Label1);
}

// Every column as wide as its widest text at the font the rows are shown with
// (the style sheet's, once polished).
void ListWindow::fitColumns()
{
    dataView_->ensurePolished();
    const QFontMetricsF fm(dataView_->font(), dataView_);
    // The cell's text keeps the focus frame's margin and one pixel each side,
    // the grid line takes one more, and one spare pixel keeps a text that
    // fills its room exactly from being wrapped.
    const int margin = 2 * (dataView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dataView_) + 1) + 2;
    if (widths_.margin() != margin) widths_ = ListColumnWidths(columnWidth_, margin);
    widths_.fit(model_.NameGrid, model_.Grid,
                [&fm](const QString& text) { return int(std::ceil(fm.horizontalAdvance(text))); });
    for (int c = 0; c < widths_.count(); ++c) {
        titleView_->setColumnWidth(c, widths_.width(c));
        dataView_->setColumnWidth(c, widths_.width(c));
    }
}

void ListWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !fitted_) {
        fitted_ = true;
        fitOnScreen(*this, *fit_);
    }
}

void ListWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (dataView_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        widths_.restart();
        fitColumns();
    }
}
