#pragma once

#include <QString>

class QTableView;
class QWidget;

namespace freight {

enum class ExportOutcome { Written, Cancelled, Failed };

// A grid as the user sees it (its visible columns, the rows read) saved as a workbook: the
// user is asked where (the documents folder offered, as stem-date-time.xlsx); once written
// it is opened where the desktop can, otherwise the program says where it is. Failed leaves
// the reason in *error for the caller to tell.
ExportOutcome exportGridToXlsx(QTableView* grid, const QString& title, const QString& stem, QWidget* owner,
                               QString* error);

} // namespace freight
