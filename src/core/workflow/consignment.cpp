/*
 * Supports consignment notes: it reads the current station and lists, checks a typed header and
 * its goods lines field by field, and turns per-piece amounts into line amounts. NoteDraft holds
 * one note from create or load, through addLine, replaceLine and removeLine, to check and save.
 * save checks again on its own, then writes the header, its lines, money to collect and the audit
 * trail in one transaction that may run more than once. deleteNote removes a note that is still
 * unprocessed, lines and trail included. Each check returns the first failing field with its
 * message.
 */
#include "core/workflow/consignment.h"

#include "core/money/collections.h"

#include <algorithm>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/sql_text.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/money/collections.h"
#include "core/text/decimal.h"
#include "core/text/number_check.h"

namespace freight::consignment {

namespace {

// An unreadable or empty text becomes a typed NULL, so the column is stored NULL rather than 0.
QVariant decimalOrNull(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
}

// The text is rounded to a whole number, so "2.6" is stored as 3. An unreadable text gives a typed
// NULL.
QVariant integerValue(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(qlonglong(qRound64(d))) : QVariant(QMetaType(QMetaType::LongLong));
}

bool blank(const QString& s) {
    return s.trimmed().isEmpty();
}

} // namespace

namespace {
// A shared server where this installation names its own station.
bool ownStationNamed(const Database& db) {
    // An embedded database never restricts by station; a shared server does so only when a station
    // name is set.
    return !db.settings().isEmbedded() && !db.settings().station.isEmpty();
}
} // namespace

// With a station named, the read selects that station's row by name; otherwise it takes the rows
// flagged is_now = Yes. Either way the lowest Stage_id comes first.
Database::Read stationRead(Database& db) {
    if (ownStationNamed(db))
        return {QStringLiteral("SELECT stage_name, Area_id, Tel FROM stage WHERE "
                               "stage_name = ? ORDER BY Stage_id"),
                {db.settings().station}};
    return {QStringLiteral("SELECT stage_name, Area_id, Tel FROM stage WHERE "
                           "is_now = ? ORDER BY Stage_id"),
            {status::Yes}};
}

std::optional<Station> currentStation(Database& db) {
    // read once a session: every window asks on opening, and a far station pays a round trip
    // for each; 服务站维护's save of the stations reads it anew
    const Database::Read read = stationRead(db);
    // keptRows is given the table "stage" beside the statement.
    const QList<QSqlRecord> rows = db.keptRows(read.sql, read.binds, {QStringLiteral("stage")});
    if (rows.isEmpty())
        return std::nullopt;
    // When several rows match, the first is the station.
    const QSqlRecord& r = rows.first();
    return Station{r.value(0).toString(), r.value(1).toString(), r.value(2).toString()};
}

std::optional<QString> currentStationPlace(Database& db) {
    if (const std::optional<Station> s = currentStation(db))
        return s->place;
    return std::nullopt;
}

QStringList stationNames(Database& db) {
    QStringList names;
    QSqlQuery q = db.select(QStringLiteral("SELECT stage_name FROM stage ORDER BY Stage_id"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QStringList ticketPlaces(Database& db) {
    // each step asks the place index for the next place after the last: a handful of reads
    // however many tickets there are
    QStringList places;
    // The recursion ends when no larger place exists and the inner MIN yields NULL. The outer
    // WHERE drops that NULL, and also the one an empty table gives. The result is each distinct
    // place, in ascending order.
    QSqlQuery q = db.select(QStringLiteral(
        "WITH RECURSIVE places(place) AS ("
        " SELECT MIN(Rece_addr) FROM P_Task_ticket"
        " UNION ALL"
        " SELECT (SELECT MIN(Rece_addr) FROM P_Task_ticket WHERE Rece_addr > places.place)"
        " FROM places WHERE places.place IS NOT NULL)"
        " SELECT place FROM places WHERE place IS NOT NULL"));
    while (q.next())
        places << q.value(0).toString();
    return places;
}

// The clause starts with AND, so sql must already end in a WHERE condition. Nothing is added
// without a named station on a shared server, or when that station's row is missing.
void ownDocumentsOnly(Database& db, QString& sql, QVariantList& binds, const QString& column) {
    if (!ownStationNamed(db))
        return;
    if (const std::optional<Station> s = currentStation(db)) {
        sql += QStringLiteral(" AND %1 = ?").arg(column);
        binds << s->place;
    }
}

ListQuery noteList(Database& db, const QString& st, const QDate& from, const QString& place) {
    ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM O_Trans_order WHERE status = ? AND Is_date >= ?");
    // The lower bound is the start of the day from.
    q.binds = {st, db.dayStart(from)};
    if (!place.isEmpty()) {
        q.sql += QStringLiteral(" AND Rece_addr = ?");
        q.binds << place;
    }
    ownDocumentsOnly(db, q.sql, q.binds);
    // newest first, straight from the index
    q.rows = q.sql;
    q.order = {{QStringLiteral("Is_date"), true}, {QStringLiteral("Otrans_id"), true}};
    q.sql += QStringLiteral(" ORDER BY Is_date DESC, Otrans_id DESC");
    return q;
}

// The fields are checked in the order listed, and the first blank one (whitespace counts as blank)
// is returned. Only when every field is filled do the telephones get their character check.
Check checkNote(const NoteHeader& h) {
    const struct {
        const QString& value;
        Field field;
        const char* message;
    } checks[] = {
        {h.sendName, Field::SendName, "没有填写发货人!"},
        {h.sendTel, Field::SendTel, "没有填写发货人电话!"},
        {h.receAddr, Field::ReceAddr, "没有填写收货地!"},
        {h.receName, Field::ReceName, "没有填写收货人!"},
        {h.receTel, Field::ReceTel, "没有填写收货人电话!"},
        {h.step, Field::Step, "没有填写托运单等级!"},
        {h.payType, Field::PayType, "没有填写付款方式!"},
        {h.receUnit, Field::ReceUnit, "没有填写收货详址!"},
        {h.pieces, Field::TotalAmount, "没有填写总件数!"},
        {h.totalFreight, Field::TatlFund, "没有填写总运输费用!"},
        {h.prepaidFreight, Field::BeforFund, "没有填写预收费用!"},
        {h.unpaidFreight, Field::ResultFund, "没有填写未付运费!"},
    };
    for (const auto& c : checks)
        if (blank(c.value))
            return Check{c.field, QString::fromUtf8(c.message)};
    return checkPhones(h);
}

// A blank telephone passes here, since checkNote demands it. "()-" alone passes the character
// check but is refused here for having no digit.
QString phoneProblem(const QString& tel) {
    // a telephone is dialled: its characters are those of a number, and some of them digits
    if (blank(tel))
        return {};
    if (const QString p = amountProblem(tel, 0, 0); !p.isEmpty())
        return p;
    if (!std::any_of(tel.begin(), tel.end(), [](QChar c) { return c.isDigit(); }))
        return QStringLiteral("电话号码中没有数字!");
    return {};
}

// The sender's telephone is checked before the receiver's.
Check checkPhones(const NoteHeader& h) {
    for (const auto& [tel, field] :
         {std::pair{&h.sendTel, Field::SendTel}, std::pair{&h.receTel, Field::ReceTel}})
        if (const QString p = phoneProblem(*tel); !p.isEmpty())
            return Check{field, p};
    return {};
}

// The name is trimmed before the blank test, but unit and character are only tested for being
// empty. The count passes pieceCountProblem first, then the same (8, 2) amount check as weight,
// volume and insured value, each of which may be blank.
Check checkLine(const GoodsLine& l) {
    if (blank(l.name))
        return {Field::GoodsName, QStringLiteral("没有填写货品信息!")};
    if (l.unit.isEmpty())
        return {Field::Unit, QStringLiteral("没有填写货品单位!")};
    if (l.character.isEmpty())
        return {Field::Character, QStringLiteral("没有填写货品属性!")};
    if (const QString p = pieceCountProblem(l.amount); !p.isEmpty())
        return {Field::Amount, p};
    for (const auto& [text, field] :
         {std::pair{&l.amount, Field::Amount}, std::pair{&l.weight, Field::LineWeight},
          std::pair{&l.volume, Field::LineVolume},
          std::pair{&l.insuredValue, Field::LineInsuredValue}})
        if (const QString p = amountProblem(*text, 8, 2); !p.isEmpty())
            return {field, p};
    return {};
}

// Telephones use the telephone mode (0, 0). Every amount has at most six integer digits and two
// decimals, and blank amounts pass.
Check checkAmounts(const NoteHeader& h) {
    const struct {
        const QString& text;
        Field field;
        int total, decimals;
    } amounts[] = {
        {h.sendTel, Field::SendTel, 0, 0},
        {h.receTel, Field::ReceTel, 0, 0},
        {h.insuredValue, Field::InsuredValue, 8, 2},
        {h.insuranceFee, Field::InsuranceFee, 8, 2},
        {h.weight, Field::Weight, 8, 2},
        {h.volume, Field::Volume, 8, 2},
        {h.pieces, Field::TotalAmount, 8, 2},
        {h.totalFreight, Field::TatlFund, 8, 2},
        {h.prepaidFreight, Field::BeforFund, 8, 2},
        {h.unpaidFreight, Field::ResultFund, 8, 2},
    };
    for (const auto& a : amounts)
        if (const QString p = amountProblem(a.text, a.total, a.decimals); !p.isEmpty())
            return {a.field, p};
    return {};
}

// Only the dates are compared: receiving earlier on the same day as the note passes.
QString receDateProblem(const QDateTime& isDate, const QDateTime& receDate) {
    if (receDate.date() < isDate.date())
        return QStringLiteral("预计收货时间小能大于办理时间!");
    return {};
}

// Every status but Processed may be edited, while only Unprocessed may be deleted. So a note may
// be editable yet not deletable.
bool canEdit(const QString& st) {
    return st != status::Processed;
}

bool canDelete(const QString& st) {
    return st == status::Unprocessed;
}

// Only empty texts become "0"; whitespace is kept.
GoodsLine withZeros(GoodsLine l) {
    for (QString* s : {&l.insuredValue, &l.weight, &l.volume})
        if (s->isEmpty())
            *s = QStringLiteral("0");
    return l;
}

// When the typed count is set and not "0", each blank amount is scaled from the clicked line. For
// example, with the clicked line at 4 pieces and weight 10, a typed 6 gives 6 × 10 / 4 = "15". If
// the clicked count does not read as a number, the pieces are 0, nothing is scaled, and withZeros
// fills in "0".
GoodsLine modifiedLine(GoodsLine l, const GoodsLine& clicked) {
    if (!l.amount.isEmpty() && l.amount != QLatin1String("0")) {
        const int pieces = int(numberValue(clicked.amount).toLongLong());
        for (const auto& [typed, was] :
             {std::pair{&l.weight, &clicked.weight}, std::pair{&l.volume, &clicked.volume},
              std::pair{&l.insuredValue, &clicked.insuredValue}})
            if (typed->trimmed().isEmpty())
                *typed = proportionalAmount(l.amount, was->toDouble(), pieces);
    }
    return withZeros(l);
}

// Each field gets its per-piece master value times the count: a per-piece weight of 2.5 with count
// "4" gives "10". A NULL per-piece value or an unreadable count leaves the field as typed.
GoodsLine scaledLine(GoodsLine l, const QVariant& perWeight, const QVariant& perVolume,
                     const QVariant& perPrice) {
    for (const auto& [field, per] :
         {std::pair{&l.weight, &perWeight}, std::pair{&l.volume, &perVolume},
          std::pair{&l.insuredValue, &perPrice}})
        if (const QString v = scaledAmount(*per, l.amount); !v.isEmpty())
            *field = v;
    return l;
}

QString placesQuery() {
    return QStringLiteral("select * from stage");
}

QString unitsQuery() {
    return QStringLiteral("select distinct T_unit from Good_info");
}

QString goodsTypesQuery() {
    return QStringLiteral("select  * from Good_type");
}

QString catalogueQuery() {
    // the lookup opens only on an empty field, so every goods item with a code is offered
    return QStringLiteral(
        "Select Good_id, Name,type,T_unit,PRICE,freight,Volume,Storday from Good_info "
        "where PYM like '%%'");
}

// The limits are counted in QString units, which is one per Chinese character. 0 means no limit.
int maxLength(Field f) {
    // as long as the master data gives the like (a client's name 50, a telephone 20, a place
    // 20), an address with room for building and floor
    switch (f) {
    case Field::SendName:
    case Field::ReceName:
    case Field::GoodsName:
        return 50;
    case Field::SendTel:
    case Field::ReceTel:
    case Field::ReceAddr:
    case Field::Character:
        return 20;
    case Field::ReceUnit:
        return 100;
    case Field::Step:
    case Field::PayType:
    case Field::Unit:
        return 10;
    // Amounts and dates have no text limit, and lengthProblem skips them.
    default:
        return 0;
    }
}

QString fieldCaption(Field f) {
    switch (f) {
    case Field::SendName:
        return QStringLiteral("发货人");
    case Field::SendTel:
        return QStringLiteral("发货人电话");
    case Field::ReceAddr:
        return QStringLiteral("收货地");
    case Field::ReceName:
        return QStringLiteral("收货人");
    case Field::ReceTel:
        return QStringLiteral("收货电话");
    case Field::Step:
        return QStringLiteral("等级");
    case Field::PayType:
        return QStringLiteral("付款方式");
    case Field::ReceUnit:
        return QStringLiteral("收货详址");
    case Field::TotalAmount:
        return QStringLiteral("货品数量");
    case Field::TatlFund:
        return QStringLiteral("总计运费");
    case Field::BeforFund:
        return QStringLiteral("预收运费");
    case Field::ResultFund:
        return QStringLiteral("未付运费");
    case Field::GoodsName:
        return QStringLiteral("货品名称");
    case Field::Unit:
        return QStringLiteral("单位");
    case Field::Character:
        return QStringLiteral("货品性质");
    case Field::Amount:
        return QStringLiteral("数量");
    case Field::IsDate:
        return QStringLiteral("办理日期");
    case Field::ReceDate:
        return QStringLiteral("收货时间");
    case Field::Cod:
        return QStringLiteral("代收货款");
    case Field::CodFee:
        return QStringLiteral("手续费");
    case Field::InsuredValue:
        return QStringLiteral("保价金额");
    case Field::InsuranceFee:
        return QStringLiteral("保金");
    case Field::Weight:
        return QStringLiteral("重量");
    case Field::Volume:
        return QStringLiteral("体积");
    case Field::LineWeight:
        return QStringLiteral("重量(千克)");
    case Field::LineVolume:
        return QStringLiteral("体积(立方米)");
    case Field::LineInsuredValue:
        return QStringLiteral("保价(元)");
    case Field::None:
        break;
    }
    return {};
}

QString lengthProblem(Field f, const QString& text) {
    const int limit = maxLength(f);
    if (limit <= 0 || text.size() <= limit)
        return {};
    // For example, a 21-character receiving place gives "收货地不能超过 20 个字!".
    return QStringLiteral("%1不能超过 %2 个字!").arg(fieldCaption(f)).arg(limit);
}

QDate earliestDate() {
    // These bounds are fixed at the start of 2000.
    return QDate(2000, 1, 1);
}
QDate latestDate() {
    // The upper bound moves with the clock: one year from today.
    return QDate::currentDate().addYears(1);
}

QString dateProblem(Field f, const QDate& day) {
    // An invalid date fails as well and is shown with an empty date text.
    if (day.isValid() && day >= earliestDate() && day <= latestDate())
        return {};
    return QStringLiteral("%1 %2 不在 %3 到 %4 之间!")
        .arg(fieldCaption(f), day.toString(QStringLiteral("yyyy-MM-dd")),
             earliestDate().toString(QStringLiteral("yyyy-MM-dd")),
             latestDate().toString(QStringLiteral("yyyy-MM-dd")));
}

// The checks run in a fixed order, and the first failure wins. First the header text lengths, then
// both dates, then each line's text lengths and count, prefixed "第 n 行货品" with n counted from 1.
// After that come the note's own total pieces, then the money to collect.
Check checkLimits(const NoteHeader& h, const QList<GoodsLine>& lines) {
    const std::pair<Field, const QString&> texts[] = {
        {Field::SendName, h.sendName}, {Field::SendTel, h.sendTel},  {Field::ReceAddr, h.receAddr},
        {Field::ReceName, h.receName}, {Field::ReceTel, h.receTel},  {Field::Step, h.step},
        {Field::PayType, h.payType},   {Field::ReceUnit, h.receUnit}};
    for (const auto& [field, text] : texts)
        if (const QString p = lengthProblem(field, text); !p.isEmpty())
            return {field, p};
    for (const auto& [field, day] :
         {std::pair{Field::IsDate, h.isDate}, std::pair{Field::ReceDate, h.receDate}})
        if (const QString p = dateProblem(field, day.date()); !p.isEmpty())
            return {field, p};
    for (int i = 0; i < lines.size(); ++i) {
        const GoodsLine& l = lines[i];
        const QString line = QStringLiteral("第 %1 行货品").arg(i + 1);
        for (const auto& [field, text] :
             {std::pair<Field, const QString&>{Field::GoodsName, l.name},
              std::pair<Field, const QString&>{Field::Unit, l.unit},
              std::pair<Field, const QString&>{Field::Character, l.character}})
            if (const QString p = lengthProblem(field, text); !p.isEmpty())
                return {field, line + QStringLiteral("：") + p};
        if (const QString p = pieceCountProblem(l.amount); !p.isEmpty())
            return {Field::Amount, line + QStringLiteral("的数量：") + p};
    }
    // the lines first: a fraction there is what makes the total one
    if (!blank(h.pieces))
        if (const QString p = pieceCountProblem(h.pieces); !p.isEmpty())
            return {Field::TotalAmount,
                    fieldCaption(Field::TotalAmount) + QStringLiteral("：") + p};
    // money to collect: to the fen, a fee only with an amount and never above it
    QString why;
    std::optional<qint64> cod, fee;
    // parseFen returns the amount in fen, or nullopt with why set. The assignment inside the test
    // keeps the parsed value for the comparisons below.
    if (!blank(h.cod) && !(cod = money::parseFen(h.cod, fieldCaption(Field::Cod), &why)))
        return {Field::Cod, why};
    if (!blank(h.codFee) && !(fee = money::parseFen(h.codFee, fieldCaption(Field::CodFee), &why)))
        return {Field::CodFee, why};
    // A fee of zero needs no amount; only a positive fee without one is refused.
    if (fee && *fee > 0 && !cod)
        return {Field::Cod, QStringLiteral("有手续费就要填写代收货款。")};
    // Both amounts are in fen, so they compare exactly: an amount of 10.00 with a fee of 10.01
    // fails.
    if (cod && fee && *fee > *cod)
        return {Field::CodFee, QStringLiteral("手续费不能大于代收货款。")};
    return {};
}

// A blank total, or either text not reading as a number (a blank prepaid included), returns r as
// constructed, with no unpaid text. Otherwise, total 100 with prepaid 30 gives unpaid "70", and
// prepaid above the total fails.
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

// The per-piece value is read through its text, so a string from the database scales as well as a
// number.
QString scaledAmount(const QVariant& perPiece, const QString& count) {
    bool ok1 = false, ok2 = false;
    const double per = perPiece.toString().toDouble(&ok1);
    const double n = count.trimmed().toDouble(&ok2);
    if (!ok1 || !ok2 || perPiece.isNull())
        return {};
    return plainDecimal(per * n);
}

// The count is rounded to whole pieces first: with 2 clicked pieces worth 5, a count of "2.6"
// gives 3 × 5 / 2 = "7.5".
QString proportionalAmount(const QString& count, double clickedValue, int clickedPieces) {
    bool ok = false;
    const double n = count.trimmed().toDouble(&ok);
    if (!ok || clickedPieces == 0)
        return {};
    return plainDecimal(qRound64(n) * clickedValue / clickedPieces);
}

namespace {
// The columns are listed in the order lineValues gives its values and insertLine names them. The
// trail records written lines under the same names.
const QStringList kLineColumns = {QStringLiteral("Otrans_id"),    QStringLiteral("ID"),
                                  QStringLiteral("T_goods_name"), QStringLiteral("T_unit"),
                                  QStringLiteral("Bjje"),         QStringLiteral("T_amount"),
                                  QStringLiteral("T_weight"),     QStringLiteral("Volume"),
                                  QStringLiteral("T_character"),  QStringLiteral("Storday")};

// A blank weight, volume or insured value is stored as 0, and an unreadable one as NULL. The count
// goes through numberValue, so "3" is stored as an integer.
QVariantList lineValues(int noteId, int lineId, const GoodsLine& l) {
    auto zeroIfEmpty = [](const QString& s) { return blank(s) ? QStringLiteral("0") : s; };
    return {noteId,
            lineId,
            l.name,
            l.unit,
            decimalOrNull(zeroIfEmpty(l.insuredValue)),
            numberValue(l.amount),
            decimalOrNull(zeroIfEmpty(l.weight)),
            decimalOrNull(zeroIfEmpty(l.volume)),
            l.character,
            l.storday};
}

bool insertLine(Database& db, const QVariantList& values, QString* error) {
    return db.exec(
        QStringLiteral(
            "INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_unit, Bjje, T_amount, "
            "T_weight, Volume, T_character, Storday) VALUES (?,?,?,?,?,?,?,?,?,?)"),
        values, error);
}

QString noteName(int noteId) {
    // This is the note's name in every message, built from its document number.
    return QStringLiteral("托运单 %1").arg(documentNumber(noteId));
}

// What another clerk did to a note that a write found changed: deleted, or processed (its
// status now), so that the clerk is told the one that happened.
QString whatBecameOf(Database& db, int noteId) {
    // An invalid value means the row is gone, and a NULL status is treated the same. Otherwise the
    // current status is quoted.
    const QVariant now =
        db.scalar(QStringLiteral("SELECT status FROM O_Trans_order WHERE Otrans_id = ?"), {noteId});
    if (!now.isValid() || now.isNull())
        return QStringLiteral("%1 已被其他用户删除").arg(noteName(noteId));
    return QStringLiteral("%1 已被其他用户处理（现在是“%2”）")
        .arg(noteName(noteId), now.toString());
}
} // namespace

int lineCount(Database& db, int noteId) {
    return db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_detail WHERE Otrans_id = ?"), {noteId})
        .toInt();
}

// With no lines, SUM yields NULL, and each total stays an empty text instead of "0".
Totals lineTotals(Database& db, int noteId) {
    QSqlQuery q =
        db.select(QStringLiteral("SELECT SUM(T_amount), SUM(T_weight), SUM(Volume), SUM(Bjje) "
                                 "FROM O_Trans_detail WHERE Otrans_id = ?"),
                  {noteId});
    Totals t;
    if (!q.next())
        return t;
    auto text = [&q](int i) {
        return q.value(i).isNull() ? QString() : plainDecimal(q.value(i).toDouble());
    };
    t.amount = text(0);
    t.weight = text(1);
    t.volume = text(2);
    t.insuredValue = text(3);
    return t;
}

// The draft carries the id bhzt::read gives, or fails with that call's *error. For a new note,
// save takes fresh numbers with bhzt::take and uses those instead.
std::optional<NoteDraft> NoteDraft::create(Database& db, QString* error) {
    const std::optional<int> id = bhzt::read(db, QStringLiteral("O_Trans_order"), error);
    if (!id)
        return std::nullopt;
    NoteDraft d;
    d.m_noteId = *id;
    return d;
}

QList<Database::Read> NoteDraft::loadReads(int noteId) {
    // These are the same tables and keys that load passes to audit::storedRows.
    return audit::storedReads(QStringLiteral("O_Trans_order"), QStringLiteral("Otrans_id"), noteId,
                              QStringLiteral("O_Trans_detail"), QStringLiteral("ID"));
}

NoteDraft NoteDraft::load(Database& db, int noteId, const QString& shownStatus) {
    NoteDraft d;
    d.m_new = false;
    d.m_noteId = noteId;
    d.m_shownStatus = shownStatus;
    // m_stored is the snapshot that save compares with the stored row, to find another clerk's
    // change.
    d.m_stored = audit::storedRows(db, QStringLiteral("O_Trans_order"), QStringLiteral("Otrans_id"),
                                   noteId, QStringLiteral("O_Trans_detail"), QStringLiteral("ID"));
    // the lines as the trail read them (every column), not read a second time
    for (const QSqlRecord& r : d.m_stored.lines()) {
        // valueText shows a stored 2.50 as "2.5" and NULL as empty, as a typed field would.
        auto text = [&r](const char* column) { return valueText(r.value(QLatin1String(column))); };
        DraftLine l;
        l.lineId = r.value(QStringLiteral("ID")).toInt();
        l.line.name = r.value(QStringLiteral("T_goods_name")).toString();
        l.line.unit = r.value(QStringLiteral("T_unit")).toString();
        l.line.character = r.value(QStringLiteral("T_character")).toString();
        l.line.storday = r.value(QStringLiteral("Storday")).toInt();
        l.line.amount = text("T_amount");
        l.line.weight = text("T_weight");
        l.line.volume = text("Volume");
        l.line.insuredValue = text("Bjje");
        d.m_lines << l;
    }
    return d;
}

void NoteDraft::addLine(const GoodsLine& line) {
    // A new line has number 0 until a save gives it one.
    m_lines << DraftLine{0, line};
}

void NoteDraft::replaceLine(int row, const GoodsLine& line) {
    // An out-of-range row is ignored.
    if (row >= 0 && row < m_lines.size())
        m_lines[row].line = line; // the line keeps its number
}

void NoteDraft::removeLine(int row) {
    // The removed line's stored row goes at the next save, which deletes every line and inserts
    // those left.
    if (row >= 0 && row < m_lines.size())
        m_lines.removeAt(row);
}

// An empty draft gives empty totals. Text that does not read as a number counts as 0, and every
// total is rounded by plainDecimal.
Totals NoteDraft::totals() const {
    Totals t;
    if (m_lines.isEmpty())
        return t;
    double amount = 0, weight = 0, volume = 0, bjje = 0;
    for (const DraftLine& l : m_lines) {
        amount += numberValue(l.line.amount).toDouble();
        weight += l.line.weight.trimmed().toDouble();
        volume += l.line.volume.trimmed().toDouble();
        bjje += l.line.insuredValue.trimmed().toDouble();
    }
    t.amount = plainDecimal(amount);
    t.weight = plainDecimal(weight);
    t.volume = plainDecimal(volume);
    t.insuredValue = plainDecimal(bjje);
    return t;
}

namespace {
// The header's columns in the order headerValues gives their values.
const QStringList kHeaderColumns = {
    QStringLiteral("Is_date"),    QStringLiteral("Send_name"),   QStringLiteral("Send_tel"),
    QStringLiteral("Rece_addr"),  QStringLiteral("Rece_name"),   QStringLiteral("Rece_date"),
    QStringLiteral("Rece_unit"),  QStringLiteral("Rece_tel"),    QStringLiteral("Step"),
    QStringLiteral("Bjje"),       QStringLiteral("Bj"),          QStringLiteral("Paytype"),
    QStringLiteral("Befor_fund"), QStringLiteral("Result_fund"), QStringLiteral("Tatl_fund"),
    QStringLiteral("freight"),    QStringLiteral("Volume"),      QStringLiteral("Total_amount")};

// The values follow kHeaderColumns. A blank optional amount gives NULL, which the edit's UPDATE
// leaves in place through COALESCE. The three freight values are NULL only when unreadable, and
// check refuses blank ones.
QVariantList headerValues(Database& db, const NoteHeader& h) {
    auto optional = [](const QString& s) {
        return blank(s) ? QVariant(QMetaType(QMetaType::Double)) : decimalOrNull(s);
    };
    return {db.dateValue(h.isDate),
            h.sendName,
            h.sendTel,
            h.receAddr,
            h.receName,
            db.dateValue(h.receDate),
            h.receUnit,
            h.receTel,
            h.step,
            optional(h.insuredValue),
            optional(h.insuranceFee),
            h.payType,
            decimalOrNull(h.prepaidFreight),
            decimalOrNull(h.unpaidFreight),
            decimalOrNull(h.totalFreight),
            optional(h.weight),
            optional(h.volume),
            integerValue(h.pieces)};
}
} // namespace

namespace {
// every field a clerk types into a goods line, so that a change to any of them is in the trail
const QStringList kNoteLineColumns = {
    QStringLiteral("ID"),     QStringLiteral("T_goods_name"), QStringLiteral("T_amount"),
    QStringLiteral("T_unit"), QStringLiteral("T_weight"),     QStringLiteral("Volume"),
    QStringLiteral("Bjje"),   QStringLiteral("T_character"),  QStringLiteral("Storday")};
} // namespace

// The checks run in order: status, required fields, amount formats, prepaid against total, then at
// least one line. Only the first failure is returned.
Check NoteDraft::check(const NoteHeader& h) const {
    // the window offers 编辑 only under these statuses; whoever else edits is held to them too
    if (!m_new && !canEdit(m_shownStatus))
        return {Field::None,
                QStringLiteral("%1 是“%2”，不能修改。").arg(noteName(m_noteId), m_shownStatus)};
    if (const Check c = checkNote(h); !c.ok())
        return c;
    if (const Check c = checkAmounts(h); !c.ok())
        return c;
    if (const Prepaid p = prepaidRule(h.totalFreight, h.prepaidFreight); !p.ok)
        return {Field::BeforFund, p.message};
    if (m_lines.isEmpty())
        return {Field::None, QStringLiteral("没有保存货品明细")};
    return {};
}

// After the checks, the actual write happens in once, which runTakingNumbers may run more than
// once. Only a committed run updates the draft, through saved.
bool NoteDraft::save(Database& db, const Session& session, const NoteHeader& typed,
                     const QString& sendAddr, QString* error) {
    // whoever saves is held to what 确定 checks: a dialable telephone, amounts that are
    // numbers, no more prepaid than the total, a line at least
    if (const Check c = check(typed); !c.ok()) {
        if (error)
            *error = c.message;
        return false;
    }
    // When total and prepaid both read as numbers, the stored unpaid amount is always their
    // difference: 100 and 30 store "70", whatever was typed. Otherwise the typed text stays.
    NoteHeader h = typed;
    if (const std::optional<QString> unpaid = prepaidRule(h.totalFreight, h.prepaidFreight).unpaid)
        h.unpaidFreight = *unpaid;
    QList<GoodsLine> lines;
    for (const DraftLine& l : m_lines)
        lines << l.line;
    // Limits are checked on the header as it will be written, and on the draft's lines.
    if (const Check c = checkLimits(h, lines); !c.ok()) {
        if (error)
            *error = c.message;
        return false;
    }
    if (!session.allowed(Right::Entry, error))
        return false;
    m_landedAfterLoss = false;
    // the last save could not be asked about: it may be stored already
    std::optional<Unsure> earlier;
    // When the previous save's outcome is unknown, settle resolves it. A save found stored comes
    // back in earlier.
    if (!draftSaves::settle(db, m_key, &m_unsure, &earlier, error))
        return false;
    // Adopting it makes this save an edit of the stored note instead of a second new one.
    if (earlier)
        saved(*earlier); // and what follows saves any change since as an edit of it
    // a unit that lost its numbers to another clerk's save runs again (see runTakingNumbers)
    int runs = 0;
    const auto once = [&]() -> bool {
        // A rerun clears the message the lost run left.
        if (runs++ > 0 && error)
            error->clear();
        Transaction unit(db);
        // If no transaction started, nothing is written and the database's error is reported.
        if (!unit.isActive()) {
            if (error)
                *error = db.lastError();
            return false;
        }
        int noteId = m_noteId;
        // The watch records the row as stored before any write (none for a new note) and the
        // values written, and finish puts them in the trail.
        audit::RowWatch watch(db, session, QStringLiteral("O_Trans_order"),
                              QStringLiteral("Otrans_id"), m_new ? QVariant() : QVariant(noteId));
        watch.watchLines(QStringLiteral("O_Trans_detail"), QStringLiteral("Otrans_id"),
                         kNoteLineColumns, QStringLiteral("ID"));
        // Lines still numbered 0 were added since the last save, and each needs a detail number.
        int fresh = 0;
        for (const DraftLine& l : m_lines)
            fresh += l.lineId == 0 ? 1 : 0;
        int next = 0;
        bool linesNumbered = false;
        if (m_new) {
            // the note's number and its lines' numbers in one statement
            QList<QPair<QString, int>> wanted{{QStringLiteral("O_Trans_order"), 1}};
            // Lines are numbered only if some need it. The call then takes a number for the note
            // and a block for the lines together.
            if (fresh > 0)
                wanted.append({QStringLiteral("O_Trans_detail"), fresh});
            const std::optional<QList<int>> taken = bhzt::take(db, wanted, error);
            if (!taken)
                return false;
            // first is the note's id. value(1) is the first fresh line number, or 0 when no lines
            // were asked for.
            noteId = taken->first();
            next = taken->value(1);
            linesNumbered = true;
            // The values follow the columns: id, document number, sender's address, the eighteen
            // header values, then status, maker (NULL when blank) and the moment of adding.
            QVariantList values{noteId, documentNumber(noteId), sendAddr};
            values += headerValues(db, h);
            values << status::Unprocessed << (h.maker.isEmpty() ? QVariant() : QVariant(h.maker))
                   << db.dateValue(QDateTime::currentDateTime());
            const QStringList columns =
                QStringList{QStringLiteral("Otrans_id"), QStringLiteral("Otrans_NO"),
                            QStringLiteral("Send_addr")} +
                kHeaderColumns +
                QStringList{QStringLiteral("status"), QStringLiteral("Add_name"),
                            QStringLiteral("Add_date")};
            if (!db.exec(QStringLiteral("INSERT INTO O_Trans_order (%1) VALUES (%2)")
                             .arg(columns.join(QStringLiteral(", ")), placeholders(columns.size())),
                         values, error))
                return false;
            watch.wrote(columns, values);
        } else {
            // another clerk's save since this note was loaded is not overwritten
            if (watch.storedBefore() != m_stored.text()) {
                // An empty stored text means the row was gone when the watch read it. Any other
                // difference is someone else's edit or change of status.
                if (error)
                    *error =
                        watch.storedBefore().isEmpty()
                            ? QStringLiteral("%1 已被其他用户删除，修改没有保存。请取消。")
                                  .arg(noteName(noteId))
                            : QStringLiteral(
                                  "%1 已被其他用户修改或处理，修改没有保存。请取消后重新编辑。")
                                  .arg(noteName(noteId));
                return false;
            }
            // The binds follow the SET list: document number, the eighteen header values, then
            // status. After them come the id and the shown status for the WHERE.
            QVariantList values{documentNumber(noteId)};
            values += headerValues(db, h);
            values << status::Unprocessed << noteId << m_shownStatus;
            int rows = 0;
            if (!db.exec(
                    QStringLiteral(
                        "UPDATE O_Trans_order SET Otrans_NO = ?, Is_date = ?, Send_name = ?, "
                        "Send_tel "
                        "= ?, "
                        "Rece_addr = ?, Rece_name = ?, Rece_date = ?, Rece_unit = ?, Rece_tel = ?, "
                        "Step = ?, "
                        "Bjje = COALESCE(?, Bjje), Bj = COALESCE(?, Bj), Paytype = ?, Befor_fund = "
                        "?, "
                        "Result_fund = ?, Tatl_fund = ?, freight = COALESCE(?, freight), "
                        "Volume = COALESCE(?, Volume), Total_amount = ?, status = ? "
                        "WHERE Otrans_id = ? AND status = ?"),
                    values, error, &rows))
                return false;
            // No row matched, so the note was deleted or its status changed after the watch read
            // it. whatBecameOf says which.
            if (rows == 0) {
                if (error)
                    *error = QStringLiteral("%1，修改没有保存。").arg(whatBecameOf(db, noteId));
                return false;
            }
            // The last list names the columns the UPDATE keeps through COALESCE when their value
            // is NULL.
            watch.wrote(QStringList{QStringLiteral("Otrans_NO")} + kHeaderColumns +
                            QStringList{QStringLiteral("status")},
                        values,
                        {QStringLiteral("Bjje"), QStringLiteral("Bj"), QStringLiteral("freight"),
                         QStringLiteral("Volume")});
            // Every stored line is deleted, and the draft's lines are inserted again below with
            // their kept numbers. Removed lines are thereby gone, and replaced ones take their new
            // values.
            if (!db.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE Otrans_id = ?"), {noteId},
                         error))
                return false;
        }
        // An edited note takes numbers only for its added lines, as one block starting at first.
        if (fresh > 0 && !linesNumbered) {
            const std::optional<int> first =
                bhzt::take(db, QStringLiteral("O_Trans_detail"), fresh, error);
            if (!first)
                return false;
            next = *first;
        }
        // Numbers are given on a copy, and m_lines changes only through saved after the commit. A
        // failed or repeated run therefore leaves the new lines at 0, to be numbered again.
        QList<DraftLine> stored = m_lines;
        QList<QVariantList> written;
        for (DraftLine& l : stored) {
            if (l.lineId == 0)
                l.lineId = next++;
            written << lineValues(noteId, l.lineId, l.line);
            if (!insertLine(db, written.last(), error))
                return false;
        }
        // Money to collect is written when it is typed. On an edited note it is also written when
        // an amount is already stored, so a cleared field still reaches setCod.
        watch.wroteLines(kLineColumns, written);
        // the money to collect goes with the note, in the same unit (a new note has none to undo)
        if ((!blank(h.cod) || (!m_new && money::codOf(db, noteId))) &&
            !money::setCod(db, session, noteId, h.cod, h.codFee, error))
            return false;
        // The key is set only now, since a new note's id is known only after take.
        watch.setKey(noteId);
        // The trail and the draft-save record go in the same transaction as the note, so all three
        // are committed together or not at all.
        if (!watch.finish(m_new ? audit::action::Create : audit::action::Change, error) ||
            !draftSaves::record(db, m_key, QStringLiteral("O_Trans_order"), noteId, error))
            return false;
        const Unsure done{noteId, stored, watch.storedAfterRows()};
        // commitDraft commits the unit. Through m_unsure and m_landedAfterLoss it also tracks a
        // commit whose outcome could not be learned.
        if (!draftSaves::commitDraft(db, unit, m_key, done, &m_unsure, &m_landedAfterLoss, error))
            return false;
        // Only a committed run reaches this point, so the draft now holds the note's id, the lines
        // with their numbers and the stored snapshot.
        saved(done);
        return true;
    };
    // runTakingNumbers calls once again when a run lost its numbers to another clerk's save.
    return runTakingNumbers(db, once);
}

void NoteDraft::saved(const Unsure& s) {
    // From here on the draft is an edit of the stored note: it is Unprocessed, and its stored
    // snapshot is what the next save compares against.
    m_new = false;
    m_noteId = s.noteId;
    m_shownStatus = status::Unprocessed;
    m_lines = s.lines;
    m_stored = s.stored;
    m_key = draftSaves::newKey(); // the next save is another one
}

bool deleteNote(Database& db, const Session& session, int noteId, const QString& shownStatus,
                QString* error) {
    // The status the window showed decides here, and it is bound again below, so a note processed
    // meanwhile is not deleted.
    if (!canDelete(shownStatus)) {
        if (error)
            *error = QStringLiteral("%1 是“%2”，不能删除。").arg(noteName(noteId), shownStatus);
        return false;
    }
    if (!session.allowed(Right::Entry, error))
        return false;
    Transaction unit(db);
    // The watch records the header and its lines before the delete, for the trail.
    audit::RowWatch watch(db, session, QStringLiteral("O_Trans_order"), QStringLiteral("Otrans_id"),
                          noteId);
    watch.watchLines(QStringLiteral("O_Trans_detail"), QStringLiteral("Otrans_id"),
                     kNoteLineColumns);
    int rows = 0;
    if (!db.exec(QStringLiteral("DELETE FROM O_Trans_order WHERE Otrans_id = ? AND status = ?"),
                 {noteId, shownStatus}, error, &rows))
        return false;
    // No row matched the id and the shown status, so the note was already deleted or has moved on.
    if (rows == 0) {
        if (error)
            *error = QStringLiteral("%1，没有删除。").arg(whatBecameOf(db, noteId));
        return false;
    }
    // The lines are deleted only after the header delete matched a row, in the same transaction.
    if (!db.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE Otrans_id = ?"), {noteId}, error))
        return false;
    // The commit is attempted only after the trail is finished; if finish fails, the transaction
    // is not committed.
    return watch.finish(audit::action::Delete, error, true) && unit.commit(error);
}

} // namespace freight::consignment
