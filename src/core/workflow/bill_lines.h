#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/accounts/accounts.h"

namespace freight {

class Database;

namespace road {

class BillDraft;

// The lines of a transport bill as a dispatcher checks them before the truck leaves: per
// job ticket its note number (Otrans_NO), consignee (Rece_name), pieces (Total_amount),
// weight (freight) and volume (Volume), beside the bill's Move_ID and the ticket_id.
// A stored bill's lines in the order they were loaded.
accounts::Query storedBillLines(int billId);
// The lines a draft holds, in the order its tickets came on (none: no rows).
accounts::Query draftBillLines(int billId, const QList<qint64>& tickets);
// The columns summed under the lines.
QStringList billLineSums();

// The tickets the draft put on its bill that are no longer waiting to be loaded: another
// clerk loaded them onto a bill of theirs, or they were deleted.
QList<qint64> ticketsGone(Database& db, const BillDraft& draft);

// The two steps of a bill after it is made.
enum class Step { Depart, Complete };
// Why the step cannot start on the bill as it is stored now, or an empty text when it can:
// 起运 takes a bill not yet departed, 完成 a departed one. No bill (0): which list to choose.
QString stepRefusal(Database& db, int billId, Step step);

} // namespace road
} // namespace freight
