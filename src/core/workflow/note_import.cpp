/*
 * Imports consignment notes from a spreadsheet in steps that share a column Mapping and a Plan.
 * guessMapping pairs each note field with at most one column, using a column remembered in
 * settings, a title the field is known by, or the words of a title, and rememberMapping stores the
 * choice for the next import. check reads every row against the database and the entry rules,
 * groups rows into notes by sender, receiver, place, day and order number, and gives each row its
 * problems; a note with one bad row is bad whole. write then saves each good, unsaved group as one
 * note and records its id in the plan, while errorSheet lists the bad rows with their reasons.
 */
#include "core/workflow/note_import.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/text/number_check.h"
#include "core/workflow/consignment.h"

namespace freight::noteimport {

namespace {

// The allowed 托运单等级 values, matched exactly; write uses the first one as the default when the cell
// is blank.
const QStringList kSteps = {QStringLiteral("普通"), QStringLiteral("紧急"), QStringLiteral("特殊")};
// The allowed 付款方式 values, matched exactly against the trimmed cell.
const QStringList kPayTypes = {QStringLiteral("预付"), QStringLiteral("货到付"),
                               QStringLiteral("现金付"), QStringLiteral("回执付"),
                               QStringLiteral("阶段付")};

// A row's cells by field.
struct Row {
    // Holds references only, so the cell list must outlive the Row; callers copy table.row(r) into
    // a local before building one.
    const QStringList& cells;
    const Mapping& mapping;
    // An unmapped field (-1) or a column beyond a short row reads as an empty string, so a missing
    // cell and a blank cell are treated alike.
    QString operator[](Field f) const {
        const int c = mapping.value(f, -1);
        return c >= 0 && c < cells.size() ? cells.at(c).trimmed() : QString();
    }
};

// A date as spreadsheets and people write it; invalid when it is none of them.
QDateTime readDate(const QString& text) {
    // Formats with a time are tried first, so a time written in the text is kept instead of being
    // replaced by the current time.
    for (const char* format :
         {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy/M/d H:mm:ss", "yyyy/M/d H:mm"}) {
        const QDateTime t = QDateTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    for (const char* format :
         {"yyyy-MM-dd", "yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yyyy年M月d日", "yyyyMMdd"}) {
        // A date alone takes the current time of day.
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return QDateTime(d, QTime::currentTime());
    }
    // a spreadsheet's day number shown without a date format (days since 1899-12-30)
    bool isNumber = false;
    const double days = text.toDouble(&isNumber);
    // The range keeps small counts and long numbers such as phone numbers from being read as day
    // numbers; the cast to qint64 drops any fraction, which in a spreadsheet is the time of day.
    if (isNumber && days >= 20000 && days < 80000)
        return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime::currentTime());
    // An invalid QDateTime tells the caller the text is no date; check reports it as a problem.
    return {};
}

struct Catalogue {
    QString unit, type;
};

// The goods catalogue by name: the unit and kind a line leaves out.
QHash<QString, Catalogue> catalogue(Database& db) {
    QHash<QString, Catalogue> goods;
    QSqlQuery q = db.select(QStringLiteral("SELECT Name, T_unit, type FROM Good_info"));
    // Names are trimmed to match trimmed cells; when two rows share a name, the later one read
    // replaces the earlier in the hash.
    while (q.next())
        goods.insert(q.value(0).toString().trimmed(),
                     Catalogue{q.value(1).toString().trimmed(), q.value(2).toString().trimmed()});
    return goods;
}

} // namespace

const QList<FieldInfo>& fields() {
    // The order here is the tie-break order in guessMapping and the order missingFields reports
    // in; within titles an earlier title scores higher (200 minus its index), and required marks
    // the columns check refuses to run without.
    static const QList<FieldInfo> all = {
        {Field::SendName, "send_name", "发货人", true, {"发货人", "托运人", "发货单位"}},
        {Field::SendTel, "send_tel", "发货人电话", true, {"发货人电话", "发货电话", "托运人电话"}},
        {Field::ReceAddr, "rece_addr", "收货地", true, {"收货地", "到站", "目的地", "收货城市"}},
        {Field::ReceName, "rece_name", "收货人", true, {"收货人", "收货人姓名"}},
        {Field::ReceTel, "rece_tel", "收货人电话", true, {"收货人电话", "收货电话"}},
        {Field::ReceUnit,
         "rece_unit",
         "收货详址",
         true,
         {"收货详址", "收货地址", "详细地址", "收货人地址"}},
        {Field::IsDate, "is_date", "托运日期", false, {"托运日期", "办理日期", "发货日期", "日期"}},
        {Field::ReceDate,
         "rece_date",
         "预计收货日期",
         false,
         {"预计收货日期", "预计收货时间", "预计到达", "到货日期"}},
        {Field::OrderNo, "order_no", "客户单号", false, {"客户单号", "单号", "订单号"}},
        {Field::Step, "step", "托运单等级", false, {"托运单等级", "等级"}},
        {Field::PayType, "pay_type", "付款方式", false, {"付款方式", "付费方式"}},
        {Field::TatlFund, "tatl_fund", "总运费", true, {"总运费", "总运输费用", "运费"}},
        {Field::BeforFund, "befor_fund", "预收运费", false, {"预收运费", "预收费用", "预付运费"}},
        {Field::GoodsName,
         "goods_name",
         "货品名称",
         true,
         {"货品名称", "货物名称", "品名", "货品"}},
        {Field::Unit, "unit", "单位", false, {"单位", "货品单位"}},
        {Field::Character, "character", "货品属性", false, {"货品属性", "属性", "货品类型"}},
        {Field::Amount, "amount", "数量", true, {"数量", "件数"}},
        {Field::Weight, "weight", "重量", false, {"重量", "重量(kg)", "重量（kg）"}},
        {Field::Volume, "volume", "体积", false, {"体积", "体积(m3)", "体积（m3）"}},
        {Field::Bjje, "bjje", "保价金额", false, {"保价金额", "保价"}},
        {Field::Cod, "cod", "代收货款", false, {"代收货款", "代收款", "代收金额"}},
    };
    return all;
}

QStringList knownTitles() {
    // Every field's titles in fields() order, concatenated as they stand.
    QStringList out;
    for (const FieldInfo& f : fields())
        out += f.titles;
    return out;
}

namespace {

// What a column title is about, read from its words: whose (the sender's, the receiver's)
// and what (a person, a company, a phone, an address, a place, a date …). "收货单位" is the
// receiver's company, not an address; "收货人地址" the receiver's address; "托运人手机" the
// sender's phone.
enum class Party { None, Sender, Receiver };
enum class Meaning {
    None,
    Phone,
    OrderNo,
    Address,
    Date,
    Place,
    Company,
    Person,
    Prepaid,
    Insured,
    Freight,
    Pieces,
    Weight,
    Volume,
    Step,
    PayType,
    Kind,
    GoodsName,
    Unit,
    Cod,
};

// A plain substring test, so short words such as 人 or 方 match inside longer titles; titles arrive
// lower-cased from plainTitle, so the English words are given in lower case.
bool hasAny(const QString& t, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (t.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

// The title without spaces, units in brackets and case: "毛重 (KG)" -> "毛重".
QString plainTitle(const QString& title) {
    // The bracket class mixes ASCII and full-width forms, so mismatched pairs such as "重量(kg）" are
    // still removed.
    static const QRegularExpression brackets(QStringLiteral("[(（\\[【][^)）\\]】]*[)）\\]】]"));
    QString t = title;
    t.remove(brackets);
    // After the brackets, whitespace, ASCII and full-width colons and asterisks, and slashes go
    // too, e.g. "*收货人电话：" becomes "收货人电话".
    t.remove(QRegularExpression(QStringLiteral("[\\s:：*＊/]")));
    return t.toLower();
}

Party partyOf(const QString& t) {
    // Each lambda finds the earliest position of any of its words, and the party named first in
    // the title wins: in "委托收货人", 委托 at 0 comes before 收货 at 2, so the title is the sender's.
    const qsizetype sender = [&] {
        qsizetype at = -1;
        for (const char* w :
             {"发货", "托运", "寄件", "发件", "寄货", "发方", "寄方", "发站", "委托"})
            if (const qsizetype i = t.indexOf(QString::fromUtf8(w)); i >= 0 && (at < 0 || i < at))
                at = i;
        return at;
    }();
    const qsizetype receiver = [&] {
        qsizetype at = -1;
        for (const char* w : {"收货", "收件", "收方", "到货", "提货", "收货方", "consignee"})
            if (const qsizetype i = t.indexOf(QString::fromUtf8(w)); i >= 0 && (at < 0 || i < at))
                at = i;
        return at;
    }();
    if (sender >= 0 && (receiver < 0 || sender < receiver))
        return Party::Sender;
    if (receiver >= 0)
        return Party::Receiver;
    // The English sender words are tried only when no Chinese word and no "consignee" matched.
    if (hasAny(t, {"shipper", "sender"}))
        return Party::Sender;
    return Party::None;
}

// The first of these that the title speaks of: the more particular word wins ("收货人电话" is
// a phone, "收货单位地址" an address).
Meaning meaningOf(const QString& t, Party party) {
    // The checks run in this order and the first hit wins: "预付运费" is Prepaid because 预付 is tried
    // before 运费, and "代收运费" is Cod for the same reason.
    if (hasAny(t, {"电话", "手机", "联系方式", "tel", "phone", "mobile"}))
        return Meaning::Phone;
    if (hasAny(t, {"单号", "订单", "编号", "order"}))
        return Meaning::OrderNo;
    if (hasAny(t, {"地址", "详址", "住址", "街道", "门牌", "address"}))
        return Meaning::Address;
    if (hasAny(t, {"日期", "时间", "date", "预计到达", "到货日"}))
        return Meaning::Date;
    // Any title ending in 地, such as 收货地 or 目的地, counts as a place; titles with 地址 were already
    // taken as addresses above.
    if (hasAny(t, {"城市", "到站", "到达站", "目的地", "目的站", "到达地", "地区", "city"}) ||
        t.endsWith(QStringLiteral("地")))
        return Meaning::Place;
    if (hasAny(t, {"保价", "声明价值", "货值"}))
        return Meaning::Insured;
    // the goods' price collected for the shipper, not the freight nor what was paid ahead
    if (hasAny(t, {"代收", "代收货款", "cod"}))
        return Meaning::Cod;
    if (hasAny(t, {"预收", "预付", "已付", "现付", "已收"}))
        return Meaning::Prepaid;
    if (hasAny(t, {"运费", "运输费", "费用", "freight"}))
        return Meaning::Freight;
    if (hasAny(t, {"付款", "付费", "结算", "支付"}))
        return Meaning::PayType;
    if (hasAny(t, {"等级", "级别"}))
        return Meaning::Step;
    // 单位 alone with no party is the goods' unit (the plain title "单位"); with a party, as in
    // "收货单位", or beside 公司, 企业 or 厂 it is a company.
    if (hasAny(t, {"公司", "企业", "单位", "厂", "company"}))
        return party == Party::None && hasAny(t, {"单位"}) && !hasAny(t, {"公司", "企业", "厂"})
                   ? Meaning::Unit
                   : Meaning::Company;
    // A person needs a party, so a bare "姓名" reaches no meaning at all and maps to no field.
    if (hasAny(t, {"联系人", "姓名", "名字", "人", "name", "方"}) && party != Party::None)
        return Meaning::Person;
    if (hasAny(t, {"数量", "件数", "箱数", "包数", "qty", "pcs"}))
        return Meaning::Pieces;
    if (hasAny(t, {"重量", "毛重", "净重", "公斤", "weight", "kg"}))
        return Meaning::Weight;
    if (hasAny(t, {"体积", "方数", "立方", "volume", "m3", "m³"}))
        return Meaning::Volume;
    if (hasAny(t, {"属性", "性质", "类型", "类别"}))
        return Meaning::Kind;
    if (hasAny(t, {"品名", "货名", "货品", "货物", "商品", "名称", "goods"}))
        return Meaning::GoodsName;
    if (hasAny(t, {"包装", "unit"}))
        return Meaning::Unit;
    return Meaning::None;
}

// How well a title's meaning fits a field: 0 not at all; a person's name fits the receiver
// better than a company does, which is still the receiver rather than an address.
int fit(Field f, Party party, Meaning m) {
    // Scores lie between 20 and 60, while a known title scores about 200 and a remembered column
    // 1000, so meanings read from words only fill fields those leave open. Example: "寄件公司" is the
    // sender's company, 55 for SendName, and loses that field to a "托运人姓名" column scoring 60.
    const bool sender = party == Party::Sender, receiver = party == Party::Receiver,
               none = party == Party::None;
    switch (f) {
    case Field::SendName:
        return sender && m == Meaning::Person ? 60 : sender && m == Meaning::Company ? 55 : 0;
    case Field::SendTel:
        return sender && m == Meaning::Phone ? 60 : 0;
    case Field::ReceName:
        return receiver && m == Meaning::Person ? 60 : receiver && m == Meaning::Company ? 30 : 0;
    case Field::ReceTel:
        // A phone with no party, e.g. "联系电话", is taken as the receiver's at only 20, so any column
        // titled as the receiver's phone is preferred.
        return receiver && m == Meaning::Phone ? 60 : none && m == Meaning::Phone ? 20 : 0;
    case Field::ReceUnit:
        return m == Meaning::Address ? (receiver ? 60 : none ? 40 : 0) : 0;
    case Field::ReceAddr:
        return m == Meaning::Place ? (receiver ? 60 : none ? 50 : 0) : 0;
    case Field::IsDate:
        // A date with no party is taken as the note's date at 45; a receiver's date fits only
        // ReceDate.
        return m == Meaning::Date && !receiver ? (sender ? 60 : 45) : 0;
    case Field::ReceDate:
        return m == Meaning::Date && receiver ? 60 : 0;
    case Field::OrderNo:
        return m == Meaning::OrderNo ? 50 : 0;
    case Field::Step:
        return m == Meaning::Step ? 50 : 0;
    case Field::PayType:
        return m == Meaning::PayType ? 50 : 0;
    case Field::TatlFund:
        return m == Meaning::Freight ? 50 : 0;
    case Field::BeforFund:
        return m == Meaning::Prepaid ? 50 : 0;
    case Field::Bjje:
        return m == Meaning::Insured ? 50 : 0;
    case Field::Cod:
        return m == Meaning::Cod ? 50 : 0;
    case Field::GoodsName:
        return m == Meaning::GoodsName && none ? 50 : 0;
    case Field::Unit:
        return m == Meaning::Unit && none ? 50 : 0;
    case Field::Character:
        return m == Meaning::Kind ? 50 : 0;
    case Field::Amount:
        return m == Meaning::Pieces ? 50 : 0;
    case Field::Weight:
        return m == Meaning::Weight ? 50 : 0;
    case Field::Volume:
        return m == Meaning::Volume ? 50 : 0;
    }
    return 0;
}

} // namespace

// Example: headers "收货人" and "联系电话". The first is ReceName's first known title (200); the second
// is a party-less phone fitting ReceTel at 20 and SendTel at 0, so ReceName gets column 0, ReceTel
// column 1 and SendTel stays unmapped.
Mapping guessMapping(const QStringList& headers, const AppSettings* remembered) {
    // every (field, column) pair that may belong together, with how sure the guess is: the
    // column remembered for the field, then a title the field is known by, then a title whose
    // words mean the field; the surest pairs are taken first, each field and column once
    struct Candidate {
        int score, fieldOrder, column;
    };
    QList<Candidate> candidates;
    const QList<FieldInfo>& all = fields();
    for (int fi = 0; fi < all.size(); ++fi) {
        const FieldInfo& f = all[fi];
        if (remembered) {
            const QString title = remembered->value(QStringLiteral("Import/") + f.key);
            // The remembered title must equal a header exactly, untrimmed, as rememberMapping
            // stored it from headers.value(c).
            if (const int c = title.isEmpty() ? -1 : int(headers.indexOf(title)); c >= 0)
                candidates << Candidate{1000, fi, c};
        }
        for (int c = 0; c < headers.size(); ++c) {
            const QString title = headers[c].trimmed();
            if (title.isEmpty())
                continue;
            // Known titles compare with the trimmed header, and a hit skips the word reading for
            // this field and column, so one pair is not scored twice.
            if (const int known = int(f.titles.indexOf(title)); known >= 0) {
                candidates << Candidate{200 - known, fi, c};
                continue;
            }
            const QString plain = plainTitle(title);
            const Party party = partyOf(plain);
            if (const int score = fit(f.field, party, meaningOf(plain, party)); score > 0)
                candidates << Candidate{score, fi, c};
        }
    }
    // Equal scores go to the leftmost column, then to the field earlier in fields().
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.score != b.score     ? a.score > b.score
                                : a.column != b.column ? a.column < b.column
                                                       : a.fieldOrder < b.fieldOrder;
                     });
    Mapping m;
    // Every field starts at -1, so callers can look up any field and read an unmapped one as -1.
    for (const FieldInfo& f : all)
        m.insert(f.field, -1);
    QSet<int> taken;
    for (const Candidate& c : candidates) {
        const Field field = all[c.fieldOrder].field;
        // Greedy: the surest remaining candidate claims both its field and its column, and later
        // candidates for either are skipped.
        if (m.value(field) >= 0 || taken.contains(c.column))
            continue;
        m.insert(field, c.column);
        taken.insert(c.column);
    }
    return m;
}

void rememberMapping(AppSettings& settings, const QStringList& headers, const Mapping& mapping) {
    for (const FieldInfo& f : fields()) {
        const int c = mapping.value(f.field, -1);
        // An unmapped field stores an empty title, which clears its memory; guessMapping ignores
        // empty titles.
        settings.setValue(QStringLiteral("Import/") + f.key, c >= 0 ? headers.value(c) : QString());
    }
}

QStringList missingFields(const Mapping& mapping) {
    QStringList out;
    for (const FieldInfo& f : fields())
        if (f.required && mapping.value(f.field, -1) < 0)
            out << f.caption;
    return out;
}

// Counts the groups still marked good; write uses this as its progress total.
int Plan::goodNotes() const {
    int n = 0;
    for (const Group& g : notes)
        n += g.good ? 1 : 0;
    return n;
}

int Plan::goodRows() const {
    int n = 0;
    for (const Group& g : notes)
        n += g.good ? int(g.rows.size()) : 0;
    return n;
}

// Counts rows whose problem text is non-empty; problems has one entry per table row.
int Plan::badRows() const {
    int n = 0;
    for (const QString& p : problems)
        n += p.isEmpty() ? 0 : 1;
    return n;
}

Plan check(Database& db, const SheetTable& table, const Mapping& mapping) {
    Plan plan;
    const int n = table.rowCount();
    // Both lists are sized to the table, so row r's problem and remark sit at index r even when
    // the rows are never grouped.
    plan.problems = QStringList(n);
    plan.remarks = QStringList(n);
    // Without every required column no row can be judged: each row gets the same message and the
    // plan has no notes, so goodNotes is 0 and write saves nothing.
    if (!missingFields(mapping).isEmpty()) {
        for (QString& p : plan.problems)
            p = QStringLiteral("没有指定这些列：") +
                missingFields(mapping).join(QStringLiteral("、"));
        return plan;
    }
    // what the rows are checked against, read once
    QSet<QString> places;
    {
        // Places and the goods catalogue are read once, not per row; a place must equal a trimmed
        // Area_id exactly.
        QSqlQuery q = db.select(QStringLiteral("SELECT Area_id FROM stage"));
        while (q.next())
            places.insert(q.value(0).toString().trimmed());
    }
    const QHash<QString, Catalogue> goods = catalogue(db);
    QHash<QString, int> groupOf;
    struct Money {
        QString total, prepaid;
        int firstRow;
    };
    // Per group, the freight and prepaid of its first row and that row's index, which later rows
    // of the same note are compared against.
    QHash<int, Money> money;
    for (int r = 0; r < n; ++r) {
        const QStringList cells = table.row(r);
        const Row row{cells, mapping};
        QStringList problems;
        auto need = [&](Field f, const char* message) {
            if (row[f].isEmpty())
                problems << QString::fromUtf8(message);
        };
        // bytes the file's encoding could not read stand as U+FFFD: said, never stored
        for (const FieldInfo& f : fields())
            if (row[f.field].contains(QChar::ReplacementCharacter))
                problems << QStringLiteral(
                                "%1：有不能识别的字节（文件不是 UTF-8 或 GBK 编码，或已损坏）")
                                .arg(f.caption);
        // no longer than entry takes them
        using CF = consignment::Field;
        // Each text field is held to the length limit consignment entry applies to the matching
        // entry field.
        for (const auto& [f, entry] :
             {std::pair{Field::SendName, CF::SendName}, std::pair{Field::SendTel, CF::SendTel},
              std::pair{Field::ReceAddr, CF::ReceAddr}, std::pair{Field::ReceName, CF::ReceName},
              std::pair{Field::ReceTel, CF::ReceTel}, std::pair{Field::ReceUnit, CF::ReceUnit},
              std::pair{Field::GoodsName, CF::GoodsName}, std::pair{Field::Unit, CF::Unit},
              std::pair{Field::Character, CF::Character}})
            if (const QString p = consignment::lengthProblem(entry, row[f]); !p.isEmpty())
                problems << p;
        // the note's fields, with the messages of 收货维护
        need(Field::SendName, "没有填写发货人!");
        need(Field::SendTel, "没有填写发货人电话!");
        need(Field::ReceAddr, "没有填写收货地!");
        need(Field::ReceName, "没有填写收货人!");
        need(Field::ReceTel, "没有填写收货人电话!");
        need(Field::ReceUnit, "没有填写收货详址!");
        need(Field::TatlFund, "没有填写总运输费用!");
        for (const auto& [f, caption] :
             {std::pair{Field::SendTel, "发货人电话"}, std::pair{Field::ReceTel, "收货人电话"}})
            if (const QString p = consignment::phoneProblem(row[f]); !p.isEmpty())
                problems << QString::fromUtf8(caption) + QStringLiteral("：") + p;
        // The place is checked only when given; a blank one is already reported by need above.
        if (!row[Field::ReceAddr].isEmpty() && !places.contains(row[Field::ReceAddr]))
            problems << QStringLiteral("收货地“%1”不是已有服务站的城市").arg(row[Field::ReceAddr]);
        if (!row[Field::Step].isEmpty() && !kSteps.contains(row[Field::Step]))
            problems << QStringLiteral("托运单等级只能是") + kSteps.join(QStringLiteral("、"));
        if (!row[Field::PayType].isEmpty() && !kPayTypes.contains(row[Field::PayType]))
            problems << QStringLiteral("付款方式只能是") + kPayTypes.join(QStringLiteral("、"));
        // A blank note date means now, as write will use; unreadable text leaves isDate invalid,
        // which skips the order check of the receive date and makes the group key use the raw
        // text.
        QDateTime isDate = QDateTime::currentDateTime();
        if (!row[Field::IsDate].isEmpty()) {
            isDate = readDate(row[Field::IsDate]);
            if (!isDate.isValid())
                problems << QStringLiteral("托运日期“%1”不是日期").arg(row[Field::IsDate]);
            else if (const QString p =
                         consignment::dateProblem(consignment::Field::IsDate, isDate.date());
                     !p.isEmpty())
                problems << p;
        }
        if (!row[Field::ReceDate].isEmpty()) {
            const QDateTime receDate = readDate(row[Field::ReceDate]);
            if (!receDate.isValid())
                problems << QStringLiteral("预计收货日期“%1”不是日期").arg(row[Field::ReceDate]);
            else if (const QString p =
                         consignment::dateProblem(consignment::Field::ReceDate, receDate.date());
                     !p.isEmpty())
                problems << p;
            else if (isDate.isValid() && receDate.date() < isDate.date())
                problems << QStringLiteral("预计收货时间小能大于办理时间!");
        }
        for (const auto& [f, caption] :
             {std::pair{Field::TatlFund, "总运费"}, std::pair{Field::BeforFund, "预收运费"},
              std::pair{Field::Cod, "代收货款"}})
            if (const QString p = amountProblem(row[f], 8, 2); !p.isEmpty())
                problems << QString::fromUtf8(caption) + QStringLiteral("：") + p;
        // A blank prepaid counts as 0 both for the prepaid rule and for comparing freight between
        // rows.
        const QString prepaid =
            row[Field::BeforFund].isEmpty() ? QStringLiteral("0") : row[Field::BeforFund];
        if (const consignment::Prepaid pr = consignment::prepaidRule(row[Field::TatlFund], prepaid);
            !pr.ok)
            problems << pr.message;
        // the goods line, with the catalogue's unit and kind where the file leaves them out
        const QString name = row[Field::GoodsName];
        if (name.isEmpty())
            problems << QStringLiteral("没有填写货品信息!");
        const auto known = goods.constFind(name);
        // A goods name missing from the catalogue is only a remark, not a problem, but it then
        // needs its own unit and kind below.
        if (!name.isEmpty() && known == goods.constEnd())
            plan.remarks[r] = QStringLiteral("新货品");
        if (row[Field::Unit].isEmpty() && (known == goods.constEnd() || known->unit.isEmpty()))
            problems << QStringLiteral("没有填写货品单位!");
        if (row[Field::Character].isEmpty() && (known == goods.constEnd() || known->type.isEmpty()))
            problems << QStringLiteral("没有填写货品属性!");
        // a count of pieces is whole and above zero: "没有填写货品数量!" as entry says it, the rest
        // under the column's caption
        if (const QString p = pieceCountProblem(row[Field::Amount]); !p.isEmpty())
            problems << (p == QStringLiteral("没有填写货品数量!") ? p
                                                                  : QStringLiteral("数量：") + p);
        for (const auto& [f, caption] :
             {std::pair{Field::Weight, "重量"}, std::pair{Field::Volume, "体积"},
              std::pair{Field::Bjje, "保价金额"}})
            if (const QString p = amountProblem(row[f], 8, 2); !p.isEmpty())
                problems << QString::fromUtf8(caption) + QStringLiteral("：") + p;

        // one note per sender, receiver, place, day and order number
        const QString key =
            QStringList{row[Field::SendName], row[Field::ReceName], row[Field::ReceAddr],
                        isDate.isValid() ? isDate.date().toString(Qt::ISODate) : row[Field::IsDate],
                        row[Field::OrderNo]}
                .join(QChar(0x1f));
        // Rows with the same key join one group wherever they stand in the file; the U+001F
        // separator keeps "AB"+"C" apart from "A"+"BC". A new group records this row's freight as
        // the note's.
        int g = groupOf.value(key, -1);
        if (g < 0) {
            g = int(plan.notes.size());
            groupOf.insert(key, g);
            plan.notes << Group{};
            money.insert(g, Money{row[Field::TatlFund], prepaid, r});
        } else {
            // the note's freight stands on its first row; another row may repeat it or leave it out
            const Money& m = money[g];
            // A later row conflicts only where it fills a freight cell with a different value;
            // prepaid is compared after blank-as-0, so an explicit 0 matches a blank first row.
            if ((!row[Field::TatlFund].isEmpty() && row[Field::TatlFund] != m.total) ||
                (!row[Field::BeforFund].isEmpty() && prepaid != m.prepaid))
                problems << QStringLiteral("运费与同一托运单的第 %1 行不一致")
                                .arg(table.fileRow(m.firstRow));
            // the rows after the first carry the note's freight: their own blanks are no fault
            problems.removeAll(QStringLiteral("没有填写总运输费用!"));
        }
        // Rows enter their groups in ascending order, so rows.first() is always the group's first
        // row in the file.
        plan.notes[g].rows << r;
        plan.problems[r] = problems.join(QStringLiteral("；"));
    }
    // a note stored already (the same list imported twice) is not stored again: the same
    // sender, receiver, place, day and pieces as a note in the database
    for (Group& g : plan.notes) {
        // The duplicate test reads the group's first row, as write takes the note's header from
        // it, and sums pieces over all rows, as the note's total would; a non-numeric count adds
        // 0.
        const QStringList first = table.row(g.rows.first());
        const Row row{first, mapping};
        const QDateTime day = row[Field::IsDate].isEmpty() ? QDateTime::currentDateTime()
                                                           : readDate(row[Field::IsDate]);
        // An unreadable date was already reported for this row, so the group is not looked up.
        if (!day.isValid())
            continue;
        double pieces = 0;
        for (int r : g.rows) {
            const QStringList cells = table.row(r);
            pieces += Row{cells, mapping}[Field::Amount].toDouble();
        }
        // Is_date is matched within [start of day, start of next day) using the database's own day
        // bounds, and the pieces are rounded to a whole number to compare with Total_amount.
        const QList<QSqlRecord> same = db.rows(
            QStringLiteral("SELECT Otrans_id FROM O_Trans_order WHERE Rece_addr = ? AND Is_date >= "
                           "? AND Is_date < ? "
                           "AND Send_name = ? AND Rece_name = ? AND Total_amount = ?"),
            {row[Field::ReceAddr], db.dayStart(day.date()), db.dayStart(day.date().addDays(1)),
             row[Field::SendName], row[Field::ReceName], qlonglong(qRound64(pieces))});
        if (same.isEmpty())
            continue;
        const QString problem =
            QStringLiteral("可能已经导入过：与 %1 的发货人、收货人、日期和件数都相同")
                .arg(QStringLiteral("NO.") + same.first().value(0).toString());
        // The warning is added to every row of the group, after any problems already found there.
        for (int r : g.rows)
            plan.problems[r] = plan.problems[r].isEmpty()
                                   ? problem
                                   : plan.problems[r] + QStringLiteral("；") + problem;
    }
    // a note goes in whole or not at all
    for (Group& g : plan.notes) {
        // firstBad ends as the lowest-numbered bad row, since group rows are kept in file order.
        int firstBad = -1;
        for (int r : g.rows)
            if (!plan.problems[r].isEmpty() && firstBad < 0)
                firstBad = r;
        if (firstBad < 0)
            continue;
        g.good = false;
        // Clean rows of a bad note point at its first bad row, so every row left out of the import
        // carries a reason and shows up in errorSheet and badRows.
        for (int r : g.rows)
            if (plan.problems[r].isEmpty())
                plan.problems[r] =
                    QStringLiteral("同一托运单的第 %1 行有错误").arg(table.fileRow(firstBad));
    }
    return plan;
}

GridExport errorSheet(const SheetTable& table, const Plan& plan) {
    // Only rows with problems are listed, in the file's own columns plus 错误; rows holds the text
    // and values the typed cells, in the same order.
    GridExport sheet;
    sheet.title = QStringLiteral("导入错误行");
    sheet.headers = table.headers;
    sheet.headers << QStringLiteral("错误");
    for (int r = 0; r < table.rowCount(); ++r) {
        if (plan.problems.value(r).isEmpty())
            continue;
        QStringList cells = table.row(r);
        // Short rows are padded to the header count so the added 错误 column always lines up.
        while (cells.size() < table.headers.size())
            cells << QString();
        QVariantList values;
        for (int c = 0; c < cells.size(); ++c) {
            QVariant v = cells[c];
            switch (table.cellType(r, c)) {
            case SheetTable::CellType::Number: {
                // whole numbers stay whole (pieces, a phone typed as a number)
                bool whole = false;
                // toLongLong fails on "12.5", which then becomes a double; "12" stays a 64-bit
                // integer.
                const qlonglong n = cells[c].toLongLong(&whole);
                v = whole ? QVariant(n) : QVariant(cells[c].toDouble());
                break;
            }
            case SheetTable::CellType::Date: {
                const QDateTime t =
                    QDateTime::fromString(cells[c], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // A date cell is tried with a time, then without one; if neither parses, the
                // original text is kept instead of an empty or invalid date.
                v = t.isValid()
                        ? QVariant(t)
                        : QVariant(QDate::fromString(cells[c], QStringLiteral("yyyy-MM-dd")));
                // A QVariant holding an invalid QDate is itself valid, so the date is tested as
                // well.
                if (!v.isValid() || (v.typeId() == QMetaType::QDate && !v.toDate().isValid()))
                    v = cells[c];
                break;
            }
            case SheetTable::CellType::Text:
                break;
            }
            values << v;
        }
        cells << plan.problems.value(r);
        values << plan.problems.value(r);
        sheet.rows << cells;
        sheet.values << values;
    }
    return sheet;
}

// The plan's row numbers index this table, so the Plan comes from check on the same table and
// mapping. Each saved group gets its noteId, so calling write again after a cancel or a failure
// skips the notes already saved and resumes with the next.
Result write(Database& db, const Session& session, const SheetTable& table, const Mapping& mapping,
             Plan& plan, const QString& sendAddr, const QString& maker,
             const std::function<bool(int, int)>& progress) {
    Result result;
    const QHash<QString, Catalogue> goods = catalogue(db);
    const int total = plan.goodNotes();
    int done = 0;
    for (Group& g : plan.notes) {
        // Good groups already saved still count as done, so a second run's progress continues from
        // where the first stopped.
        if (!g.good || g.noteId != 0) {
            done += g.good ? 1 : 0;
            continue;
        }
        // progress is asked before each note; false stops before that note is started, leaving the
        // earlier notes saved.
        if (progress && !progress(done, total)) {
            result.cancelled = true;
            return result;
        }
        std::optional<consignment::NoteDraft> draft =
            consignment::NoteDraft::create(db, &result.error);
        // create has already filled result.error.
        if (!draft)
            return result;
        consignment::NoteHeader h;
        // Every row adds a goods line, but only the group's first row supplies the header, which
        // is why check compares later rows' freight against it.
        for (int r : g.rows) {
            const QStringList cells = table.row(r);
            const Row row{cells, mapping};
            const Catalogue c = goods.value(row[Field::GoodsName]);
            consignment::GoodsLine l;
            l.name = row[Field::GoodsName];
            // Blank unit and kind come from the catalogue; an unknown name gives empty strings
            // here, which check already refused.
            l.unit = row[Field::Unit].isEmpty() ? c.unit : row[Field::Unit];
            l.character = row[Field::Character].isEmpty() ? c.type : row[Field::Character];
            l.amount = row[Field::Amount];
            l.weight = row[Field::Weight];
            l.volume = row[Field::Volume];
            l.insuredValue = row[Field::Bjje];
            draft->addLine(l);
            if (r != g.rows.first())
                continue;
            h.sendName = row[Field::SendName];
            h.sendTel = row[Field::SendTel];
            h.receAddr = row[Field::ReceAddr];
            h.receName = row[Field::ReceName];
            h.receTel = row[Field::ReceTel];
            h.receUnit = row[Field::ReceUnit];
            // Blank step and pay type default to the first of kSteps and to 现金付.
            h.step = row[Field::Step].isEmpty() ? kSteps.first() : row[Field::Step];
            h.payType =
                row[Field::PayType].isEmpty() ? QStringLiteral("现金付") : row[Field::PayType];
            h.isDate = row[Field::IsDate].isEmpty() ? QDateTime::currentDateTime()
                                                    : readDate(row[Field::IsDate]);
            // A blank receive date equals the note date.
            h.receDate = row[Field::ReceDate].isEmpty() ? h.isDate : readDate(row[Field::ReceDate]);
            h.totalFreight = row[Field::TatlFund];
            h.prepaidFreight =
                row[Field::BeforFund].isEmpty() ? QStringLiteral("0") : row[Field::BeforFund];
            // Unpaid is what prepaidRule leaves of the total after prepaid, or empty when the rule
            // gives no value.
            h.unpaidFreight = consignment::prepaidRule(h.totalFreight, h.prepaidFreight)
                                  .unpaid.value_or(QString());
            h.cod = row[Field::Cod];
        }
        // the totals as the window shows them from the lines
        const consignment::Totals t = draft->totals();
        // The header totals are summed by the draft from its lines, not read from the file.
        h.pieces = t.amount;
        h.weight = t.weight;
        h.volume = t.volume;
        h.insuredValue = t.insuredValue;
        h.maker = maker;
        QString error;
        // The message names the file row of the note's first line, so the user can find the note.
        if (!draft->save(db, session, h, sendAddr, &error)) {
            result.error = QStringLiteral("第 %1 行起的托运单没有保存：%2")
                               .arg(table.fileRow(g.rows.first()))
                               .arg(error);
            return result;
        }
        g.noteId = draft->noteId();
        ++result.notes;
        result.lines += int(g.rows.size());
        ++done;
    }
    // A last call reports the finished count, e.g. 5 of 5, after the loop has ended.
    if (progress)
        progress(done, total);
    return result;
}

} // namespace freight::noteimport
