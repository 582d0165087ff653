#pragma once

#include "core/auth/session.h"
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace freight {

class Database;

// The data dictionary: a Chinese name per table (rb_table) and a description per column
// (rb_field), kept for display.
namespace dictionary {

struct TableEntry {
    QString name, alias;
};

// rb_table as stored, in the order the database returns it.
QList<TableEntry> tables(Database& db);
// Replaces rb_table with these rows in one unit; rows without a name are left out.
bool saveTables(Database& db, const Session& session, const QList<TableEntry>& rows,
                QString* error = nullptr);
// The table an alias names, or nullopt.
std::optional<QString> tableOfAlias(Database& db, const QString& alias);

// The columns of rb_field the field editor lets the user change.
QStringList editableColumns();
// Writes one value of a row; only the editable columns can be written.
bool setValue(Database& db, const Session& session, qint64 id, const QString& column,
              const QVariant& value, QString* error = nullptr);

// Swaps the ids of two rows (their places in the display order).
bool swapIds(Database& db, const Session& session, qint64 a, qint64 b, QString* error = nullptr);

// The type word of a column: from the program's own description of the table where it has
// one, otherwise from the type the database reports.
QString typeWord(const QString& table, const QString& column, QMetaType reported);
// Replaces the rows of a table with one row per column of the table as it stands in the
// database, numbered on from the largest id. The table must exist.
bool generateFields(Database& db, const Session& session, const QString& table,
                    QString* error = nullptr);
// Empties rb_field and generates the rows of every table in rb_table, in one unit.
bool generateAllFields(Database& db, const Session& session, QString* error = nullptr);

} // namespace dictionary
} // namespace freight
