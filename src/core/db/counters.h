#pragma once

#include <QString>
#include <optional>

namespace freight {

class Database;

// Record numbers. Keys come from the program, never from the database.
//
// bhzt holds one running number per table (O_Trans_order, O_Trans_detail, Move_order,
// Move_ticket): the number the next new row gets. It is read when a record is begun and
// raised after the row is written; rows are never created by the program.
namespace bhzt {
// The table's next number; nullopt with a message naming the row when it is missing.
std::optional<int> read(Database& db, const QString& table, QString* error = nullptr);
bool raise(Database& db, const QString& table, QString* error = nullptr);
// Transport bill lines are numbered in a run and the counter written back as a value.
bool set(Database& db, const QString& table, int value, QString* error = nullptr);
} // namespace bhzt

// ADMIN_AUTO_NUM_TABLE holds one running number per table and field; a missing row is
// created with 1 when it is first asked for.
bool EnsureAutoNumRow(Database& db, const QString& table, const QString& field);
// The stored A_Number, or nullopt on a database error.
std::optional<int> GetAutoNum(Database& db, const QString& table, const QString& field);
int SetAutoNum(Database& db, const QString& table, const QString& field, int number);

// The number of a new job ticket: A = GetAutoNum, SetAutoNum(A + 1), and the ticket takes
// GetAutoNum + 1, that is A + 2 (the stored number stays one below the last ticket issued).
std::optional<int> drawJobTicketNumber(Database& db);

// "NO." followed by the id: the number of a consignment note or a transport bill.
QString documentNumber(qint64 id);

} // namespace freight
