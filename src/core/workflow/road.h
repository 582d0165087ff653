#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace freight {

class Database;

// The road of a consignment after entry: processing a note into a job ticket, loading job
// tickets onto transport bills, departure and completion. Every step that writes more than
// one row does it in one unit of work.
namespace road {

// Processing: the note becomes "已处理" and gets a job ticket (status "未处理") with copies of
// its goods lines, numbered A + 2 from ADMIN_AUTO_NUM_TABLE. The new ticket number, or
// nullopt with the reason (and nothing written).
std::optional<int> processNote(Database& db, qint64 noteId, QString* error = nullptr);

// The transport bill list: bills of a status made from a day on, of one place unless empty.
struct ListQuery {
    QString sql;
    QVariantList binds;
};
ListQuery billList(Database& db, const QString& status, const QDate& from, const QString& place);

// The bill header as typed.
struct Bill {
    QString sendAddr, sendTel, receAddr, recepAddr, recepTel, truckNo, sjName, phong, payType;
    QString tatlFund, beforFund, resultFund;
    QDateTime addDate, startDate;
    int lineCount = 0;
};

enum class BillField { None, ReceAddr, TruckNo, SjName, Phong, PayType, TatlFund, BeforFund };
struct BillCheck {
    BillField field = BillField::None;
    QString message;
    bool ok() const { return field == BillField::None; }
};
// The seven field checks of 确定, in order.
BillCheck checkBill(const Bill& b);

std::optional<int> nextBillId(Database& db, QString* error = nullptr);
// Puts the "未处理" tickets among ticketIds on the bill: a line each, numbered in a run from
// the 'Move_ticket' counter, each ticket becoming "已处理". The number of lines made.
int moveTicketsOntoBill(Database& db, int billId, const QList<qint64>& ticketIds, QString* error = nullptr);
// Takes bill lines off: their tickets return to "未处理" and the lines are deleted. The
// number of lines removed.
int moveLinesOff(Database& db, const QList<qint64>& lineIds, QString* error = nullptr);
int lineCount(Database& db, int billId);

// Stores a new bill ("未起运") and raises the bill counter / stores an edited bill.
bool insertBill(Database& db, int billId, const Bill& b, QString* error = nullptr);
bool updateBill(Database& db, int billId, const Bill& b, QString* error = nullptr);
// Deletes a bill: its tickets return to "未处理", its lines and the bill go.
bool deleteBill(Database& db, int billId, QString* error = nullptr);

// Departure: the bill becomes "已起运".
bool departBill(Database& db, int billId, QString* error = nullptr);
// Completion: the bill's tickets and their notes become "已到达", the bill "已完成".
bool completeBill(Database& db, int billId, QString* error = nullptr);

} // namespace road
} // namespace freight
