/*
 * Fills the database with 24 consignment notes, 18 job tickets and five bills through the same
 * note, ticket and bill calls the workflow uses, so the seeded data passes the same rules as
 * entered data. Notes are made oldest first, the first 18 are processed into tickets, and those
 * tickets are loaded onto bills that are then departed and completed in turn. Any failing call
 * stops seeding at once and returns false with its error, and counts are reported only when every
 * step succeeded.
 */
#include "core/workflow/demo_documents.h"

#include <QDateTime>
#include <QList>

#include "core/db/database.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"

namespace freight::demo {

namespace {

struct Sender {
    const char *name, *tel;
};
const Sender kSenders[] = {{"北京京华电子有限公司", "010-64881234"},
                           {"北京燕山纺织品厂", "010-69351234"},
                           {"北京华联超市配送中心", "010-87651234"}};
struct Place {
    const char *city, *receiver, *tel, *address;
};
const Place kPlaces[] = {{"上海", "周敏", "021-63451234", "上海市黄浦区南京东路300号"},
                         {"广州", "黄志伟", "020-83331234", "广州市越秀区中山五路68号"},
                         {"成都", "李静", "028-86661234", "成都市锦江区春熙路112号"}};
// Each note carries goods i%3 and (i+1)%3, so every kind of goods appears on two of every three
// notes.
const consignment::GoodsLine kGoods[] = {
    {"液晶电视", "台", "易碎品", 0, "2", "50", "0.5", "6400"},
    {"棉布", "匹", "普通货物", 0, "10", "300", "0.8", "2600"},
    {"方便面", "箱", "普通货物", 180, "20", "50", "1", "1200"},
};

} // namespace

bool seedDocuments(Database& db, const Session& session, DocumentCounts* counts, QString* error) {
    DocumentCounts made;
    const QDateTime now = QDateTime::currentDateTime();
    // three weeks, one note a working half-day; the older a note, the further on its road
    QList<int> notes;
    for (int i = 0; i < 24; ++i) {
        // Integer division spreads the 24 notes from 21 down to 1 day ago: i=0 gives 21, i=8 gives
        // 21-7=14, i=23 gives 21-20=1, so index order is age order.
        const int daysAgo = 21 - i * 21 / 24;
        // Place and sender share the index i%3, so note i (and later ticket i) always goes to
        // place i%3.
        const Place& p = kPlaces[i % 3];
        const Sender& s = kSenders[i % 3];
        consignment::NoteDraft note = *consignment::NoteDraft::create(db, error);
        note.addLine(kGoods[i % 3]);
        note.addLine(kGoods[(i + 1) % 3]);
        const consignment::Totals t = note.totals();
        consignment::NoteHeader h;
        h.sendName = QString::fromUtf8(s.name);
        h.sendTel = QString::fromUtf8(s.tel);
        h.receAddr = QString::fromUtf8(p.city);
        h.receName = QString::fromUtf8(p.receiver);
        h.receTel = QString::fromUtf8(p.tel);
        h.receUnit = QString::fromUtf8(p.address);
        h.step = QStringLiteral("普通");
        h.payType = i % 2 ? QStringLiteral("预付") : QStringLiteral("现金付");
        // Up to four hours earlier (i%5), so notes made on the same day differ in time.
        h.isDate = now.addDays(-daysAgo).addSecs(-3600 * (i % 5));
        h.receDate = h.isDate.addDays(3);
        h.pieces = t.amount;
        h.weight = t.weight;
        h.volume = t.volume;
        h.insuredValue = t.insuredValue;
        // Prepaid and unpaid are each half of the total, e.g. i=5 gives 300 = 150 + 150.
        h.totalFreight = QString::number(200 + 20 * i);
        h.prepaidFreight = QString::number(100 + 10 * i);
        h.unpaidFreight = QString::number(100 + 10 * i);
        if (!note.save(db, session, h, QStringLiteral("北京"), error))
            return false;
        notes << note.noteId();
        ++made.notes;
    }
    // the oldest 18 notes are processed; the newest six wait for 审核
    QList<qint64> tickets;
    // Processing in note order keeps tickets[k] the ticket of note k, whose place is k%3; a failed
    // processNote stops seeding with its error.
    for (int i = 0; i < 18; ++i) {
        const std::optional<int> t = road::processNote(db, session, notes[i], error);
        if (!t)
            return false;
        tickets << *t;
        ++made.tickets;
    }
    // bills of one place each, from the oldest tickets on: completed, departed, not departed;
    // the last three tickets stay waiting for a bill
    const QString statusOf[] = {QStringLiteral("完成"), QStringLiteral("完成"),
                                QStringLiteral("起运"), QStringLiteral("起运"), QStringLiteral("")};
    const char* trucks[][3] = {{"京A12345", "马春生", "13801012345"},
                               {"京B67890", "郑国强", "13701034567"}};
    for (int b = 0; b < 5; ++b) {
        road::BillDraft bill = *road::BillDraft::create(db, error);
        // tickets b*3 .. b*3+2 are of the three places in turn: take those of one place
        QList<qint64> load;
        // At most two per bill: b=0 takes tickets 0 and 3, b=1 takes 4 and 7, b=2 takes 8 and 11,
        // b=3 takes 9 and 12, and b=4 takes only 13 because k stops below 15, so tickets 15 to 17
        // are never loaded.
        for (int k = b * 3; k < 15; k += 1)
            if (k % 3 == b % 3 && load.size() < 2)
                load << tickets[k];
        bill.addTickets(load);
        const Place& p = kPlaces[b % 3];
        road::Bill header;
        header.sendAddr = QStringLiteral("北京");
        header.sendTel = QStringLiteral("010-65001234");
        header.receAddr = QString::fromUtf8(p.city);
        // Bills alternate between the two trucks and their drivers by b%2.
        header.truckNo = QString::fromUtf8(trucks[b % 2][0]);
        header.sjName = QString::fromUtf8(trucks[b % 2][1]);
        header.phong = QString::fromUtf8(trucks[b % 2][2]);
        header.payType = QStringLiteral("现金");
        header.totalFreight = QStringLiteral("800");
        header.prepaidFreight = QStringLiteral("500");
        header.unpaidFreight = QStringLiteral("300");
        // Bill b is added 14, 11, 8, 5 then 2 days ago and starts one day later.
        header.addDate = now.addDays(-(14 - 3 * b));
        header.startDate = header.addDate.addDays(1);
        if (!bill.save(db, session, header, error))
            return false;
        ++made.bills;
        // The empty status leaves bill 4 not departed; a bill marked completed is departed first
        // and only then completed.
        if (!statusOf[b].isEmpty() && !road::departBill(db, session, bill.billId(), error))
            return false;
        if (statusOf[b] == QStringLiteral("完成") &&
            !road::completeBill(db, session, bill.billId(), error))
            return false;
    }
    // counts is written only after every step succeeded; on an early failure it keeps whatever it
    // held before.
    if (counts)
        *counts = made;
    return true;
}

} // namespace freight::demo
