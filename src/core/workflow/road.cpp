#include "core/workflow/road.h"

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/text/decimal.h"

namespace freight::road {

namespace {
bool fail(QString* error, const QString& why) {
    if (error && error->isEmpty())
        *error = why;
    return false;
}
QVariant money(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
}
} // namespace

std::optional<int> processNote(Database& db, qint64 noteId, QString* error) {
    Transaction unit(db);
    if (!unit.isActive()) {
        fail(error, db.lastError());
        return std::nullopt;
    }
    if (!db.exec(QStringLiteral("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?"), {status::Processed, noteId},
                 error))
        return std::nullopt;
    const std::optional<int> n = drawJobTicketNumber(db);
    if (!n) {
        fail(error, db.lastError());
        return std::nullopt;
    }
    if (!db.exec(QStringLiteral("INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Is_date, Send_addr, "
                                "Send_name, Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, Rece_date, Step, "
                                "freight, Volume, Total_amount, Add_name, Add_date, status) "
                                "SELECT ?, ?, Otrans_id, Is_date, Send_addr, Send_name, Send_tel, Rece_addr, Rece_name, "
                                "Rece_tel, Rece_unit, Rece_date, Step, freight, Volume, Total_amount, Add_name, Add_date, ? "
                                "FROM O_Trans_order WHERE Otrans_id = ?"),
                 {*n, QString::number(*n), status::Unprocessed, noteId}, error))
        return std::nullopt;
    if (!db.exec(QStringLiteral("INSERT INTO p_ticket_goods (P_ID, Otrans_id, ticket_id, T_goods_name, T_unit, "
                                "T_amount, T_weight, Volume, T_character, status, Storday) "
                                "SELECT ID, ?, ?, T_goods_name, T_unit, T_amount, T_weight, Volume, T_character, status, "
                                "Storday FROM O_Trans_detail WHERE Otrans_id = ?"),
                 {noteId, *n, noteId}, error))
        return std::nullopt;
    if (!unit.commit()) {
        fail(error, db.lastError());
        return std::nullopt;
    }
    return n;
}

ListQuery billList(Database& db, const QString& st, const QDate& from, const QString& place) {
    ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM Move_order WHERE Add_date >= ? AND status = ?");
    q.binds = {db.dayStart(from), st};
    if (!place.isEmpty()) {
        q.sql += QStringLiteral(" AND Rece_addr = ?");
        q.binds << place;
    }
    q.sql += QStringLiteral(" ORDER BY Add_date DESC, Move_ID DESC");
    return q;
}

BillCheck checkBill(const Bill& b) {
    const struct {
        const QString& value;
        BillField field;
        const char* message;
    } checks[] = {
        {b.receAddr, BillField::ReceAddr, "没有填写收货地!"}, {b.truckNo, BillField::TruckNo, "没有填写车辆号!"},
        {b.sjName, BillField::SjName, "没有填写司机名!"},     {b.phong, BillField::Phong, "没有填写司机电话!"},
        {b.payType, BillField::PayType, "没有填写付款方式!"}, {b.tatlFund, BillField::TatlFund, "没有填写总运费!"},
        {b.beforFund, BillField::BeforFund, "没有填写预付运费!"},
    };
    for (const auto& c : checks)
        if (c.value.trimmed().isEmpty())
            return {c.field, QString::fromUtf8(c.message)};
    return {};
}

std::optional<int> nextBillId(Database& db, QString* error) { return bhzt::read(db, QStringLiteral("Move_order"), error); }

int moveTicketsOntoBill(Database& db, int billId, const QList<qint64>& ticketIds, QString* error) {
    Transaction unit(db);
    std::optional<int> n = bhzt::read(db, QStringLiteral("Move_ticket"), error);
    if (!n)
        return 0;
    int moved = 0;
    for (qint64 ticket : ticketIds) {
        const QVariant st = db.scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE ticket_id = ?"), {ticket});
        if (st.toString() != status::Unprocessed)
            continue; // only tickets not on a bill yet
        if (!db.exec(QStringLiteral("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (?, ?, ?)"),
                     {*n, billId, ticket}, error) ||
            !db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id = ?"), {status::Processed, ticket},
                     error))
            return 0;
        *n += 1;
        if (!bhzt::set(db, QStringLiteral("Move_ticket"), *n, error))
            return 0;
        ++moved;
    }
    return unit.commit() ? moved : 0;
}

int moveLinesOff(Database& db, const QList<qint64>& lineIds, QString* error) {
    Transaction unit(db);
    int removed = 0;
    for (qint64 line : lineIds) {
        const QVariant ticket = db.scalar(QStringLiteral("SELECT ticket_id FROM Move_ticket WHERE Move_ticket_ID = ?"), {line});
        if (!ticket.isValid() || ticket.isNull())
            continue;
        if (!db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id = ?"), {status::Unprocessed, ticket},
                     error) ||
            !db.exec(QStringLiteral("DELETE FROM Move_ticket WHERE Move_ticket_ID = ?"), {line}, error))
            return 0;
        ++removed;
    }
    return unit.commit() ? removed : 0;
}

int lineCount(Database& db, int billId) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Move_ticket WHERE Move_ID = ?"), {billId}).toInt();
}

namespace {
QVariantList billValues(Database& db, int billId, const Bill& b) {
    return {documentNumber(billId), b.sendAddr, b.sendTel, b.receAddr, b.recepAddr, b.recepTel, b.truckNo, b.sjName,
            b.phong, b.payType, money(b.beforFund), money(b.resultFund), money(b.tatlFund), b.lineCount,
            db.dateValue(b.addDate), db.dateValue(b.startDate)};
}
} // namespace

bool insertBill(Database& db, int billId, const Bill& b, QString* error) {
    Transaction unit(db);
    QVariantList values{billId};
    values += billValues(db, billId, b);
    values << status::NotDeparted;
    return db.exec(QStringLiteral("INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Send_tel, Rece_addr, ReceP_addr, "
                                  "ReceP_tel, truck_no, sj_name, phong, pay_type, Befor_fund, Result_fund, Tatl_fund, "
                                  "Total_amount, Add_date, Start_date, status) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   values, error) &&
           bhzt::raise(db, QStringLiteral("Move_order"), error) && unit.commit();
}

bool updateBill(Database& db, int billId, const Bill& b, QString* error) {
    QVariantList values = billValues(db, billId, b);
    values << billId;
    return db.exec(QStringLiteral("UPDATE Move_order SET Move_NO = ?, Send_addr = ?, Send_tel = ?, Rece_addr = ?, "
                                  "ReceP_addr = ?, ReceP_tel = ?, truck_no = ?, sj_name = ?, phong = ?, pay_type = ?, "
                                  "Befor_fund = ?, Result_fund = ?, Tatl_fund = ?, Total_amount = ?, Add_date = ?, "
                                  "Start_date = ? WHERE Move_ID = ?"),
                   values, error);
}

bool deleteBill(Database& db, int billId, QString* error) {
    Transaction unit(db);
    return db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id IN "
                                  "(SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?)"),
                   {status::Unprocessed, billId}, error) &&
           db.exec(QStringLiteral("DELETE FROM Move_ticket WHERE Move_ID = ?"), {billId}, error) &&
           db.exec(QStringLiteral("DELETE FROM Move_order WHERE Move_ID = ?"), {billId}, error) && unit.commit();
}

bool departBill(Database& db, int billId, QString* error) {
    return db.exec(QStringLiteral("UPDATE Move_order SET status = ? WHERE Move_ID = ?"), {status::Departed, billId}, error);
}

bool completeBill(Database& db, int billId, QString* error) {
    Transaction unit(db);
    return db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id IN "
                                  "(SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?)"),
                   {status::Arrived, billId}, error) &&
           db.exec(QStringLiteral("UPDATE O_Trans_order SET status = ? WHERE Otrans_id IN (SELECT Otrans_id FROM "
                                  "P_Task_ticket WHERE ticket_id IN (SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?))"),
                   {status::Arrived, billId}, error) &&
           db.exec(QStringLiteral("UPDATE Move_order SET status = ? WHERE Move_ID = ?"), {status::Completed, billId}, error) &&
           unit.commit();
}

} // namespace freight::road
