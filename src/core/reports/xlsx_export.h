#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace freight {

// A grid written as a spreadsheet: the title in row 1 over the middle column (size 28,
// colour 0xFF0000 as the spreadsheet reads colour numbers: blue), the captions in row 2
// (thick continuous borders, size 12), the rows from row 3 (medium borders, size 12),
// each column as wide as its widest text, the sheet named after the title.
struct GridExport {
    QString title;
    QStringList headers;
    QList<QStringList> rows;
    // The stored values behind the rows, where known: numbers are then written as numbers with
    // their full precision, dates as dates, the rest as the shown text.
    QList<QVariantList> values;
    QString applicationTitle = QStringLiteral("《畅驰3000》报表输出");
};

// A spreadsheet cell holds at most this many characters; a longer text is written cut, ending
// with cutMark(), and counted in *cutCells for the caller to say so.
constexpr int kXlsxCellChars = 32767;
QString cutMark();
// The rows below the title and the captions that a sheet has room for.
constexpr int kXlsxRows = 1048576 - 2;

// Writes the .xlsx file; false with the reason in *error (a grid with more rows than a sheet
// holds is refused before anything is written). *cutCells tells how many texts were cut.
bool writeGridXlsx(const GridExport& grid, const QString& path, QString* error = nullptr,
                   int* cutCells = nullptr);

// A sheet name the spreadsheet accepts: at most 31 characters, none of []:*?/\.
QString sheetName(const QString& title);

} // namespace freight
