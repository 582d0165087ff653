#pragma once

#include <QString>
#include <QStringList>

class QTableView;
class QWidget;

namespace freight {

class Database;

// The path every caller passes for the head/detail library, and its export.
inline const QString kHeadDetailLibrary =
    QStringLiteral("Dll_Com\\主明细报表\\DllHeadDetailRp.dll");
inline const QString kHeadDetailExport = QStringLiteral("HeadDetailRp");

// A library path as written in the calls ("Dll_Com\\...\\X.dll") made into this platform's
// form (folders with "/", the platform's suffix).
QString platformLibraryPath(const QString& path);

// Loads the head/detail library from the program folder (or its parent folder), prints the
// head row of headTable whose keyField is keyValue with its detail rows, printed by the
// operator named, and unloads it.
// "动态文件不存在!" when the library is in neither place; other failures return false quietly.
bool PrintHeadDetailReport(const QString& headTable, const QString& detailTable,
                           const QString& keyField, const QString& keyValue,
                           const QString& libraryPath, const QString& exportName, Database& db,
                           const QString& printedBy, const QString& programDir, QWidget* owner);

// Loads the grid library (parent folder first, then the program folder) and prints the grid
// under the title, with what the list is of (lines under the title) and its totals row (a
// text per visible column) where given; every failure returns false quietly.
bool PrintGridReport(QTableView* grid, const QString& title, const QString& programDir,
                     QWidget* mainWindow, const QStringList& about = {},
                     const QStringList& totals = {});

} // namespace freight
