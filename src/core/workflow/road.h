#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <optional>

#include "core/accounts/accounts.h"
#include "core/auth/session.h"
#include "core/db/audit.h"
#include "core/db/draft_saves.h"
#include "core/db/paged_list.h"

namespace freight {

class Database;

// The road of a consignment after entry: processing a note into a job ticket, loading job
// tickets onto transport bills, departure and completion. Every step that writes more than
// one row does it in one unit of work.
namespace road {

// Processing: the note becomes "已处理" and gets a job ticket (status "未处理") with copies of
// its goods lines, numbered A + 2 from ADMIN_AUTO_NUM_TABLE. The new ticket number, or
// nullopt with the reason (and nothing written); a note that another clerk processed or
// deleted in the meantime is refused.
std::optional<int> processNote(Database& db, const Session& session, qint64 noteId,
                               QString* error = nullptr);

// The transport bill list: bills of a status made from a day on, of one place unless empty.
// A list: its statement in order (sql), and the same rows without ORDER BY (rows) with the
// order as keys, for reading it a page at a time.
struct ListQuery {
    QString sql;
    QVariantList binds;
    QString rows;
    QList<OrderKey> order;
};
ListQuery billList(Database& db, const QString& status, const QDate& from, const QString& place);

// The bill header as typed. The amounts are named by what they hold; the column each one is
// stored in is in the save's column list (Tatl_fund, Befor_fund, Result_fund).
struct Bill {
    QString sendAddr, sendTel, receAddr, recepAddr, recepTel, truckNo, sjName, phong, payType;
    // 总运费, 预付运费, 未付运费
    QString totalFreight, prepaidFreight, unpaidFreight;
    QDateTime addDate, startDate;
    int lineCount = 0;
    // Who made the bill (制单人); recorded when the bill is first saved.
    QString maker;
};

// Where a check of 确定 failed: the field to put the focus on (Lines: the bill has none).
enum class BillField {
    None,
    ReceAddr,
    TruckNo,
    SjName,
    Phong,
    PayType,
    TatlFund,
    BeforFund,
    ResultFund,
    Lines
};
struct BillCheck {
    BillField field = BillField::None;
    QString message;
    // What 未付运费 shows once the chain reached the amounts: "0" for an empty one, then total
    // minus prepaid when every check passed; empty when the chain stopped before.
    QString unpaid;
    bool ok() const { return message.isEmpty(); }
};
// The seven field checks of 确定, in order.
BillCheck checkBill(const Bill& b);

int lineCount(Database& db, int billId);

// A transport bill being made or edited, with the job tickets dragged onto it, held by the
// window until 确定. Tickets move between the bill and the list of waiting tickets in the
// draft only; save() writes the bill, its lines and the tickets' status in one short unit
// of work, or nothing at all.
class BillDraft {
public:
    BillDraft() = default;
    // A new bill, numbered as the counter stands now; save() confirms or replaces the number.
    static std::optional<BillDraft> create(Database& db, QString* error = nullptr);
    // A stored bill with the tickets on it, to be edited.
    static BillDraft load(Database& db, int billId);

    bool isNew() const { return m_new; }
    int billId() const { return m_billId; }
    // The tickets on the bill in the draft, in the order they came on.
    const QList<qint64>& tickets() const { return m_tickets; }
    int lineCount() const { return int(m_tickets.size()); }
    // Tickets put on / taken off since the bill was loaded.
    QList<qint64> added() const;
    QList<qint64> removed() const;

    // The whole chain of 确定 for this draft, in order: the seven fields, at least one line,
    // the three amounts as numbers, prepaid not above the total. The first failure, or ok with
    // the unpaid freight the bill is stored with.
    BillCheck check(const Bill& b) const;

    // The number of tickets that came on / went off (ones already there / not there are skipped).
    int addTickets(const QList<qint64>& ticketIds);
    int removeTickets(const QList<qint64>& ticketIds);

    // Stores the bill, refusing what check() refuses (its message in *error) and storing the
    // unpaid freight check() works out: a new one "未起运" under a number taken now, an edited
    // one only while it is still "未起运"; each added ticket only while it is still "未处理", each
    // with a line numbered in one run. When another clerk was first, nothing is written, the draft
    // stays as it was and *error names the bill or ticket. A save whose commit lost its answer is
    // looked up by the draft's key, as a note's is.
    bool save(Database& db, const Session& session, const Bill& b, QString* error = nullptr);
    // The last save went in, but its answer was lost with the connection: found by its key.
    bool savedAfterLostAnswer() const { return m_landedAfterLoss; }

private:
    bool m_new = true;
    int m_billId = 0;
    QList<qint64> m_loaded;
    audit::Stored m_stored; // the bill and its lines as stored when loaded
    QList<qint64> m_tickets;
    // the key of this draft's next save
    QString m_key = draftSaves::newKey();
    // A save whose outcome could not be looked up, as it leaves the draft if it went in.
    struct Unsure {
        int billId = 0;
        QList<qint64> tickets;
        audit::Stored stored;
    };
    std::optional<Unsure> m_unsure;
    bool m_landedAfterLoss = false;
    void saved(const Unsure& s);
};

// The message for the first of the tickets whose receiving place is not the bill's, or an
// empty text when every one belongs to it.
QString otherPlaceTicket(Database& db, const QList<qint64>& ticketIds, const QString& place);

// The job tickets waiting to be loaded onto the draft's bill for a receiving place, as the
// draft leaves them: "未处理" ones of the place not put on it, and those taken off it (they are
// "已处理" until it is saved); on a shared server only this station's. In ticket order.
accounts::Query waitingTickets(Database& db, const QString& place, const BillDraft& draft);

// Whether a ticket may go onto the draft's bill for the place: the one rule of a drag, 装载,
// Enter and a scan. Refused with the reason when it is on the bill already, when no place is
// chosen, when its place is another, or when it is not among the waiting tickets.
struct LoadCheck {
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};
LoadCheck canLoad(Database& db, qint64 ticketId, const QString& place, const BillDraft& draft);
// Those of the tickets that canLoad() takes, in the order given.
QList<qint64> loadable(Database& db, const QList<qint64>& ticketIds, const QString& place,
                       const BillDraft& draft);

// Deletes a bill while it is still "未起运": its tickets return to "未处理", its lines and the bill
// go.
bool deleteBill(Database& db, const Session& session, int billId, QString* error = nullptr);

// Departure: a "未起运" bill becomes "已起运", departed at the given moment (now unless given).
// shown: the bill's row as the window listed it (Move_order's columns). Its times are what the
// step checks the moment against and what the change log says was there before, and the step
// is refused when the stored row has changed since: on a server the step is then one round
// trip. Without it they are read inside the step.
bool departBill(Database& db, const Session& session, int billId, QString* error = nullptr);
bool departBill(Database& db, const Session& session, int billId, const QDateTime& departedAt,
                QString* error = nullptr, const QSqlRecord& shown = {});
// Completion of an "已起运" bill: its tickets and their notes become "已到达", the bill "已完成",
// arrived at the given time (now unless given; never before it departed).
bool completeBill(Database& db, const Session& session, int billId, QString* error = nullptr);
bool completeBill(Database& db, const Session& session, int billId, const QDateTime& arrivedAt,
                  QString* error = nullptr);
// The same step named otherwise in the trail of changes (到货确认 at the receiving station);
// shown as for departBill.
bool completeBill(Database& db, const Session& session, int billId, const QDateTime& arrivedAt,
                  const QString& trailAction, QString* error, const QSqlRecord& shown = {});

// Why the moment typed cannot be the bill's departure (before the bill was made, to the minute)
// or its arrival (before it departed); empty when it can. bill: its Move_order row.
QString departTimeProblem(const QDateTime& at, const QSqlRecord& bill);
QString arrivalTimeProblem(const QDateTime& at, const QSqlRecord& bill);

// Who finished a bill's road and when ("运输单 NO.3 已由 zhaomin 于 2026-12-13 10:05 到货确认"),
// for the message that refuses a second try; empty when the bill is not finished.
QString finishedBy(Database& db, int billId);

} // namespace road
} // namespace freight
