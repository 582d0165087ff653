#pragma once

#include "core/auth/session.h"
#include <QList>
#include <QRect>
#include <QString>

namespace freight {

class Database;

// The layouts the record forms' designer stores in fee_fieldtype: one row per field control
// and one per field label of a window's table, keyed by the table's name in upper case.
namespace layouts {

struct StoredControl {
    QString name;    // FIELDNAME: the field in upper case, or "LBL_" + it for its label
    QString caption; // CFIELDNAME
    QString kind;    // TLABEL, TEDIT, TDATETIMEPICKER, TQVRDBCOMBOBOX, TCOMBOBOX
    QRect geometry;
    bool isLabel = false; // a label stores its kind and place only
    int tag = 0;
    QString sql, displayField, resultField, defaults;
};

// Stores a window's layout in one unit of work, or nothing of it, with its row in the trail
// of changes (新增 for a table's first layout, 修改 after; each moved or changed control old
// and new). Only one with the right to keep master data; false with the reason.
bool save(Database& db, const Session& session, const QString& table,
          const QList<StoredControl>& controls, QString* error = nullptr);

// Deletes a table's stored layout, with its row in the trail when there was one.
bool remove(Database& db, const Session& session, const QString& table, QString* error = nullptr);

} // namespace layouts
} // namespace freight
