/*
 * Hands out record numbers from two counter tables, bhzt (one per table) and ADMIN_AUTO_NUM_TABLE
 * (one per table and field), and new keys taken as MAX + 1. Inside a unit of work on a server,
 * takesWithUnit sends numbers through a read followed by a guarded raise. The raise is queued with
 * the unit and fails as NumberTaken if the counter moved in the meantime. Otherwise the counter is
 * raised and read back in one UPDATE … RETURNING. runTakingNumbers retries a beaten unit once,
 * with the file-level flag set so the second run takes the one-statement route. insertUnderNextKey
 * instead retries whole transactions after duplicate-key failures.
 */
#include "core/db/counters.h"

#include <QSqlRecord>

#include "core/db/database.h"
#include "core/db/transaction.h"

namespace freight {

namespace {
// A unit run again after another save took its numbers takes them the sure way: raised and
// returned in one statement, the counter held until its COMMIT, so that it cannot lose them
// again however busy the counter is (see runTakingNumbers).
bool g_takeSurely = false;

// Returns true only when Database defers writes and no sure retry is running. That means inside an
// un-nested unit on a live server connection.
bool takesWithUnit(Database& db) {
    return !g_takeSurely && db.defersWrites();
}

} // namespace

namespace bhzt {

// Read and readAhead share this exact SQL and bind list, so a read queued ahead matches the
// statement read later runs.
Database::Read readStatement(const QString& table) {
    return {QStringLiteral("SELECT table_num FROM bhzt WHERE table_name = ?"), {table}};
}

std::optional<int> read(Database& db, const QString& table, QString* error) {
    QString err;
    const Database::Read r = readStatement(table);
    const QVariant v = db.scalar(r.sql, r.binds, &err);
    // An invalid value with no error text means no row matched the name. That is reported as a
    // missing counter row, not as a database failure.
    if (!v.isValid()) {
        if (error)
            *error = err.isEmpty()
                         ? QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table)
                         : err;
        return std::nullopt;
    }
    return v.toInt();
}

namespace {
QString missingRow(const QString& table) {
    return QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
}

// On a server inside a unit of work: the counters are read as they stand, and raised from
// those numbers with the rest of the unit, in the round trip of its COMMIT, on the condition
// that they still stand there (a guard: the unit is refused as NumberTaken when another save
// raised them first, and runs again; see runTakingNumbers). So the counter rows are held for
// the server's own time, never for a round trip.
std::optional<QList<int>> takeWithUnit(Database& db, const QList<QPair<QString, int>>& wanted,
                                       QString* error) {
    // Builds one placeholder per wanted table; two tables give "?, ?".
    QString names;
    QVariantList nameBinds;
    for (const auto& [table, count] : wanted) {
        names += names.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        nameBinds << table;
    }
    QString err;
    // This is a plain read with no lock. Protection comes from the guarded UPDATE's condition that
    // each counter still holds the value read here.
    const QList<QSqlRecord> rows =
        db.rows(QStringLiteral("SELECT table_name, table_num FROM bhzt WHERE table_name IN (%1)")
                    .arg(names),
                nameBinds, &err);
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    QList<int> first;
    QString cases, still;
    QVariantList caseBinds, stillBinds;
    for (const auto& [table, count] : wanted) {
        // A value of -1 marks a table with no returned row.
        int found = -1;
        for (const QSqlRecord& r : rows)
            if (r.value(0).toString() == table)
                found = r.value(1).toInt();
        if (found < 0) {
            if (error)
                *error = missingRow(table);
            return std::nullopt;
        }
        // The counter holds the next number, so the value read is itself the first number handed
        // out.
        first << found;
        // Each table's count is added through the CASE expression. With O_Trans_order at 100 and
        // O_Trans_detail at 500, a request for 1 and 3 returns {100, 500} and raises the rows to
        // 101 and 503, but only where they still read 100 and 500.
        cases += QStringLiteral(" WHEN ? THEN CAST(? AS INTEGER)");
        caseBinds << table << count;
        still += (still.isEmpty() ? QString() : QStringLiteral(" OR ")) +
                 QStringLiteral("(table_name = ? AND table_num = ?)");
        stillBinds << table << found;
    }
    // Binds go CASE pairs first, then WHERE pairs, matching the placeholders' order. The expected
    // count of wanted.size() means a single counter that moved makes the guard fail the unit as
    // NumberTaken.
    if (!db.execGuarded(QStringLiteral("UPDATE bhzt SET table_num = table_num + CASE table_name%1 "
                                       "END WHERE %2")
                            .arg(cases, still),
                        caseBinds + stillBinds, int(wanted.size()), error,
                        DbErrorKind::NumberTaken))
        return std::nullopt;
    return first;
}
} // namespace

std::optional<int> take(Database& db, const QString& table, int count, QString* error) {
    if (takesWithUnit(db)) {
        const std::optional<QList<int>> first = takeWithUnit(db, {{table, count}}, error);
        return first ? std::optional<int>(first->first()) : std::nullopt;
    }
    QString err;
    // RETURNING gives the raised value, so the first number is that value minus count. For a
    // stored 100 and a count of 3, the row becomes 103 and 100 is returned, which gives the caller
    // 100 to 102.
    const QVariant v = db.scalar(
        QStringLiteral(
            "UPDATE bhzt SET table_num = table_num + ? WHERE table_name = ? RETURNING table_num"),
        {count, table}, &err);
    if (!v.isValid()) {
        if (error)
            *error = err.isEmpty() ? missingRow(table) : err;
        return std::nullopt;
    }
    return v.toInt() - count;
}

// The results come back in the order the tables were asked for, whichever route is taken.
std::optional<QList<int>> take(Database& db, const QList<QPair<QString, int>>& wanted,
                               QString* error) {
    if (takesWithUnit(db))
        return takeWithUnit(db, wanted, error);
    if (wanted.size() == 1) {
        const std::optional<int> one = take(db, wanted.first().first, wanted.first().second, error);
        return one ? std::optional<QList<int>>(QList<int>{*one}) : std::nullopt;
    }
    QString cases, names;
    QVariantList binds;
    // All CASE pairs are bound before all IN names, because the statement text uses them in that
    // order.
    for (const auto& [table, count] : wanted) {
        cases += QStringLiteral(" WHEN ? THEN CAST(? AS INTEGER)");
        binds << table << count;
    }
    for (const auto& [table, count] : wanted) {
        names += names.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        binds << table;
    }
    QString err;
    // RETURNING yields rows only for the counters that were updated, so a table without a row is
    // simply absent from the result.
    const QList<QSqlRecord> rows =
        db.rows(QStringLiteral("UPDATE bhzt SET table_num = table_num + CASE table_name%1 END "
                               "WHERE table_name IN (%2) RETURNING table_name, table_num")
                    .arg(cases, names),
                binds, &err);
    QList<int> first;
    for (const auto& [table, count] : wanted) {
        int found = -1;
        for (const QSqlRecord& r : rows)
            if (r.value(0).toString() == table)
                found = r.value(1).toInt() - count;
        // When the statement itself failed, rows is empty and the first table reports the
        // database's error instead of a missing row.
        if (found < 0) {
            if (error)
                *error =
                    !err.isEmpty()
                        ? err
                        : QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
            return std::nullopt;
        }
        first << found;
    }
    return first;
}

// Value becomes the next number handed out. A zero row count means the row does not exist, since
// this function never creates counter rows.
bool set(Database& db, const QString& table, int value, QString* error) {
    int rows = 0;
    if (!db.exec(QStringLiteral("UPDATE bhzt SET table_num = ? WHERE table_name = ?"),
                 {value, table}, error, &rows))
        return false;
    if (rows == 0) {
        if (error)
            *error = QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
        return false;
    }
    return true;
}

} // namespace bhzt

// ON CONFLICT … DO NOTHING leaves an existing row and its number untouched, so calling this
// repeatedly is harmless. The result reports whether the statement ran, not whether a row was
// inserted.
bool EnsureAutoNumRow(Database& db, const QString& table, const QString& field) {
    return db.exec(
        QStringLiteral(
            "INSERT INTO ADMIN_AUTO_NUM_TABLE (Table_name, Field_name, A_Number) VALUES (?, ?, 1) "
            "ON CONFLICT (Table_name, Field_name) DO NOTHING"),
        {table, field});
}

// The row is ensured first, so a table and field never seen before read as 1.
std::optional<int> GetAutoNum(Database& db, const QString& table, const QString& field) {
    EnsureAutoNumRow(db, table, field);
    const QVariant v = db.scalar(
        QStringLiteral(
            "SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = ? AND Field_name = ?"),
        {table, field});
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

// Returns the argument itself; the result of exec is not passed on.
int SetAutoNum(Database& db, const QString& table, const QString& field, int number) {
    db.exec(
        QStringLiteral(
            "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = ? WHERE Table_name = ? AND Field_name = ?"),
        {number, table, field});
    return number;
}

std::optional<int> TakeAutoNum(Database& db, const QString& table, const QString& field,
                               QString* error) {
    const QString raise =
        QStringLiteral("UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = A_Number + 1 "
                       "WHERE Table_name = ? AND Field_name = ? RETURNING A_Number");
    QString err;
    // Adds one and returns the new value. Subtracting one below yields the number the row stood at
    // before.
    QVariant v = db.scalar(raise, {table, field}, &err);
    // No row matched. The row is created at 1 and the raise is repeated, so a new pair's first
    // take returns 1 and leaves 2 stored.
    if (!v.isValid() && err.isEmpty()) {
        // no row yet: it starts at 1
        if (EnsureAutoNumRow(db, table, field))
            v = db.scalar(raise, {table, field}, &err);
        else
            err = db.lastError();
    }
    if (!v.isValid()) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    return v.toInt() - 1;
}

// The stored A becomes A + 1 and the ticket is A + 2. For a stored 40 the row becomes 41 and the
// ticket is 42.
std::optional<int> drawJobTicketNumber(Database& db, QString* error) {
    if (takesWithUnit(db)) {
        // raised with the unit's COMMIT from the number read, as bhzt::take does
        const QString table = QStringLiteral("P_Task_ticket"), field = QStringLiteral("ticket_id");
        QString err;
        const QVariant stored = db.scalar(QStringLiteral("SELECT A_Number FROM "
                                                         "ADMIN_AUTO_NUM_TABLE WHERE Table_name = "
                                                         "? AND Field_name = ?"),
                                          {table, field}, &err);
        if (!err.isEmpty()) {
            if (error)
                *error = err;
            return std::nullopt;
        }
        // When no row exists it is inserted at 1, so a stays 1 and the guard below expects
        // A_Number to still equal 1.
        int a = 1;
        if (stored.isValid())
            a = stored.toInt();
        else if (!EnsureAutoNumRow(db, table, field)) // no row yet: it starts at 1
            return std::nullopt;
        // The WHERE clause includes A_Number = a and expects exactly one row, so a ticket drawn by
        // another save in between fails this unit as NumberTaken.
        if (!db.execGuarded(QStringLiteral("UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = A_Number + "
                                           "1 WHERE Table_name = ? AND Field_name = ? AND "
                                           "A_Number = ?"),
                            {table, field, a}, 1, error, DbErrorKind::NumberTaken))
            return std::nullopt;
        // The result is a + 2, as in the other branch, where TakeAutoNum returns the same
        // pre-raise value a.
        return a + 2;
    }
    const std::optional<int> a =
        TakeAutoNum(db, QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id"), error);
    if (!a)
        return std::nullopt;
    return *a + 2;
}

// There is at most one retry. The flag makes takesWithUnit false during the second run, so every
// take inside it uses the single UPDATE … RETURNING form.
bool runTakingNumbers(Database& db, const std::function<bool()>& unit) {
    if (unit())
        return true;
    // Only a NumberTaken failure is retried. A call made while the flag is already set, such as a
    // nested one, does not retry.
    if (db.lastErrorKind() != DbErrorKind::NumberTaken || g_takeSurely)
        return false;
    // beaten to its numbers: once more, the sure way
    g_takeSurely = true;
    const bool ok = unit();
    g_takeSurely = false;
    return ok;
}

std::optional<qint64> insertUnderNextKey(Database& db, const QString& table,
                                         const QString& keyColumn,
                                         const std::function<bool(qint64, QString*)>& insert,
                                         QString* error) {
    // At most five attempts are made. After five duplicate-key failures the result is nullopt with
    // the last error.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QString err;
        Transaction unit(db);
        if (!unit.isActive()) {
            if (error)
                *error = db.lastError();
            return std::nullopt;
        }
        // names are the program's own constants, never typed
        const QVariant max =
            db.scalar(QStringLiteral("SELECT MAX(%1) FROM %2").arg(keyColumn, table), {}, &err);
        // MAX over an empty table is NULL, which toLongLong turns into 0, so the first key is 1.
        const qint64 key = max.toLongLong() + 1;
        // The steps short-circuit: insert runs only after a clean read, and commit runs only after
        // a successful insert.
        if (err.isEmpty() && insert(key, &err) && unit.commit())
            return key;
        // A failed commit may leave err empty, so the connection's last error supplies the reason.
        if (err.isEmpty())
            err = db.lastError();
        // Any failure other than a duplicate key ends the loop at once, with that error.
        if (!db.lastErrorWasDuplicateKey()) {
            if (error)
                *error = err;
            return std::nullopt;
        }
        // The rollback comes before the next attempt, whose MAX read can then see the row the
        // other clerk committed.
        unit.rollback();
        if (error)
            *error = err;
    }
    return std::nullopt;
}

// For example, 42 gives "NO.42".
QString documentNumber(qint64 id) {
    return QStringLiteral("NO.") + QString::number(id);
}

} // namespace freight
