/*
 * Builds notes and bills for the tests through the program's own workflow code, using fixed
 * typed-in values. typedHeader and typedBill supply what a clerk types, and the two filledIn
 * overloads copy those defaults into blank text fields. makeNote saves a one-line note;
 * departedBill processes notes, loads them on a bill and departs it; storedBill writes a bare bill
 * row directly. workAt marks one station as current, creating it when missing. Save failures print
 * a warning and still return the draft's id; storedBill returns -1 instead.
 */
#include "support/road_fixture.h"

#include <QDateTime>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/test_database.h"

namespace freight::test {

consignment::NoteHeader typedHeader(const TypedNote& typed) {
    consignment::NoteHeader h;
    h.sendName = typed.sender;
    h.sendTel = QStringLiteral("010-64881234");
    h.receAddr = typed.place;
    h.receName = typed.consignee;
    h.receTel = typed.phone;
    h.step = QStringLiteral("普通");
    h.payType = typed.payType;
    h.receUnit = QStringLiteral("黄浦区南京东路300号");
    // an hour ago, but today: the lists that open on today's notes show it even just after
    // midnight
    const QDateTime now = QDateTime::currentDateTime();
    // From 01:00 on this is an hour ago; before 01:00 it is today's midnight, so the date never
    // falls on yesterday. For example, 00:30 gives 00:00 today and 14:00 gives 13:00.
    h.isDate = now.time() >= QTime(1, 0) ? now.addSecs(-3600) : QDateTime(now.date(), QTime(0, 0));
    h.receDate = h.isDate.addDays(2);
    h.pieces = QString::number(typed.pieces);
    h.totalFreight = QStringLiteral("260");
    // Prepaid is the rest of the fixed 260: an unpaid value of "200" gives 60, and a non-numeric
    // unpaid value reads as 0 and gives 260.
    h.prepaidFreight = QString::number(260 - typed.unpaid.toDouble());
    h.unpaidFreight = typed.unpaid;
    return h;
}

qint64 makeNote(TestDatabase& t, const TypedNote& typed) {
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    consignment::GoodsLine line;
    line.name = QStringLiteral("电视机");
    line.unit = QStringLiteral("台");
    line.character = QStringLiteral("普通货物");
    line.amount = QString::number(typed.pieces);
    line.weight = QStringLiteral("31.5");
    line.volume = QStringLiteral("0.8");
    draft.addLine(line);
    const consignment::NoteHeader h = typedHeader(typed);
    QString err;
    if (!draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &err))
        qWarning("note: %s", qPrintable(err));
    // The id is returned even when the save failed, after the warning.
    return draft.noteId();
}

consignment::NoteHeader filledIn(consignment::NoteHeader h) {
    const consignment::NoteHeader typed = typedHeader({});
    // A field counts as blank when it holds only whitespace. The dates and any field not listed
    // keep what was given.
    for (auto [mine, theirs] :
         {std::pair{&h.sendName, &typed.sendName}, std::pair{&h.sendTel, &typed.sendTel},
          std::pair{&h.receAddr, &typed.receAddr}, std::pair{&h.receName, &typed.receName},
          std::pair{&h.receTel, &typed.receTel}, std::pair{&h.step, &typed.step},
          std::pair{&h.payType, &typed.payType}, std::pair{&h.receUnit, &typed.receUnit},
          std::pair{&h.pieces, &typed.pieces}, std::pair{&h.totalFreight, &typed.totalFreight},
          std::pair{&h.prepaidFreight, &typed.prepaidFreight},
          std::pair{&h.unpaidFreight, &typed.unpaidFreight}})
        if (mine->trimmed().isEmpty())
            *mine = *theirs;
    return h;
}

road::Bill filledIn(road::Bill b) {
    const road::Bill typed = typedBill();
    // Only these seven fields are filled; sendAddr, unpaidFreight and the dates stay as given.
    for (auto [mine, theirs] :
         {std::pair{&b.receAddr, &typed.receAddr}, std::pair{&b.truckNo, &typed.truckNo},
          std::pair{&b.sjName, &typed.sjName}, std::pair{&b.phong, &typed.phong},
          std::pair{&b.payType, &typed.payType}, std::pair{&b.totalFreight, &typed.totalFreight},
          std::pair{&b.prepaidFreight, &typed.prepaidFreight}})
        if (mine->trimmed().isEmpty())
            *mine = *theirs;
    return b;
}

int storedBill(TestDatabase& t, const QString& place, const QDateTime& made) {
    // The next number comes from the counter for Move_order. When no number is taken, the insert
    // is skipped and -1 is returned, just as for a failed insert.
    const std::optional<int> id = bhzt::take(t.db(), QStringLiteral("Move_order"), 1);
    if (!id || !t.db().exec(QStringLiteral("INSERT INTO Move_order (Move_ID, Move_NO, Rece_addr, "
                                           "Total_amount, Add_date, status) VALUES (?, ?, ?, 0, "
                                           "?, ?)"),
                            {*id, documentNumber(*id), place, t.db().dateValue(made),
                             status::NotDeparted})) {
        qWarning("bill: %s", qPrintable(t.db().lastError()));
        return -1;
    }
    return *id;
}

int departedBill(TestDatabase& t, const QList<qint64>& notes) {
    QList<qint64> tickets;
    // Each note is first processed into a ticket. The bill then carries those tickets, is saved
    // with typedBill's fields and is departed; each failure only produces a warning.
    for (qint64 n : notes)
        tickets << *road::processNote(t.db(), t.session(), n);
    road::BillDraft draft = *road::BillDraft::create(t.db());
    draft.addTickets(tickets);
    const road::Bill b = typedBill();
    QString err;
    if (!draft.save(t.db(), t.session(), b, &err))
        qWarning("bill: %s", qPrintable(err));
    if (!road::departBill(t.db(), t.session(), draft.billId(), &err))
        qWarning("depart: %s", qPrintable(err));
    return draft.billId();
}

road::Bill typedBill(const QString& phone) {
    road::Bill b;
    b.sendAddr = QStringLiteral("北京");
    b.receAddr = QStringLiteral("上海");
    b.truckNo = QStringLiteral("京A12345");
    b.sjName = QStringLiteral("王师傅");
    b.phong = phone;
    b.payType = QStringLiteral("现金");
    b.totalFreight = QStringLiteral("500");
    b.prepaidFreight = QStringLiteral("200");
    b.unpaidFreight = QStringLiteral("300");
    b.addDate = b.startDate = QDateTime::currentDateTime();
    return b;
}

void workAt(TestDatabase& t, const QString& place) {
    // Any place other than 上海 selects the 北京 station.
    const QString name = place == QStringLiteral("上海") ? QStringLiteral("上海浦东服务站")
                                                         : QStringLiteral("北京朝阳服务站");
    // The row is added only when no station has that name. It is always added with Stage_id 2 and
    // the 上海 address and phone, and is not yet current.
    if (t.db()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM stage WHERE stage_name = ?"), {name})
            .toInt() == 0)
        t.db().exec(QStringLiteral("INSERT INTO stage (Stage_id, stage_name, Area_id, Addr, Tel, "
                                   "Man, is_now) VALUES (2, ?, ?, ?, ?, ?, ?)"),
                    {name, place, QStringLiteral("上海市浦东新区张杨路500号"),
                     QStringLiteral("021-58881234"), QStringLiteral("李卫东"), status::No});
    // One statement makes the named station current and marks every other row as not current.
    t.db().exec(
        QStringLiteral("UPDATE stage SET is_now = CASE WHEN stage_name = ? THEN ? ELSE ? END"),
        {name, status::Yes, status::No});
    // setStation is called only for a server database, not an embedded one.
    if (!t.db().settings().isEmbedded())
        t.db().setStation(name);
}

} // namespace freight::test
