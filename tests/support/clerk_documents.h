#pragma once

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "core/db/app_settings.h"

#include "core/workflow/consignment.h"
#include "core/workflow/road.h"

// Documents as a clerk types them, for the clerk driver and the writer benchmark: both
// must write the same kind of rows. And the arguments that point the driver at a database.
namespace freight::test::documents {

// Goods lines of a note: two lines, pieces 1..20 each.
inline QList<consignment::GoodsLine> goodsLines(QRandomGenerator& rng) {
    static const struct {
        const char *name, *unit, *character;
        int storday;
    } goods[] = {{"液晶电视", "台", "易碎品", 0},    {"棉布", "匹", "普通货物", 0},
                 {"方便面", "箱", "普通货物", 180},  {"瓷砖", "箱", "易碎品", 0},
                 {"冷冻水饺", "箱", "生鲜冷藏", 90}, {"茶叶", "盒", "普通货物", 540}};
    QList<consignment::GoodsLine> lines;
    for (int i = 0; i < 2; ++i) {
        const auto& g = goods[rng.bounded(int(std::size(goods)))];
        consignment::GoodsLine l;
        l.name = QString::fromUtf8(g.name);
        l.unit = QString::fromUtf8(g.unit);
        l.character = QString::fromUtf8(g.character);
        l.storday = g.storday;
        l.amount = QString::number(1 + rng.bounded(20));
        l.weight = QString::number(1 + rng.bounded(400) / 10.0);
        l.volume = QString::number(rng.bounded(100) / 100.0);
        l.insuredValue = QString::number(100 * (1 + rng.bounded(30)));
        lines << l;
    }
    return lines;
}

// The sender of a clerk's notes; it is copied onto the job tickets, so a clerk finds its own.
inline QString senderOf(int clerk) {
    return QStringLiteral("京华电子%1部").arg(clerk);
}
// The driver on a clerk's bills, so a clerk finds its own bills.
inline QString driverOf(int clerk) {
    return QStringLiteral("司机%1").arg(clerk);
}

inline consignment::NoteHeader noteHeader(int clerk, const QString& place,
                                          const QList<consignment::GoodsLine>& lines) {
    consignment::NoteHeader h;
    h.sendName = senderOf(clerk);
    h.sendTel = QStringLiteral("010-6488%1").arg(1000 + clerk);
    h.receAddr = place;
    h.receName = QStringLiteral("周敏");
    h.receTel = QStringLiteral("021-63451234");
    h.step = QStringLiteral("普通");
    h.payType = QStringLiteral("现金付");
    h.receUnit = place + QStringLiteral("南京东路300号");
    // expected two days after it is handed in: the two dates never equal, so a swap shows
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2);
    qint64 pieces = 0;
    for (const consignment::GoodsLine& l : lines)
        pieces += l.amount.toLongLong();
    h.pieces = QString::number(pieces);
    h.totalFreight = QString::number(pieces * 10);
    h.prepaidFreight = QString::number(pieces * 4);
    h.unpaidFreight = QString::number(pieces * 6);
    return h;
}

inline road::Bill bill(int clerk, const QString& from, const QString& place, int lines) {
    road::Bill b;
    b.sendAddr = from;
    b.sendTel = QStringLiteral("010-65001234");
    b.receAddr = place;
    b.recepAddr = place + QStringLiteral("服务站");
    b.recepTel = QStringLiteral("021-58761234");
    b.truckNo = QStringLiteral("京A1234%1").arg(clerk % 10);
    b.sjName = driverOf(clerk);
    b.phong = QStringLiteral("13801012345");
    b.payType = QStringLiteral("现金");
    b.totalFreight = QStringLiteral("500");
    b.prepaidFreight = QStringLiteral("200");
    b.unpaidFreight = QStringLiteral("300");
    b.addDate = b.startDate = QDateTime::currentDateTime();
    b.lineCount = lines;
    return b;
}

inline QStringList driverArguments(const DatabaseSettings& s) {
    if (s.isEmbedded())
        return {QStringLiteral("--driver"), s.driver, QStringLiteral("--path"), s.path};
    // a password travels in FREIGHT_DB_PASSWORD, never on the command line
    return {QStringLiteral("--driver"), s.driver,
            QStringLiteral("--host"),   s.host,
            QStringLiteral("--port"),   QString::number(s.port),
            QStringLiteral("--name"),   s.name,
            QStringLiteral("--user"),   s.user};
}

} // namespace freight::test::documents
