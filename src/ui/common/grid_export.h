#pragma once

#include <QString>

class QTableView;
class QWidget;

namespace freight {

enum class ExportOutcome { Written, Cancelled, Failed };

// A grid as the user sees it (its visible columns, the rows read) saved as a workbook: the
// user is asked where (the documents folder offered, as stem-date-time.xlsx); once written
// it is opened where the desktop can, otherwise the program says where it is. Failed leaves
// the reason in *error for the caller to tell. With maxRows, only the first rows read go.
// Texts too long for a cell are written cut, and the user is told how many.
ExportOutcome exportGridToXlsx(QTableView* grid, const QString& title, const QString& stem,
                               QWidget* owner, QString* error, int maxRows = -1);

// What the user is told when texts were cut to fit the spreadsheet's cells.
QString cutNotice(int cutCells);

} // namespace freight
