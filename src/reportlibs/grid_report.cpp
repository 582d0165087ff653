// The grid report library: the rows and visible columns of a grid under a title.
#include <QDate>
#include <QTableView>

#include "print/document_printer.h"
#include "reportlibs/report_abi.h"

using namespace freight;

FREIGHT_REPORT_EXPORT bool DbgridW(QTableView* grid, const char16_t* title, const char16_t* about,
                                   const char16_t* totals, QWidget* mainWindow,
                                   const char16_t* pdfPath) {
    // A null grid ends the call with false before anything is read or printed.
    if (!grid)
        return false;
    print::PrintedGrid g = print::gridFromView(grid);
    g.before = title ? QString::fromUtf16(title) : QString();
    // The about text becomes one line per newline and the totals one cell per tab; a null or empty
    // string leaves that field as gridFromView returned it.
    if (about && *about)
        g.about = QString::fromUtf16(about).split(QLatin1Char('\n'));
    if (totals && *totals)
        g.totals = QString::fromUtf16(totals).split(QLatin1Char('\t'));
    // The foot line gives the row count read from the grid and today's date.
    g.after = QStringLiteral("共 %1 行            输出日期%2")
                  .arg(g.rows.size())
                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // A null pdfPath is passed on as an empty path, as report_abi.h says it should be for an
    // on-screen preview.
    return print::printGrid(g, g.before, mainWindow,
                            pdfPath ? QString::fromUtf16(pdfPath) : QString(), 10.0,
                            print::progressDialog(mainWindow, g.before));
}
