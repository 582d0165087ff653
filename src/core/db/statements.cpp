#include "core/db/statements.h"

#include "core/db/database.h"

namespace freight {

TempQuery OpenTempQuery(Database& db, const QString& sql, const QVariantList& binds) {
    TempQuery r;
    r.query = db.select(sql, binds, &r.error, /*forwardOnly=*/false);
    if (!r.query.isActive())
        return r;
    // SQLite cannot tell the size in advance: walk to the end and back
    int n = r.query.size();
    if (n < 0) {
        n = r.query.last() ? r.query.at() + 1 : 0;
        r.query.first();
    }
    r.query.seek(QSql::BeforeFirstRow);
    r.count = n;
    return r;
}

bool ExecTempSQL(Database& db, const QString& sql, const QVariantList& binds) {
    return db.exec(sql, binds);
}

bool IsQueryEmpty(Database& db, const QString& sql, const QVariantList& binds, QString* error) {
    QSqlQuery q = db.select(sql, binds, error);
    return !q.isActive() || !q.next();
}

} // namespace freight
