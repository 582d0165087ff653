#pragma once

#include "core/auth/session.h"
#include <QString>
#include <QVariant>
#include <QVariantHash>

namespace freight {

class Database;

// Rules a record of the master data keeps however it is written (a record form, an import).
namespace records {

struct Refusal {
    QString field; // the column the refusal is about
    QString message;
    bool ok() const { return message.isEmpty(); }
};

// A name people choose from a list must tell its row apart: an area's name (a client's area
// is chosen by it) and a goods kind (货品性质). A row whose name another row of the table
// already has, compared trimmed and without regard to the case of letters, is refused.
// A station that is the only current one keeps its mark: another station is marked instead.
// values: the row as it would be stored, by column name (any case); editedKey: the key of
// the row being changed, invalid for a new row.
Refusal checkRecord(Database& db, const QString& table, const QVariantHash& values,
                    const QString& keyField, const QVariant& editedKey);

// What a record's write means for other rows of its table, run in the write's own unit of
// work after the row was written (key: the row's key as stored). A station saved with any
// mark but '否' is the current one and leaves every other station '否', each with its row in the
// trail.
bool afterWrite(Database& db, const Session& session, const QString& table,
                const QVariantHash& values, const QVariant& key, QString* error = nullptr);

// Whether the row of the key may be deleted: the current station may not.
Refusal checkRemoval(Database& db, const QString& table, const QString& keyField,
                     const QVariant& key);

// Exactly one current station: marking the given one current unmarks the others (with their
// rows in the trail); it runs inside the caller's unit of work.
bool makeOnlyCurrentStation(Database& db, const Session& session, const QVariant& stageId,
                            QString* error = nullptr);

// Raises the record forms' counter of the table's key (ADMIN_AUTO_NUM_TABLE, names in upper
// case) to past the largest key stored, so that a table filled before it had a counter does
// not offer a number already used. Table and column are the program's own names.
bool numberPastStored(Database& db, const QString& table, const QString& keyColumn,
                      QString* error = nullptr);

} // namespace records
} // namespace freight
