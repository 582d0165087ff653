/*
 * Backs the goods catalogue window. The typed texts of an Item are checked by checkItem and
 * unreadableNumber, then turned into stored values by values(), which fixes the column order
 * shared by the insert and the update. Each write goes through audit::recordedWrite with the
 * master-data right and the Good_id key, and a new row takes its number from insertUnderNextKey.
 * The lists for the unit, type and producer boxes come from grouped selects, trimmed and
 * deduplicated here.
 */
#include "core/masterdata/goods.h"

#include <QSqlQuery>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/text/pinyin.h"

namespace freight::goods {

namespace {

// A typed amount as stored: empty is no value, otherwise the number.
QVariant amount(const QString& text, QMetaType::Type type = QMetaType::Double) {
    // Empty text gives a null value of the requested type, so the column gets NULL rather than 0.
    // Otherwise, text that is not a number converts to 0, the case unreadableNumber reports.
    // Example: " 12.5 " gives 12.5, and "7" as Int gives 7.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QVariant(QMetaType(type));
    return type == QMetaType::Int ? QVariant(t.toInt()) : QVariant(t.toDouble());
}

// Empty text passes, since an empty amount is stored as no value.
bool readable(const QString& text, bool integer) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    bool ok = false;
    if (integer)
        t.toInt(&ok);
    else
        t.toDouble(&ok);
    return ok;
}

QVariantList values(const Item& i) {
    // an empty volume counts as 0; the weight is required by the checks
    const QString volume = i.volume.trimmed().isEmpty() ? QStringLiteral("0") : i.volume;
    // This order matches the insert's columns after Good_id and the update's SET list; PYM is
    // derived from the name's pinyin initials rather than typed.
    return {i.name,           GetPinyinInitials(i.name),
            i.ggxh,           i.unit,
            amount(i.price),  amount(volume),
            amount(i.weight), amount(i.storday, QMetaType::Int),
            i.type,           i.scs};
}

QStringList distinctTrimmed(Database& db, const QString& sql) {
    QStringList l;
    QSqlQuery q = db.select(sql);
    while (q.next()) {
        // Trimming can make two groups equal, such as "kg" and "kg ", so the list is checked
        // before adding and the first spelling keeps its place; a null value becomes an empty
        // entry.
        const QString v = q.value(0).toString().trimmed();
        if (!l.contains(v))
            l << v;
    }
    return l;
}

} // namespace

Check checkItem(const Item& i) {
    if (i.name.isEmpty())
        return {Field::Name, QStringLiteral("货品名称没有填写！")};
    if (i.unit.isEmpty())
        return {Field::Unit, QStringLiteral("单位不完整！")};
    // Only a type of exactly one blank is refused; an empty type passes this check.
    if (i.type == QLatin1String(" "))
        return {Field::Type, QStringLiteral("货品类别填写不完整！")};
    if (i.weight.isEmpty())
        return {Field::Weight, QStringLiteral("重量填写不完整！")};
    return {};
}

// Checks price, volume, weight and storday in that order and returns the first unreadable one;
// storday must be an integer, the others any number.
Field unreadableNumber(const Item& i) {
    if (!readable(i.price, false))
        return Field::Price;
    if (!readable(i.volume, false))
        return Field::Volume;
    if (!readable(i.weight, false))
        return Field::Weight;
    if (!readable(i.storday, true))
        return Field::Storday;
    return Field::None;
}

qint64 nextId(Database& db) {
    // An empty table gives a null MAX, read as 0, so the first item gets 1.
    return db.scalar(QStringLiteral("SELECT MAX(Good_id) FROM Good_info")).toLongLong() + 1;
}

namespace {
bool insertItemRow(Database& db, Item& i, QString* error);
} // namespace

bool insertItem(Database& db, const Session& session, Item& i, QString* error) {
    // Reset so the key the trail reads stays empty unless insertItemRow stored a new number.
    i.id = 0;
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Good_info"), QStringLiteral("Good_id"),
        [&] { return i.id > 0 ? QVariant(i.id) : QVariant(); }, audit::action::Create,
        [&](QString* err) { return insertItemRow(db, i, err); }, error);
}

namespace {
bool insertItemRow(Database& db, Item& i, QString* error) {
    // The key insertUnderNextKey passes is bound ahead of the item's values; on success the number
    // is copied back into the item for the caller to show.
    const std::optional<qint64> id = insertUnderNextKey(
        db, QStringLiteral("Good_info"), QStringLiteral("Good_id"),
        [&](qint64 key, QString* err) {
            QVariantList v{key};
            v += values(i);
            return db.exec(
                QStringLiteral(
                    "INSERT INTO Good_info (Good_id, Name, PYM, GGXH, T_unit, PRICE, Volume, "
                    "freight, Storday, type, SCS) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                v, err);
        },
        error);
    if (id)
        i.id = *id;
    return id.has_value();
}
} // namespace

bool updateItem(Database& db, const Session& session, const Item& i, QString* error) {
    QVariantList v = values(i);
    // The id is appended last to bind the WHERE after the ten SET values.
    v << i.id;
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Good_info"), QStringLiteral("Good_id"),
        [&] { return QVariant(i.id); }, audit::action::Change,
        [&](QString* err) {
            return db.exec(
                QStringLiteral(
                    "UPDATE Good_info SET Name = ?, PYM = ?, GGXH = ?, T_unit = ?, PRICE = ?, "
                    "Volume = ?, freight = ?, Storday = ?, type = ?, SCS = ? WHERE Good_id = ?"),
                v, err);
        },
        error);
}

bool deleteItem(Database& db, const Session& session, qint64 id, QString* error) {
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Good_info"), QStringLiteral("Good_id"),
        [&] { return QVariant(id); }, audit::action::Delete,
        [&](QString* err) {
            return db.exec(QStringLiteral("DELETE FROM Good_info WHERE Good_id = ?"), {id}, err);
        },
        error);
}

QStringList units(Database& db) {
    return distinctTrimmed(db, QStringLiteral("SELECT T_unit FROM Good_info GROUP BY T_unit"));
}
QStringList types(Database& db) {
    return distinctTrimmed(db, QStringLiteral("SELECT Type FROM Good_type GROUP BY Type"));
}
QStringList producers(Database& db) {
    return distinctTrimmed(db, QStringLiteral("SELECT SCS FROM Good_info GROUP BY SCS"));
}

} // namespace freight::goods
