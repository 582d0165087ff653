#pragma once

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantList>

class QAbstractItemModel;
class QAbstractItemView;
class QSqlQueryModel;
class QTableView;
class QTableWidget;

namespace freight {

class Database;
class PagedListModel;
struct OrderKey;

using ColumnTitles = QList<QPair<QString, QString>>; // field, title

// A read-only grid with whole-row selection, as the windows' lists are.
QTableView* makeListGrid(const char* objectName, QWidget* parent);
// The same for a few rows the window fills itself, under the given column titles.
QTableWidget* makeItemGrid(const char* objectName, const QStringList& titles, QWidget* parent);
// Ctrl+End in a list read a page at a time goes to its true end. A paged list reads only its
// last page (PagedListModel::readEnd) and the rows before it as they are scrolled to; another
// model reads the rest first (up to 200,000 rows, under a wait cursor). Then the key moves to
// the last row as in any grid.
void readToEndOnCtrlEnd(QAbstractItemView* view);

// A page of the list that cannot be read is said in a message box over the owner, so that
// a list cut short is never taken for the whole list.
void reportPageFailures(PagedListModel* model, QWidget* owner);

// Opens the query into the grid's model and shows only the titled columns, in the order
// of the titles, each the given width. The model fetches rows as the grid shows them.
// False (and the grid unchanged) when the query fails.
bool loadTitledGrid(Database& db, QSqlQueryModel* model, QTableView* grid, const QString& sql,
                    const QVariantList& binds, const ColumnTitles& titles, int width);

// Shows only the titled columns of a model already open, in the order of the titles.
void applyTitles(QSqlQueryModel* model, QTableView* grid, const ColumnTitles& titles, int width);
void applyTitles(PagedListModel* model, QTableView* grid, const ColumnTitles& titles, int width);
// The same for a list read in pages: its first page is read, the rest as the grid scrolls.
bool loadPagedGrid(Database& db, PagedListModel* model, QTableView* grid, const QString& rows,
                   const QVariantList& binds, const QList<OrderKey>& order,
                   const ColumnTitles& titles, int width);

// A stored value as a read-only field shows it: no decimals a number does not have, and
// dates (fields ending in "_date") to the minute.
QString shownValue(const QVariant& v, const QString& field = {});

// Numbers right-aligned and money with two decimals, whatever the grid's model.
class NumberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Numbers in the view's cells read as numberText says and stand right-aligned.
void showNumbersReadably(QAbstractItemView* view);
// Whenever its rows are read anew, the grid widens the shown columns whose first rows do not
// fit (up to a limit); a column is never made narrower than it was set.
void followContentWidths(QTableView* grid);

// The index of a row at the grid's first shown column, for making the row current
// without scrolling sideways.
QModelIndex rowIndex(QTableView* grid, int row);

} // namespace freight
