#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace freight {

// What a shipper's list can hold. A file beyond any of these is refused with a message that
// names the limit, before it can take the program's memory or time: a damaged or deliberately
// built file must never bring down the windows that hold other clerks' unsaved work.
namespace sheetlimits {
constexpr qint64 kFileBytes = 100 * 1024 * 1024; // the file itself, as stored
constexpr qint64 kPartBytes =
    50 * 1024 * 1024; // a part of a workbook held whole, inflated; a CSV file
constexpr qint64 kSheetBytes =
    512 * 1024 * 1024;                      // the worksheet, inflated (read a piece at a time)
constexpr int kParts = 10000;               // parts in the workbook's zip
constexpr qint64 kTokenBytes = 1024 * 1024; // one piece of a part's XML (a text, a tag, a comment)
constexpr int kDepth = 64;                  // elements within elements
constexpr int kCellChars = 32767;           // one cell, as spreadsheets limit it
constexpr int kColumns = 256;               // columns of the titles and of every row
constexpr int kSharedStrings = 1000000;     // distinct texts of a workbook
constexpr int kMerges = 100000;             // merged ranges
constexpr qint64 kMergedCells = 4000000;    // cells filled from merged ranges
constexpr qint64 kTableChars = 64 * 1024 * 1024; // every cell kept, together
} // namespace sheetlimits

// The cells of the first sheet of a spreadsheet file, as text: an .xlsx workbook, or a .csv
// file in UTF-8 or GBK (told apart by the bytes; bytes neither reads stay as U+FFFD for the
// caller to report). The first row that holds anything is the titles. Numbers read as
// written (no thousands separators), dates as yyyy-MM-dd (with the time when there is one),
// formulas as their last computed value. Each row is kept as one string, so that a file of
// a hundred thousand rows stays small in memory.
class SheetTable {
public:
    // How a cell was stored in the file: a workbook's numbers and dates are typed, the rest
    // (and every cell of a CSV file) is text.
    enum class CellType : char { Text = 't', Number = 'n', Date = 'd' };

    QStringList headers;
    int rowCount() const { return int(m_rows.size()); }
    QStringList row(int r) const;
    CellType cellType(int r, int column) const;
    // The row's number in the file (1 is the first row of the sheet), for messages.
    int fileRow(int r) const { return m_fileRows.value(r); }
    // types: a CellType letter per cell; empty or short: the rest are text.
    void addRow(const QStringList& cells, int fileRow, const QByteArray& types = {});
    // Characters in the kept rows, together.
    qint64 charCount() const { return m_chars; }
    // A merged range of the sheet (its rows and columns as the file counts them, from 1):
    // every cell of it takes the value of its first cell, as a reader of the sheet sees it.
    // Rows are kept in the file's order. False, with nothing changed, when the range would
    // take the table past maxChars characters.
    bool spreadMerged(int firstRow, int firstColumn, int lastRow, int lastColumn,
                      qint64 maxChars = sheetlimits::kTableChars);
    // The kept rows whose file row lies in [firstRow, lastRow].
    int rowsWithin(int firstRow, int lastRow) const;
    void clear();

private:
    QStringList m_rows;
    QList<QByteArray> m_types; // empty for a row of text only, which most rows of most files are
    QList<int> m_fileRows;
    qint64 m_chars = 0;
};

// How far a read has come (done of total, in bytes of the file's text); returning false
// stops it.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// The message of a read stopped by its progress.
QString readCancelledMessage();

// Reads the file; false with a message in Chinese for a file that is missing, empty, not a
// spreadsheet, damaged, beyond the limits above, or longer than maxRows rows. With
// knownTitles, the titles are the first of the first twenty rows that holds two of them (a
// report's heading above them is left out). Touches nothing but the file and *out, so it may
// run on a worker thread.
bool readSheet(const QString& path, SheetTable* out, QString* error, int maxRows = 200000,
               const QStringList& knownTitles = {}, const ReadProgress& progress = {});

} // namespace freight
