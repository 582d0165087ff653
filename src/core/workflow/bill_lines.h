#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "core/accounts/accounts.h"
#include "core/auth/session.h"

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

// A job ticket's row, and its goods, for the grids under a bill (0: none, no rows).
accounts::Query ticketRow(qint64 ticketId);
accounts::Query ticketGoods(qint64 ticketId);

// A stored bill as far as the list needs it to show it: gone, or its status and when it was
// made.
struct BillState {
    bool exists = false;
    QString status;
    QDateTime made;
};
BillState billState(Database& db, int billId);
// The bill that last took the ticket on, or 0.
int billCarrying(Database& db, qint64 ticketId);

// A receiving place's telephone and address from its station row; nullopt when there is none.
struct PlaceContact {
    QString tel, addr;
};
std::optional<PlaceContact> placeContact(Database& db, const QString& place);
// The statement placeContact reads with.
accounts::Query placeContactQuery(const QString& place);
// The id of the vehicle with the number, or an invalid value.
QVariant truckIdOf(Database& db, const QString& truckNo);

// The two steps of a bill after it is made.
enum class Step { Depart, Complete };
// The step a bill in the status may take next: "未起运" departs, "已起运" completes; a completed
// (or unknown) status has none.
std::optional<Step> nextStep(const QString& status);
// Whether bills in the status may still be edited or deleted: only before they depart.
bool changeable(const QString& status);
// The Move_order column in which the step records its moment.
QString stepTimeColumn(Step step);
// Takes the step on the bill at the moment given (departBill or completeBill), with their
// guards: written all or nothing, the reason in *error. shown: the bill's row as the window
// listed it (see departBill).
bool takeStep(Database& db, const Session& session, int billId, Step step, const QDateTime& at,
              QString* error = nullptr, const QSqlRecord& shown = {});
// Why the moment typed cannot be the step's (departTimeProblem, arrivalTimeProblem): a time
// to correct, the step still open; empty when it can.
QString stepTimeProblem(Step step, const QDateTime& at, const QSqlRecord& bill);
// Why the step cannot start on the bill as it is stored now, or an empty text when it can:
// 起运 takes a bill not yet departed, 完成 a departed one. No bill (0): which list to choose.
QString stepRefusal(Database& db, int billId, Step step, const QString& shownStatus = {});

} // namespace road
} // namespace freight
