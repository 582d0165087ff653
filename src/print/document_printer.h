#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;
class QTableView;
class QWidget;

namespace freight::print {

// A grid of text as printed: a text before it (the title), what the list is of, the column
// titles, the rows, its totals, a text after it. Cells too long for their column wrap onto
// more lines; nothing is cut.
struct PrintedGrid {
    QString before;
    // What the list is of, a line each under the title: its criteria (dates, places, status),
    // when it was printed and by whom (printedStamp).
    QStringList about;
    QStringList headers;
    QList<QStringList> rows;
    QString after;
    QList<int> widths;          // relative column widths; empty: as the text needs
    QList<QVariantList> values; // the values behind the shown texts, row by row
    QList<bool> numeric;        // columns of numbers, printed right-aligned
    // A last row in bold under the columns: the list's count and sums, as its footer shows
    // them (empty: none).
    QStringList totals;
    // A picture of the list (its chart) drawn under the title, before the rows, across the
    // page and this share of its height; none when empty.
    std::function<void(QPainter*, const QRectF&)> picture;
    double pictureHeight = 0.4;
};

// A document of one record: a title, the record's fields as caption and value, then a table
// of its detail rows.
struct HeadDetailDocument {
    QString title;
    QList<QPair<QString, QString>> head;
    QStringList detailHeaders;
    QList<QStringList> detailRows;
    QStringList detailTotals; // a last, bold row under the detail rows (empty: none)
    QString footer;
};

// The visible columns and all rows of a grid, as shown.
PrintedGrid gridFromView(QTableView* view);
// The field under each visible column of a grid, in the order gridFromView gives them.
QStringList visibleFields(QTableView* view);
// A totals row for a grid's visible columns: the text given for each field, the rest empty.
QStringList totalsRow(QTableView* view, const QHash<QString, QString>& byField);
// "打印 2026-03-10 14:05　操作员 张敏": when a list was printed and by whom.
QString printedStamp(const QString& operatorName);

QString headDetailHtml(const HeadDetailDocument& doc);

// Tells how far a long print has come (rows drawn of all rows); false stops it.
using Progress = std::function<bool(int done, int total)>;

// Prints a grid, drawn page by page in time linear in its rows: the title on the first page,
// the column titles on every page, the note after the last row, page numbers. Into a PDF
// file when pdfPath is given, otherwise through a print preview. False when stopped.
bool printGrid(const PrintedGrid& grid, const QString& title, QWidget* parent,
               const QString& pdfPath, double marginMm = 10.0, const Progress& progress = {},
               bool landscape = false);
// A progress for printGrid shown in a dialog with a cancel button once printing takes a while.
Progress progressDialog(QWidget* parent, const QString& title);

// Prints HTML: into a PDF file when pdfPath is given, otherwise through a print preview
// from which the user prints (or prints to a PDF file). Pages carry their numbers.
bool printHtml(const QString& html, const QString& title, QWidget* parent, const QString& pdfPath,
               double marginMm = 10.0, bool landscape = false);

} // namespace freight::print
