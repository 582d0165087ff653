#pragma once

#include <functional>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;
class QTableView;
class QWidget;

namespace freight::print {

// A grid of text as printed: a text before it, the column titles, the rows, a text after it.
struct PrintedGrid {
    QString before;
    QStringList headers;
    QList<QStringList> rows;
    QString after;
    QList<int> widths; // relative column widths; empty: as the text needs
    QList<QVariantList> values; // the values behind the shown texts, row by row
    QList<bool> numeric;        // columns of numbers, printed right-aligned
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
    QString footer;
};

// The visible columns and all rows of a grid, as shown.
PrintedGrid gridFromView(QTableView* view);

QString headDetailHtml(const HeadDetailDocument& doc);

// Tells how far a long print has come (rows drawn of all rows); false stops it.
using Progress = std::function<bool(int done, int total)>;

// Prints a grid, drawn page by page in time linear in its rows: the title on the first page,
// the column titles on every page, the note after the last row, page numbers. Into a PDF
// file when pdfPath is given, otherwise through a print preview. False when stopped.
bool printGrid(const PrintedGrid& grid, const QString& title, QWidget* parent, const QString& pdfPath,
               double marginMm = 10.0, const Progress& progress = {}, bool landscape = false);
// A progress for printGrid shown in a dialog with a cancel button once printing takes a while.
Progress progressDialog(QWidget* parent, const QString& title);

// Prints HTML: into a PDF file when pdfPath is given, otherwise through a print preview
// from which the user prints (or prints to a PDF file). Pages carry their numbers.
bool printHtml(const QString& html, const QString& title, QWidget* parent, const QString& pdfPath,
               double marginMm = 10.0, bool landscape = false);

} // namespace freight::print
