#pragma once
#include <QAbstractTableModel>

class StringGrid;

// Shows a StringGrid in a Qt view. The grid's owner calls refresh() after a change.
class GridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridTableModel(const StringGrid& grid, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void refresh();

private:
    const StringGrid& grid_;
};
