#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace freight {

class Database;

// The shared statement runners. Values are always bound, never spliced into the text.

// The rows of a select, positioned before the first row, with their number.
struct TempQuery {
    QSqlQuery query;
    int count = -1; // -1 when the select failed
    QString error;
    bool ok() const { return count >= 0; }
};

// Runs a select and counts its rows; the rows stay open in the result for the caller.
TempQuery OpenTempQuery(Database& db, const QString& sql, const QVariantList& binds = {});
// Runs a statement; false on any error (the reason is in db.lastError()), never throws.
bool ExecTempSQL(Database& db, const QString& sql, const QVariantList& binds = {});
// True when the select returns no row; a failing select counts as empty, with *error set.
bool IsQueryEmpty(Database& db, const QString& sql, const QVariantList& binds = {},
                  QString* error = nullptr);

} // namespace freight
