#include "core/workflow/consignment.h"

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/text/decimal.h"

namespace freight::consignment {

namespace {

QVariant decimalOrNull(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
}

QVariant integerValue(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(qlonglong(qRound64(d))) : QVariant(QMetaType(QMetaType::LongLong));
}

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

} // namespace

std::optional<QString> currentStationPlace(Database& db) {
    QSqlQuery q = db.select(QStringLiteral("SELECT Area_id FROM stage WHERE is_now = ?"), {status::Yes});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

ListQuery noteList(Database& db, const QString& st, const QDate& from, const QString& place) {
    ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM O_Trans_order WHERE status = ? AND Is_date >= ?");
    q.binds = {st, db.dayStart(from)};
    if (!place.isEmpty()) {
        q.sql += QStringLiteral(" AND Rece_addr = ?");
        q.binds << place;
    }
    // newest first, straight from the index
    q.sql += QStringLiteral(" ORDER BY Is_date DESC, Otrans_id DESC");
    return q;
}

Check checkNote(const NoteHeader& h) {
    const struct {
        const QString& value;
        Field field;
        const char* message;
    } checks[] = {
        {h.sendName, Field::SendName, "没有填写发货人!"},      {h.sendTel, Field::SendTel, "没有填写发货人电话!"},
        {h.receAddr, Field::ReceAddr, "没有填写收货地!"},      {h.receName, Field::ReceName, "没有填写收货人!"},
        {h.receTel, Field::ReceTel, "没有填写收货人电话!"},    {h.step, Field::Step, "没有填写托运单等级!"},
        {h.payType, Field::PayType, "没有填写付款方式!"},      {h.receUnit, Field::ReceUnit, "没有填写收货详址!"},
        {h.totalAmount, Field::TotalAmount, "没有填写总件数!"}, {h.tatlFund, Field::TatlFund, "没有填写总运输费用!"},
        {h.beforFund, Field::BeforFund, "没有填写预收费用!"},  {h.resultFund, Field::ResultFund, "没有填写未付运费!"},
    };
    for (const auto& c : checks)
        if (blank(c.value))
            return Check{c.field, QString::fromUtf8(c.message)};
    return {};
}

Check checkLine(const GoodsLine& l) {
    if (blank(l.name))
        return {Field::GoodsName, QStringLiteral("没有填写货品信息!")};
    if (l.unit.isEmpty())
        return {Field::Unit, QStringLiteral("没有填写货品单位!")};
    if (l.character.isEmpty())
        return {Field::Character, QStringLiteral("没有填写货品属性!")};
    if (blank(l.amount) || l.amount == QLatin1String("0"))
        return {Field::Amount, QStringLiteral("没有填写货品数量!")};
    return {};
}

Prepaid prepaidRule(const QString& total, const QString& prepaid) {
    Prepaid r;
    if (blank(total))
        return r;
    bool okTotal = false, okPrepaid = false;
    const double t = total.trimmed().toDouble(&okTotal);
    const double p = prepaid.trimmed().toDouble(&okPrepaid);
    if (!okTotal || !okPrepaid)
        return r;
    if (t - p >= 0) {
        r.unpaid = plainDecimal(t - p);
        return r;
    }
    r.ok = false;
    r.message = QStringLiteral("预付款大于计金额");
    return r;
}

QString scaledAmount(const QVariant& perPiece, const QString& count) {
    bool ok1 = false, ok2 = false;
    const double per = perPiece.toString().toDouble(&ok1);
    const double n = count.trimmed().toDouble(&ok2);
    if (!ok1 || !ok2 || perPiece.isNull())
        return {};
    return plainDecimal(per * n);
}

QString proportionalAmount(const QString& count, double clickedValue, int clickedPieces) {
    bool ok = false;
    const double n = count.trimmed().toDouble(&ok);
    if (!ok || clickedPieces == 0)
        return {};
    return plainDecimal(qRound64(n) * clickedValue / clickedPieces);
}

std::optional<int> nextNoteId(Database& db, QString* error) {
    return bhzt::read(db, QStringLiteral("O_Trans_order"), error);
}

namespace {
bool insertLine(Database& db, int noteId, int lineId, const GoodsLine& l, QString* error) {
    auto zeroIfEmpty = [](const QString& s) { return blank(s) ? QStringLiteral("0") : s; };
    return db.exec(QStringLiteral("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_unit, Bjje, T_amount, "
                                  "T_weight, Volume, T_character, Storday) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                   {noteId, lineId, l.name, l.unit, decimalOrNull(zeroIfEmpty(l.bjje)), numberValue(l.amount),
                    decimalOrNull(zeroIfEmpty(l.weight)), decimalOrNull(zeroIfEmpty(l.volume)), l.character, l.storday},
                   error);
}
} // namespace

std::optional<int> addLine(Database& db, int noteId, const GoodsLine& line, QString* error) {
    Transaction unit(db);
    const std::optional<int> id = bhzt::read(db, QStringLiteral("O_Trans_detail"), error);
    if (!id || !insertLine(db, noteId, *id, line, error) || !bhzt::raise(db, QStringLiteral("O_Trans_detail"), error) ||
        !unit.commit())
        return std::nullopt;
    return id;
}

bool replaceLine(Database& db, int noteId, int lineId, const GoodsLine& line, QString* error) {
    Transaction unit(db);
    return db.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE ID = ?"), {lineId}, error) &&
           insertLine(db, noteId, lineId, line, error) && unit.commit();
}

bool deleteLine(Database& db, int lineId, QString* error) {
    return db.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE ID = ?"), {lineId}, error);
}

int lineCount(Database& db, int noteId) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_detail WHERE Otrans_id = ?"), {noteId}).toInt();
}

Totals lineTotals(Database& db, int noteId) {
    QSqlQuery q = db.select(QStringLiteral("SELECT SUM(T_amount), SUM(T_weight), SUM(Volume), SUM(Bjje) "
                                           "FROM O_Trans_detail WHERE Otrans_id = ?"),
                            {noteId});
    Totals t;
    if (!q.next())
        return t;
    auto text = [&q](int i) { return q.value(i).isNull() ? QString() : plainDecimal(q.value(i).toDouble()); };
    t.amount = text(0);
    t.weight = text(1);
    t.volume = text(2);
    t.bjje = text(3);
    return t;
}

namespace {
QVariantList headerValues(Database& db, const NoteHeader& h) {
    auto optional = [](const QString& s) { return blank(s) ? QVariant(QMetaType(QMetaType::Double)) : decimalOrNull(s); };
    return {db.dateValue(h.isDate), h.sendName, h.sendTel, h.receAddr, h.receName, db.dateValue(h.receDate),
            h.receUnit, h.receTel, h.step, optional(h.bjje), optional(h.bj), h.payType, decimalOrNull(h.beforFund),
            decimalOrNull(h.resultFund), decimalOrNull(h.tatlFund), optional(h.freight), optional(h.volume),
            integerValue(h.totalAmount)};
}
} // namespace

bool insertNote(Database& db, int noteId, const NoteHeader& h, const QString& sendAddr, QString* error) {
    Transaction unit(db);
    QVariantList values{noteId, documentNumber(noteId), sendAddr};
    values += headerValues(db, h);
    values << status::Unprocessed;
    return db.exec(QStringLiteral("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Is_date, Send_name, "
                                  "Send_tel, Rece_addr, Rece_name, Rece_date, Rece_unit, Rece_tel, Step, Bjje, Bj, "
                                  "Paytype, Befor_fund, Result_fund, Tatl_fund, freight, Volume, Total_amount, status) "
                                  "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   values, error) &&
           bhzt::raise(db, QStringLiteral("O_Trans_order"), error) && unit.commit();
}

bool updateNote(Database& db, int noteId, const NoteHeader& h, QString* error) {
    QVariantList values{documentNumber(noteId)};
    values += headerValues(db, h);
    values << status::Unprocessed << noteId;
    int rows = 0;
    if (!db.exec(QStringLiteral("UPDATE O_Trans_order SET Otrans_NO = ?, Is_date = ?, Send_name = ?, Send_tel = ?, "
                                "Rece_addr = ?, Rece_name = ?, Rece_date = ?, Rece_unit = ?, Rece_tel = ?, Step = ?, "
                                "Bjje = COALESCE(?, Bjje), Bj = COALESCE(?, Bj), Paytype = ?, Befor_fund = ?, "
                                "Result_fund = ?, Tatl_fund = ?, freight = COALESCE(?, freight), "
                                "Volume = COALESCE(?, Volume), Total_amount = ?, status = ? WHERE Otrans_id = ?"),
                 values, error, &rows))
        return false;
    return true;
}

bool deleteNote(Database& db, int noteId, QString* error) {
    Transaction unit(db);
    return db.exec(QStringLiteral("DELETE FROM O_Trans_order WHERE Otrans_id = ?"), {noteId}, error) &&
           db.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE Otrans_id = ?"), {noteId}, error) &&
           unit.commit();
}

} // namespace freight::consignment
