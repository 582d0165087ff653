#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "core/db/database.h"

namespace freight {

// Record numbers. Keys come from the program, never from the database.
//
// bhzt holds one running number per table (O_Trans_order, O_Trans_detail, Move_order,
// Move_ticket): the number the next new row gets. A window shows the number as the counter
// stands (read); the save takes its numbers inside its own unit of work (take), so two clerks
// never get the same number and a cancelled or failed save leaves the counter as it was. Rows
// are never created here.
//
// On the embedded file, and outside a unit, take raises the counter and returns it in one
// statement. Inside a unit on a server it reads the counter and raises it from that number
// with the unit's COMMIT, where it still stands there: the counter row is locked for the
// server's own time only, not for a round trip of the network. When another save raised it
// first the unit fails as DbErrorKind::NumberTaken and is run again (runTakingNumbers), then
// the sure way.
namespace bhzt {
// The table's next number; nullopt with a message naming the row when it is missing.
// The statement read() reads with, to read it ahead.
Database::Read readStatement(const QString& table);
std::optional<int> read(Database& db, const QString& table, QString* error = nullptr);
// Takes count consecutive numbers and returns the first; nullopt with the reason.
std::optional<int> take(Database& db, const QString& table, int count = 1,
                        QString* error = nullptr);
// Several counters raised in one statement (a document and its lines): the first number of
// each, in the order asked. A far station's save waits one round trip for all of them.
std::optional<QList<int>> take(Database& db, const QList<QPair<QString, int>>& wanted,
                               QString* error = nullptr);
// Sets the counter outright: for loading data in bulk, never for numbering a record.
bool set(Database& db, const QString& table, int value, QString* error = nullptr);
} // namespace bhzt

// ADMIN_AUTO_NUM_TABLE holds one running number per table and field; a missing row is
// created with 1 when it is first asked for.
bool EnsureAutoNumRow(Database& db, const QString& table, const QString& field);
// The stored A_Number, or nullopt on a database error.
std::optional<int> GetAutoNum(Database& db, const QString& table, const QString& field);
int SetAutoNum(Database& db, const QString& table, const QString& field, int number);
// Raises A_Number by one in one statement (creating the row with 1 first when missing) and
// returns the number it stood at: the number a new record takes. Run it inside the save.
std::optional<int> TakeAutoNum(Database& db, const QString& table, const QString& field,
                               QString* error = nullptr);

// The number of a new job ticket: the stored A becomes A + 1 and the ticket takes A + 2 (the
// stored number stays one below the last ticket issued); in a unit on a server, raised with its
// COMMIT as bhzt::take does.
std::optional<int> drawJobTicketNumber(Database& db, QString* error = nullptr);

// Runs a unit of work that takes numbers (bhzt::take, drawJobTicketNumber) again when it
// failed because another save took its numbers first (DbErrorKind::NumberTaken): the second
// run takes them the sure way (raised and returned in one statement, the counter then held
// until its COMMIT), so that it cannot lose them again. The unit's own result otherwise.
// unit() must start from the stored state each time.
bool runTakingNumbers(Database& db, const std::function<bool()>& unit);

// A new row keyed by the largest key + 1 (goods, vehicles, drivers). The key is found and the
// row written by insert(key, error) in one unit of work; when another clerk's row took that key
// in the meantime (units run side by side on a server), the unit runs again with the next key.
// The key stored, or nullopt with the reason and nothing written.
std::optional<qint64>
insertUnderNextKey(Database& db, const QString& table, const QString& keyColumn,
                   const std::function<bool(qint64 key, QString* error)>& insert,
                   QString* error = nullptr);

// "NO." followed by the id: the number of a consignment note or a transport bill.
QString documentNumber(qint64 id);

} // namespace freight
