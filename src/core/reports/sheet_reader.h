#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace freight {

// The cells of the first sheet of a spreadsheet file, as text: an .xlsx workbook, or a .csv
// file in UTF-8 or GBK (told apart by the bytes). The first row that holds anything is the
// titles. Numbers read as written (no thousands separators), dates as yyyy-MM-dd (with the
// time when there is one), formulas as their last computed value. Each row is kept as one
// string, so that a file of a hundred thousand rows stays small in memory.
class SheetTable {
public:
    QStringList headers;
    int rowCount() const { return int(m_rows.size()); }
    QStringList row(int r) const;
    // The row's number in the file (1 is the first row of the sheet), for messages.
    int fileRow(int r) const { return m_fileRows.value(r); }
    void addRow(const QStringList& cells, int fileRow);
    // A merged range of the sheet (its rows and columns as the file counts them, from 1):
    // every cell of it takes the value of its first cell, as a reader of the sheet sees it.
    void spreadMerged(int firstRow, int firstColumn, int lastRow, int lastColumn);
    void clear();

private:
    QStringList m_rows;
    QList<int> m_fileRows;
};

// Reads the file; false with a message in Chinese for a file that is missing, empty, not a
// spreadsheet, or longer than maxRows rows. With knownTitles, the titles are the first of the
// first twenty rows that holds two of them (a report's heading above them is left out).
bool readSheet(const QString& path, SheetTable* out, QString* error, int maxRows = 200000,
               const QStringList& knownTitles = {});

} // namespace freight
