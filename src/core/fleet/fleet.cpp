/*
 * Checks and writes the truck and driver records of the master data. Each check returns the first
 * failing field with its message, or an empty Check when all pass. Each write goes through
 * audit::recordedWrite under the MasterData right: the statement is passed as one lambda and the
 * row's key is read through another. Inserts take their key from insertUnderNextKey and write it
 * back into the record.
 */
#include "core/fleet/fleet.h"

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/transaction.h"
#include "core/text/number_check.h"

namespace freight::fleet {

namespace {

Check fails(Field f, const char* message) {
    return {f, QString::fromUtf8(message), false};
}

// A number check on a field; nullopt when it passes.
std::optional<Check> numberFails(Field f, const QString& text, int total, int decimals) {
    const NumberCheck r = checkNumberText(text, total, decimals);
    if (r == NumberCheck::Ok)
        return std::nullopt;
    return Check{f, numberCheckMessage(r), true};
}

// Text as typed: an empty field is stored as empty text, not as no value.
QVariant typedText(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Size fields are stored as numbers: " 12.5 " becomes 12.5, while empty text or text that does not
// parse becomes a null double, written as NULL.
QVariant number(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

Check checkTruck(Database& db, const Truck& t, bool adding) {
    if (t.no.isEmpty())
        return fails(Field::TruckNo, "车牌号码不能为空！");
    // The duplicate plate is looked up only when adding, so a change may keep its own plate.
    if (adding &&
        db.select(QStringLiteral("SELECT 1 FROM truck_info WHERE truck_no = ?"), {t.no}).next())
        return fails(Field::TruckNo, "库中已有此车辆信息！");
    if (t.form.isEmpty())
        return fails(Field::Form, "车型不能为空！");
    const struct {
        const QString& text;
        Field field;
        const char* empty;
    } sizes[] = {{t.length, Field::Length, "车长不能为空！"},
                 {t.width, Field::Width, "车宽不能为空！"},
                 {t.weight, Field::Weight, "载重量不能为空！"}};
    for (const auto& s : sizes) {
        if (s.text.isEmpty())
            return fails(s.field, s.empty);
        // Each size must be non-empty and then pass checkNumberText with 4 in total and 2
        // decimals, in the order length, width, weight.
        if (auto c = numberFails(s.field, s.text, 4, 2))
            return *c;
    }
    if (t.xingshi.isEmpty())
        return fails(Field::Xingshi, "行驶证号码不能为空！");
    // xingshi is checked with 18 and 0 when adding, but with 0 and 0 on a change.
    if (auto c = adding ? numberFails(Field::Xingshi, t.xingshi, 18, 0)
                        : numberFails(Field::Xingshi, t.xingshi, 0, 0))
        return *c;
    if (t.fbzk.isEmpty())
        return fails(Field::Fbzk, "请选择封闭状况！");
    return {};
}

Check checkDriver(const Driver& d) {
    if (d.name.isEmpty())
        return fails(Field::Name, "司机姓名不能为空！");
    if (d.sfz.isEmpty())
        return fails(Field::Sfz, "身份证号码不能为空！");
    // sfz and jsz are both checked with 18 and 0. The phone only has to be non-empty, and sex and
    // addr are not checked.
    if (auto c = numberFails(Field::Sfz, d.sfz, 18, 0))
        return *c;
    if (d.jsz.isEmpty())
        return fails(Field::Jsz, "驾驶证号码不能为空！");
    if (auto c = numberFails(Field::Jsz, d.jsz, 18, 0))
        return *c;
    if (d.phone.isEmpty())
        return fails(Field::Phone, "联系电话不能为空！");
    return {};
}

qint64 nextTruckId(Database& db) {
    // On an empty table MAX gives NULL, which toLongLong turns into 0, so the first truck would
    // get 1; the same holds for drivers.
    return db.scalar(QStringLiteral("SELECT MAX(truck_id) FROM truck_info")).toLongLong() + 1;
}

qint64 nextDriverId(Database& db) {
    return db.scalar(QStringLiteral("SELECT MAX(sj_id) FROM Driv_infor")).toLongLong() + 1;
}

namespace {
QVariant keyOrNull(qint64 id) {
    // Inserts reset the id to 0 and only a successful insert sets it, so the key read for the
    // audit is null when no row was made.
    return id > 0 ? QVariant(id) : QVariant();
}
} // namespace
// The inserts themselves, numbered under the next free key.
bool insertTruckRow(Database& db, Truck& t, QString* error);
bool insertDriverRow(Database& db, Driver& d, QString* error);

bool insertTruck(Database& db, const Session& session, Truck& t, QString* error) {
    t.id = 0;
    // t.id is captured by reference, so the key lambda sees the number that insertTruckRow writes
    // back.
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("truck_info"), QStringLiteral("truck_id"),
        [&] { return keyOrNull(t.id); }, audit::action::Create,
        [&](QString* err) { return insertTruckRow(db, t, err); }, error);
}

bool insertTruckRow(Database& db, Truck& t, QString* error) {
    const std::optional<qint64> id = insertUnderNextKey(
        db, QStringLiteral("truck_info"), QStringLiteral("truck_id"),
        [&](qint64 key, QString* err) {
            return db.exec(QStringLiteral("INSERT INTO truck_info (truck_id, truck_no, truck_form, "
                                          "length, width, weight, "
                                          "fbzk, xingshi) VALUES (?,?,?,?,?,?,?,?)"),
                           {key, t.no, t.form, number(t.length), number(t.width), number(t.weight),
                            t.fbzk, t.xingshi},
                           err);
        },
        error);
    // On failure the record keeps id 0; on success it takes the key the row was stored under.
    if (id)
        t.id = *id;
    return id.has_value();
}

bool updateTruck(Database& db, const Session& session, const Truck& t, QString* error) {
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("truck_info"), QStringLiteral("truck_id"),
        [&] { return QVariant(t.id); }, audit::action::Change,
        [&](QString* error) {
            return db.exec(QStringLiteral("UPDATE truck_info SET truck_no = ?, truck_form = ?, "
                                          "length = ?, width = ?, weight = ?, "
                                          "fbzk = ?, xingshi = ? WHERE truck_id = ?"),
                           {t.no, t.form, number(t.length), number(t.width), number(t.weight),
                            t.fbzk, t.xingshi, t.id},
                           error);
        },
        error);
}

bool deleteTruck(Database& db, const Session& session, qint64 id, QString* error) {
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("truck_info"), QStringLiteral("truck_id"),
        [&] { return QVariant(id); }, audit::action::Delete,
        [&](QString* error) {
            // Drivers tied to this truck are deleted first. && stops there if their delete fails,
            // leaving the truck row in place.
            return db.exec(QStringLiteral("DELETE FROM Driv_infor WHERE truck_id = ?"), {id},
                           error) &&
                   db.exec(QStringLiteral("DELETE FROM truck_info WHERE truck_id = ?"), {id},
                           error);
        },
        error);
}

bool insertDriver(Database& db, const Session& session, Driver& d, QString* error) {
    d.id = 0;
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Driv_infor"), QStringLiteral("sj_id"),
        [&] { return keyOrNull(d.id); }, audit::action::Create,
        [&](QString* err) { return insertDriverRow(db, d, err); }, error);
}

bool insertDriverRow(Database& db, Driver& d, QString* error) {
    const std::optional<qint64> id = insertUnderNextKey(
        db, QStringLiteral("Driv_infor"), QStringLiteral("sj_id"),
        [&](qint64 key, QString* err) {
            // typedText stores empty sex, addr and pcstcode as empty text, not NULL. sfz, jsz and
            // phone are passed as typed.
            return db.exec(
                QStringLiteral(
                    "INSERT INTO Driv_infor (sj_id, sj_name, sj_sex, sj_sfz, sj_jsz, phone, addr, "
                    "pcstcode, truck_id) VALUES (?,?,?,?,?,?,?,?,?)"),
                {key, d.name, typedText(d.sex), d.sfz, d.jsz, d.phone, typedText(d.addr),
                 typedText(d.pcstcode), d.truckId},
                err);
        },
        error);
    if (id)
        d.id = *id;
    return id.has_value();
}

bool updateDriver(Database& db, const Session& session, const Driver& d, QString* error) {
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Driv_infor"), QStringLiteral("sj_id"),
        [&] { return QVariant(d.id); }, audit::action::Change,
        [&](QString* error) {
            // truck_id is not in this update, so a driver keeps the truck set when the driver was
            // inserted.
            return db.exec(QStringLiteral("UPDATE Driv_infor SET sj_name = ?, sj_sex = ?, sj_sfz = "
                                          "?, sj_jsz = ?, phone = ?, "
                                          "addr = ?, pcstcode = ? WHERE sj_id = ?"),
                           {d.name, typedText(d.sex), d.sfz, d.jsz, d.phone, typedText(d.addr),
                            typedText(d.pcstcode), d.id},
                           error);
        },
        error);
}

bool deleteDriver(Database& db, const Session& session, qint64 id, QString* error) {
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("Driv_infor"), QStringLiteral("sj_id"),
        [&] { return QVariant(id); }, audit::action::Delete,
        [&](QString* error) {
            // Only the driver's row is deleted; the truck it was tied to stays.
            return db.exec(QStringLiteral("DELETE FROM Driv_infor WHERE sj_id = ?"), {id}, error);
        },
        error);
}

} // namespace freight::fleet
