/*
 * Stores and deletes the designer layouts held in fee_fieldtype, each write inside one
 * Transaction. A snapshot of the table's stored controls is taken before and after the write.
 * Their differences become the rows of the audit trail. The rights check comes before the unit
 * opens. A failed step leaves ok false, which skips every later write, the trail and the commit.
 */
#include "core/forms/layout_store.h"

#include <QMap>
#include <QSqlRecord>

#include "core/auth/rights.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/transaction.h"

namespace freight::layouts {

namespace {

const QString kTable = QStringLiteral("fee_fieldtype");

// Each stored control of a table as the trail shows it: kind and place.
QMap<QString, QString> storedPlaces(Database& db, const QString& table, QString* error) {
    QMap<QString, QString> places;
    const QList<QSqlRecord> rows = db.rows(
        QStringLiteral(
            "SELECT FIELDNAME, FIELDTYPE, i_left, i_top, i_width, i_height FROM fee_fieldtype "
            "WHERE TABLENAME = ?"),
        {table}, error);
    for (const QSqlRecord& r : rows)
        places.insert(r.value(0).toString(),
                      QStringLiteral("%1 %2,%3 %4×%5")
                          .arg(r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                               r.value(4).toString(), r.value(5).toString()));
    return places;
}

// Compares the two snapshots over the union of their names, in sorted order. A control present on
// only one side gets an invalid QVariant on the other side, so additions and removals show as
// changes too.
QList<audit::FieldChange> placeChanges(const QMap<QString, QString>& before,
                                       const QMap<QString, QString>& after) {
    QList<audit::FieldChange> out;
    QStringList names = before.keys() + after.keys();
    names.removeDuplicates();
    names.sort();
    for (const QString& n : names) {
        const QVariant b = before.contains(n) ? QVariant(before.value(n)) : QVariant();
        const QVariant a = after.contains(n) ? QVariant(after.value(n)) : QVariant();
        if (b != a)
            out << audit::FieldChange{n, b, a};
    }
    return out;
}

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

bool save(Database& db, const Session& session, const QString& table,
          const QList<StoredControl>& controls, QString* error) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    QString err;
    // The before snapshot is read inside the unit. This lets it and the writes see the same state;
    // its emptiness later decides whether the trail says Create or Change.
    const QMap<QString, QString> before = storedPlaces(db, table, &err);
    bool ok = err.isEmpty();
    for (const StoredControl& c : controls) {
        if (!ok)
            break;
        // a lookup that cannot tell whether the row exists stops the store
        QString e;
        // The lookup's error is checked separately from its result. An invalid result only means
        // "no row" when no error came with it.
        const bool exists =
            db.scalar(QStringLiteral(
                          "SELECT 1 FROM fee_fieldtype WHERE TABLENAME = ? AND FIELDNAME = ?"),
                      {table, c.name}, &e)
                .isValid();
        if (!e.isEmpty()) {
            err = e;
            ok = false;
            break;
        }
        const QRect& g = c.geometry;
        if (!exists) {
            // A new row takes its FIELDTYPE_ID from the counter of fee_fieldtype inside this unit;
            // a failed take stops the store with the counter's error.
            const std::optional<int> id =
                TakeAutoNum(db, kTable, QStringLiteral("FIELDTYPE_ID"), &err);
            if (!id) {
                ok = false;
                break;
            }
            // A label row stores only name, caption, kind and place; a field row also stores tag,
            // SQL, display and result fields and defaults, with maxlength always 0.
            if (c.isLabel)
                ok = db.exec(
                    QStringLiteral(
                        "INSERT INTO fee_fieldtype (FIELDTYPE_ID, TABLENAME, FIELDNAME, "
                        "CFIELDNAME, "
                        "FIELDTYPE, i_left, i_top, i_height, i_width) VALUES (?,?,?,?,?,?,?,?,?)"),
                    {QString::number(*id), table, c.name, c.caption, c.kind, g.x(), g.y(),
                     g.height(), g.width()},
                    &err);
            else
                ok =
                    db.exec(QStringLiteral(
                                "INSERT INTO fee_fieldtype (FIELDTYPE_ID, TABLENAME, FIELDNAME, "
                                "CFIELDNAME, "
                                "FIELDTYPE, i_left, i_top, i_height, i_width, tag, maxlength, Sql, "
                                "displaydatafield, Resultdatafield, defaultvalue) "
                                "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                            {QString::number(*id), table, c.name, c.caption, c.kind, g.x(), g.y(),
                             g.height(), g.width(), c.tag, 0, c.sql, c.displayField, c.resultField,
                             c.defaults},
                            &err);
        } else if (c.isLabel) {
            // For an existing label, only the place is rewritten; its caption and kind stay as
            // stored.
            ok = db.exec(
                QStringLiteral(
                    "UPDATE fee_fieldtype SET i_left = ?, i_top = ?, i_width = ?, i_height = ? "
                    "WHERE TABLENAME = ? AND FIELDNAME = ?"),
                {g.x(), g.y(), g.width(), g.height(), table, c.name}, &err);
        } else {
            // An existing field row gets every designer property rewritten, and visible is set to
            // an empty string on each store.
            ok = db.exec(
                QStringLiteral(
                    "UPDATE fee_fieldtype SET i_left = ?, i_top = ?, i_width = ?, i_height = ?, "
                    "CFIELDNAME = ?, FIELDTYPE = ?, Sql = ?, displaydatafield = ?, "
                    "Resultdatafield = ?, defaultvalue = ?, visible = ?, tag = ?, maxlength = 0 "
                    "WHERE TABLENAME = ? AND FIELDNAME = ?"),
                {g.x(), g.y(), g.width(), g.height(), c.caption, c.kind, c.sql, c.displayField,
                 c.resultField, c.defaults, QString(), c.tag, table, c.name},
                &err);
        }
    }
    if (ok) {
        // The after snapshot is read in the same unit, so it shows the rows this store just wrote.
        const QMap<QString, QString> after = storedPlaces(db, table, &err);
        ok = err.isEmpty();
        const QList<audit::FieldChange> diff = placeChanges(before, after);
        // a layout stored again unchanged leaves no row
        if (ok && !diff.isEmpty())
            ok = audit::write(db, session, kTable, table,
                              before.isEmpty() ? audit::action::Create : audit::action::Change,
                              diff, &err);
    }
    if (ok && !unit.commit(&err))
        ok = false;
    // On success this returns true. Otherwise it hands the first recorded error to the caller
    // through fail, which always returns false.
    return ok || fail(error, err);
}

bool remove(Database& db, const Session& session, const QString& table, QString* error) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    QString err;
    const QMap<QString, QString> before = storedPlaces(db, table, &err);
    if (!err.isEmpty())
        return fail(error, err);
    // Every stored row of the table goes, labels included; errors of this and the trail write go
    // straight to the caller's error.
    if (!db.exec(QStringLiteral("DELETE FROM fee_fieldtype WHERE TABLENAME = ?"), {table}, error))
        return false;
    // An empty before snapshot means nothing was stored, so no trail row is written. Otherwise
    // every control is listed with its old place and an invalid new value.
    if (!before.isEmpty() && !audit::write(db, session, kTable, table, audit::action::Delete,
                                           placeChanges(before, {}), error))
        return false;
    return unit.commit(error);
}

} // namespace freight::layouts
