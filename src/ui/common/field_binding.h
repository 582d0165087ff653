#pragma once

#include <QSqlRecord>
#include <QString>

class QAbstractItemView;
class QLineEdit;
class QTableView;
class QWidget;

namespace freight {

// Binding of a row's fields to a window's controls by name, without regard to case:
// "mmo_" + field (memo), "edt_" + field (edit), "cal_" + field (date picker),
// "Cbo_" + field (combo box or database combo box).

// Shows the row's fields in the controls named after them.
void ShowFieldsInControls(QWidget* window, const QSqlRecord& row);
// Enables or disables the controls named after the row's fields.
void EnableFieldControls(QWidget* window, const QSqlRecord& row, bool enabled);
// The child of window whose object name is prefix + field, compared without regard to case.
QWidget* findFieldControl(QWidget* window, const QString& prefix, const QString& field);

// Titles "|"-separated, the piece before the first "|" skipped; columns wider than 0 get
// width 90 and the first column is hidden. False when no titles are given.
bool SetGridTitles(QTableView* grid, const QString& titles);

// A warning with the fixed title "Kelvo Administration"; returns true.
bool ShowAdminWarning(const QString& text);

// Installs the number key filter on an edit: digits, "," and one point; a point is
// entered once the integer part holds total - decimals digits.
void installNumberKeyFilter(QLineEdit* edit, int decimals, int total);
// Installs the set key filter: only the allowed characters and one point.
void installSetKeyFilter(QLineEdit* edit, const QString& allowed);

} // namespace freight
