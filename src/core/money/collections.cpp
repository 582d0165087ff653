/*
 * Handles the money on consignment notes, always as integer fen: parsing and printing amounts, the
 * 代收货款 (COD) on a note, collecting freight and COD at delivery with approved shortfalls, clerks'
 * settlements that 财务 confirms or returns, corrections by negative rows, remittance to the sending
 * station, payment to the shipper, and the books read from all of these. A note's COD row moves
 * through the codState values Due, Collected, Settled, Remitted, Received and Paid. Each forward
 * step is an UPDATE guarded by "state = previous state", and a row count that differs from what
 * was read means another session moved first. Returning a settlement and correcting a collection
 * move a note back. Most writers open a Transaction and commit only after audit::write has
 * recorded the change.
 */
#include "core/money/collections.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/auth/rights.h"
#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/transaction.h"
#include "core/workflow/receiving.h"

namespace freight::money {

namespace {

// Keeps the first reason: a later failure never overwrites an error that is already set, and a
// null error is allowed. Always returns false, so callers can write "return fail(...)".
bool fail(QString* error, const QString& why) {
    if (error && error->isEmpty())
        *error = why;
    return false;
}
// Same as fail, for functions that return an optional.
template <typename T> std::optional<T> none(QString* error, const QString& why) {
    fail(error, why);
    return std::nullopt;
}

// The note's label in messages, built from its document number.
QString noteName(qint64 noteId) {
    return QStringLiteral("托运单 %1").arg(documentNumber(noteId));
}
// The login recorded as clerk, payer or confirmer. An empty login is stored as the system label,
// so rows written without a person still carry a name.
QString person(const Session& session) {
    const Actor& who = session.person();
    return who.login.isEmpty() ? QStringLiteral("(系统)") : who.login;
}
// An amount in fen as yuan text with the unit, for messages only.
QString yuan(qint64 fen) {
    return fenText(fen) + QStringLiteral(" 元");
}

// What a note's freight and 代收货款 have had so far: collected (corrections count against
// it) and let go.
struct Taken {
    // Both sums are in fen and may be negative in principle, because corrections are stored as
    // negative collection rows.
    qint64 freight = 0, cod = 0;
};
// Adds the net collected sums and the waived (少收) sums per kind, so dueOf treats a waived
// shortfall as paid. Any kind other than kind::Cod is counted as freight. A note with no rows
// gives zero for both.
Taken takenOf(Database& db, qint64 noteId) {
    Taken t;
    // SUM over a group is never NULL here, since each group has at least one row.
    for (const QSqlRecord& r :
         db.rows(QStringLiteral(
                     "SELECT kind, SUM(fen) FROM collection WHERE Otrans_id = ? GROUP BY kind"),
                 {noteId}))
        (r.value(0).toString() == kind::Cod ? t.cod : t.freight) += r.value(1).toLongLong();
    for (const QSqlRecord& r : db.rows(
             QStringLiteral(
                 "SELECT kind, SUM(fen) FROM collection_waiver WHERE Otrans_id = ? GROUP BY kind"),
             {noteId}))
        (r.value(0).toString() == kind::Cod ? t.cod : t.freight) += r.value(1).toLongLong();
    return t;
}

// The ids as bound values and their placeholders, for IN (...).
QVariantList values(const QList<qint64>& ids) {
    // Thin wrapper over idValues. The placeholders for the same list come from
    // placeholders(ids.size()), and both must use the same list so the bound count matches the "?"
    // count.
    return idValues(ids);
}

// Checks a payment method and its reference together. The method must be one of method::all(), and
// every method except cash needs a non-blank reference (a transaction or voucher number).
bool referenceNeeded(const QString& how, const QString& reference, QString* error) {
    if (!method::all().contains(how))
        return fail(
            error,
            QStringLiteral("请选择收付方式（%1）。").arg(method::all().join(QStringLiteral("、"))));
    // Only presence is checked; the reference text itself is stored trimmed by the callers.
    if (how != method::Cash && reference.trimmed().isEmpty())
        return fail(error, QStringLiteral("%1要填写流水号或凭证号。").arg(how));
    return true;
}

} // namespace

// Turns typed yuan text into fen without floating point. Blank text is refused, as is any text
// that is not plain digits with an optional decimal part; thousand separators and a leading "+" do
// not match. "what" names the field in the message.
std::optional<qint64> parseFen(const QString& text, const QString& what, QString* error) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return none<qint64>(error, QStringLiteral("请填写%1。").arg(what));
    // Up to 11 integer digits, so the result (at most about 10^13 fen) stays well inside qint64.
    // The decimal part may be empty, so "12." is accepted as 1200.
    static const QRegularExpression form(QStringLiteral("^(-?)(\\d{1,11})(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return none<qint64>(error, QStringLiteral("%1“%2”不是金额。").arg(what, t));
    // The minus sign is matched only so that "-5" gets the message about negatives rather than
    // "not an amount".
    if (!m.captured(1).isEmpty())
        return none<qint64>(error, QStringLiteral("%1不能是负数。").arg(what));
    const QString cents = m.captured(3);
    // Three or more decimals are refused rather than rounded; "1.005" fails here.
    if (cents.size() > 2)
        return none<qint64>(error, QStringLiteral("%1“%2”超过两位小数：金额只到分。").arg(what, t));
    // The decimals are padded to two digits: "12.5" gives 12*100 + "50" = 1250, and "7" gives 700.
    return m.captured(2).toLongLong() * 100 + (cents + QStringLiteral("00")).left(2).toLongLong();
}

// The inverse of parseFen, for any sign. For example, -1250 gives "-12.50" and 5 gives "0.05".
QString fenText(qint64 fen) {
    const QString sign = fen < 0 ? QStringLiteral("-") : QString();
    const qint64 a = qAbs(fen);
    // The sign is taken off first so that the remainder formats as two unsigned digits.
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// Reads a stored money column (such as Result_fund) as fen. Null or invalid gives 0.
qint64 fenOf(const QVariant& stored) {
    if (stored.isNull() || !stored.isValid())
        return 0;
    // through the text where the engine gives one, else the nearest fen of the number
    if (const std::optional<qint64> exact = parseFen(stored.toString(), QString()); exact)
        return *exact;
    // Reached when the text does not parse: negative values, more than two decimals, or scientific
    // notation. The double is rounded to the nearest fen.
    return qRound64(stored.toDouble() * 100.0);
}

// ---- 代收货款 on the note ----

qint64 suggestedFee(qint64 amountFen, const AppSettings& settings) {
    // The default rate and the default minimum apply when the settings hold nothing.
    bool ok = false;
    double rate =
        settings.value(QStringLiteral("COD/FeeRate"), QStringLiteral("0.01")).toDouble(&ok);
    // A rate that is unreadable or outside 0..1 falls back to 1 %, so a bad setting cannot give a
    // negative fee or a fee above the amount.
    if (!ok || rate < 0 || rate > 1)
        rate = 0.01;
    // The minimum is stored in yuan text; "2" parses to 200 fen, and unreadable text also gives
    // 200.
    const qint64 least =
        parseFen(settings.value(QStringLiteral("COD/MinFee"), QStringLiteral("2")), QString())
            .value_or(200);
    // Amount times rate, rounded, and never below the minimum. With the defaults, 50000 fen gives
    // 500 fen, and 10000 fen gives 100, which is raised to 200.
    return qMax(least, qRound64(double(amountFen) * rate));
}

// The SQL and binds that read a note's COD row, shared as a Database::Read value; codOf runs it.
Database::Read codRead(qint64 noteId) {
    return {QStringLiteral("SELECT amount_fen, fee_fen, state FROM note_cod WHERE Otrans_id = ?"),
            {noteId}};
}

// nullopt means the note has no COD. Only the first row is used.
std::optional<Cod> codOf(Database& db, qint64 noteId) {
    const Database::Read read = codRead(noteId);
    const QList<QSqlRecord> r = db.rows(read.sql, read.binds);
    if (r.isEmpty())
        return std::nullopt;
    return Cod{r.first().value(0).toLongLong(), r.first().value(1).toLongLong(),
               r.first().value(2).toString()};
}

// Sets, changes or removes a note's COD amount and fee. This needs the Entry right, and only while
// the COD is still Due; once any money was collected against it, it is fixed.
bool setCod(Database& db, const Session& session, qint64 noteId, const QString& amount,
            const QString& fee, QString* error) {
    if (!session.allowed(Right::Entry, error))
        return false;
    const std::optional<Cod> now = codOf(db, noteId);
    // This read is outside the unit of work. The state = Due guard on the UPDATE catches a
    // collection that lands in between.
    if (now && now->state != codState::Due)
        return fail(error, QStringLiteral("%1 的代收货款已%2，不能再改。")
                               .arg(noteName(noteId), now->state.mid(1)));
    // Opened before the empty-amount branch so that removal and its audit row commit together.
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    // Blank amount means "no COD": nothing to do if there is none, otherwise the Due row is
    // deleted with its old amount in the trail.
    if (amount.trimmed().isEmpty()) {
        if (!now)
            return unit.commit(error);
        return db.exec(QStringLiteral("DELETE FROM note_cod WHERE Otrans_id = ? AND state = ?"),
                       {noteId, codState::Due}, error) &&
               audit::write(db, session, QStringLiteral("note_cod"), noteId, audit::action::Delete,
                            {{QStringLiteral("amount_fen"), now->amountFen, QVariant()}}, error) &&
               unit.commit(error);
    }
    const std::optional<qint64> a = parseFen(amount, QStringLiteral("代收货款"), error);
    if (!a)
        return false;
    // Zero is refused rather than treated as removal; removal is done by leaving the amount blank.
    if (*a == 0)
        return fail(error, QStringLiteral("代收货款要大于 0；不代收就不填。"));
    // A blank fee is stored as 0, not as the suggestedFee value. The fee may equal the amount but
    // not exceed it.
    const std::optional<qint64> f = fee.trimmed().isEmpty()
                                        ? std::optional<qint64>(0)
                                        : parseFen(fee, QStringLiteral("手续费"), error);
    if (!f)
        return false;
    if (*f > *a)
        return fail(error, QStringLiteral("手续费 %1 大于代收货款 %2。").arg(yuan(*f), yuan(*a)));
    int rows = 0;
    if (now) {
        // Guarded by state = Due. Zero rows means the COD left Due after codOf read it, so the
        // change is refused rather than applied to collected money.
        if (!db.exec(QStringLiteral("UPDATE note_cod SET amount_fen = ?, fee_fen = ? WHERE "
                                    "Otrans_id = ? AND state = ?"),
                     {*a, *f, noteId, codState::Due}, error, &rows))
            return false;
        if (rows == 0)
            return fail(error,
                        QStringLiteral("%1 的代收货款刚被收款，不能再改。").arg(noteName(noteId)));
    } else if (!db.exec(QStringLiteral("INSERT INTO note_cod (Otrans_id, amount_fen, fee_fen, "
                                       "state) VALUES (?, ?, ?, ?)"),
                        {noteId, *a, *f, codState::Due}, error)) {
        return false;
    }
    // The trail has old values for a change and none for a creation. Commit happens only if the
    // audit write succeeded.
    return audit::write(
               db, session, QStringLiteral("note_cod"), noteId,
               now ? audit::action::Change : audit::action::Create,
               {{QStringLiteral("amount_fen"), now ? QVariant(now->amountFen) : QVariant(), *a},
                {QStringLiteral("fee_fen"), now ? QVariant(now->feeFen) : QVariant(), *f}},
               error) &&
           unit.commit(error);
}

// ---- collection ----

Due dueOf(Database& db, qint64 noteId) {
    // A zero Due is returned for an unknown note, so callers see nothing owed.
    Due d;
    const QList<QSqlRecord> note = db.rows(
        QStringLiteral("SELECT Paytype, Result_fund FROM O_Trans_order WHERE Otrans_id = ?"),
        {noteId});
    if (note.isEmpty())
        return d;
    const Taken t = takenOf(db, noteId);
    // Freight is owed at delivery only for notes whose Paytype is "货到付"; otherwise freightFen
    // stays 0.
    if (note.first().value(0).toString() == QStringLiteral("货到付"))
        d.freightFen = qMax<qint64>(0, fenOf(note.first().value(1)) - t.freight);
    // Each kind is floored at 0, so an overpayment never shows as a negative amount due.
    if (const std::optional<Cod> cod = codOf(db, noteId))
        d.codFen = qMax<qint64>(0, cod->amountFen - t.cod);
    return d;
}

// Records the money taken for one note at delivery. Rows are validated first, and nothing is
// written until every payment and the shortfall rule pass. With completing set, whatever is still
// owed is written off as 少收 (shortfall), with the reason and the approving person. No Transaction
// is opened in this function.
bool collect(Database& db, const Session& session, qint64 noteId, const QList<Payment>& payments,
             bool completing, const QString& shortfallReason, QString* error) {
    const Due due = dueOf(db, noteId);
    qint64 freight = 0, cod = 0;
    // Points back into payments, which outlives this function call.
    struct Row {
        const Payment* p;
        qint64 fen;
    };
    QList<Row> rows;
    for (const Payment& p : payments) {
        // Blank and zero lines are skipped, so a form with empty kinds is accepted.
        if (p.amount.trimmed().isEmpty())
            continue;
        const std::optional<qint64> fen = parseFen(p.amount, p.kind, error);
        if (!fen)
            return false;
        if (*fen == 0)
            continue;
        // Kind is checked only for lines that carry money.
        if (p.kind != kind::Freight && p.kind != kind::Cod)
            return fail(error,
                        QStringLiteral("收款只有%1和%2两种。").arg(kind::Freight, kind::Cod));
        if (!referenceNeeded(p.method, p.reference, error))
            return false;
        // An overpaid line must say why; that flag is what lets its kind exceed the amount due.
        if (p.overpaid && p.reason.trimmed().isEmpty())
            return fail(error, QStringLiteral("多收%1要写明原因。").arg(p.kind));
        (p.kind == kind::Cod ? cod : freight) += *fen;
        rows << Row{&p, *fen};
    }
    // Excess of one kind is refused unless at least one line of that kind is marked overpaid. For
    // example, with freight due 10000 and 12000 entered, the payment passes only with an overpaid
    // line.
    const auto tooMuch = [&](const QString& what, qint64 got, qint64 owed) {
        for (const Row& r : rows)
            if (r.p->kind == what && r.p->overpaid)
                return false;
        return got > owed;
    };
    if (tooMuch(kind::Freight, freight, due.freightFen))
        return fail(error, QStringLiteral("%1 的运费只应收 %2，收了 %3。多收要注明原因。")
                               .arg(noteName(noteId), yuan(due.freightFen), yuan(freight)));
    if (tooMuch(kind::Cod, cod, due.codFen))
        return fail(error, QStringLiteral("%1 的代收货款只应收 %2，收了 %3。多收要注明原因。")
                               .arg(noteName(noteId), yuan(due.codFen), yuan(cod)));
    // Floored at 0, so an allowed overpayment of one kind does not offset a shortfall of the
    // other.
    const qint64 freightShort = qMax<qint64>(0, due.freightFen - freight),
                 codShort = qMax<qint64>(0, due.codFen - cod);
    if (completing && freightShort + codShort > 0) {
        QStringList owed;
        if (freightShort)
            owed << QStringLiteral("运费 %1").arg(yuan(freightShort));
        if (codShort)
            owed << QStringLiteral("代收货款 %1").arg(yuan(codShort));
        // Both refusals list what is still owed. The reason is checked first and the role second,
        // so a clerk without a reason is told about the reason.
        if (shortfallReason.trimmed().isEmpty())
            return fail(error, QStringLiteral("%1 还有%2没有收，不能全部交付。")
                                   .arg(noteName(noteId), owed.join(QStringLiteral("、"))));
        // Only an Admin or Finance role may hand over goods with money still owed; the role is
        // checked here, not through a Right.
        if (session.person().role != Role::Admin && session.person().role != Role::Finance)
            return fail(error, QStringLiteral("%1 还有%2没有收：少收款交货要由管理员或财务同意。")
                                   .arg(noteName(noteId), owed.join(QStringLiteral("、"))));
    }
    // The place recorded on the rows is this station when one is configured; otherwise it is the
    // note's receiving address.
    const QString place =
        receiving::ownPlace(db).isEmpty()
            ? db.scalar(QStringLiteral("SELECT Rece_addr FROM O_Trans_order WHERE Otrans_id = ?"),
                        {noteId})
                  .toString()
            : receiving::ownPlace(db);
    // One timestamp for every row of this call, so the rows of one delivery share collected_at.
    const QVariant now = db.dateValue(QDateTime::currentDateTime());
    QList<audit::FieldChange> trail;
    // The trail records each line as fen text and method, without an old value.
    for (const Row& r : std::as_const(rows)) {
        if (!db.exec(QStringLiteral("INSERT INTO collection (Otrans_id, kind, fen, method, "
                                    "reference, reason, clerk, collected_at, "
                                    "place) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {noteId, r.p->kind, r.fen, r.p->method, r.p->reference.trimmed(),
                      r.p->reason.trimmed(), person(session), now, place},
                     error))
            return false;
        trail << audit::FieldChange{r.p->kind, QVariant(),
                                    QStringLiteral("%1 %2").arg(fenText(r.fen), r.p->method)};
    }
    // A waiver row per kind with a shortfall. takenOf adds these, so the note's amount due drops
    // to 0.
    if (completing)
        for (const auto& [what, fen] :
             {qMakePair(kind::Freight, freightShort), qMakePair(kind::Cod, codShort)})
            if (fen > 0) {
                if (!db.exec(
                        QStringLiteral("INSERT INTO collection_waiver (Otrans_id, kind, fen, "
                                       "reason, allowed_by, allowed_at, "
                                       "place) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {noteId, what, fen, shortfallReason.trimmed(), person(session), now, place},
                        error))
                    return false;
                trail << audit::FieldChange{
                    QStringLiteral("少收") + what, QVariant(),
                    QStringLiteral("%1（%2）").arg(fenText(fen), shortfallReason.trimmed())};
            }
    // the 代收货款 is collected once nothing of it is due any more
    if (cod > 0 || (completing && codShort > 0)) {
        // dueOf is read again after the inserts, so earlier partial collections count too. COD
        // paid in two visits is marked Collected on the second. Only a Due row changes.
        if (dueOf(db, noteId).codFen == 0 &&
            !db.exec(
                QStringLiteral("UPDATE note_cod SET state = ? WHERE Otrans_id = ? AND state = ?"),
                {codState::Collected, noteId, codState::Due}, error))
            return false;
    }
    // When every line was blank and nothing was waived, no audit row is written and the call
    // succeeds.
    return trail.isEmpty() || audit::write(db, session, QStringLiteral("O_Trans_order"), noteId,
                                           audit::action::Collect, trail, error);
}

// ---- settlement ----

namespace {
// "where" is pasted into the SQL and must be fixed text with "?" for the values in binds. Lines
// come in collection_id order, which is the order they were written.
QList<Line> linesWhere(Database& db, const QString& where, const QVariantList& binds) {
    QList<Line> out;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT collection_id, Otrans_id, kind, method, reference, reason, fen, collected_at "
            "FROM collection WHERE %1 ORDER BY collection_id")
            .arg(where),
        binds);
    while (q.next())
        out << Line{q.value(0).toLongLong(), q.value(1).toLongLong(),      q.value(2).toString(),
                    q.value(3).toString(),   q.value(4).toString(),        q.value(5).toString(),
                    q.value(6).toLongLong(), Dialect::dateFrom(q.value(7))};
    return out;
}
} // namespace

// A clerk's lines not yet in any settlement, including negative correction rows the clerk entered.
QList<Line> unsettled(Database& db, const QString& clerk) {
    return linesWhere(db, QStringLiteral("clerk = ? AND settlement_id IS NULL"), {clerk});
}

QList<Line> settledLines(Database& db, qint64 settlementId) {
    return linesWhere(db, QStringLiteral("settlement_id = ?"), {settlementId});
}

// Gathers all of a clerk's unsettled lines into one settlement waiting for 财务. Only the clerk may
// settle their own lines, compared by the login as recorded on the rows. Returns the new
// settlement id.
std::optional<qint64> settle(Database& db, const Session& session, const QString& clerk,
                             QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return std::nullopt;
    // person() is what collect and correct store as clerk, so this comparison matches those rows.
    if (clerk != person(session))
        return none<qint64>(
            error, QStringLiteral("只能结自己的账：这些收款是 %1 收的，要由 %1 结账。").arg(clerk));
    const QList<Line> lines = unsettled(db, clerk);
    if (lines.isEmpty())
        return none<qint64>(error, QStringLiteral("%1 没有未结账的收款。").arg(clerk));
    qint64 freight = 0, cod = 0;
    QList<qint64> ids;
    // Net totals: a correction's negative fen lowers its kind's sum.
    for (const Line& l : lines) {
        (l.kind == kind::Cod ? cod : freight) += l.fen;
        ids << l.id;
    }
    Transaction unit(db);
    if (!unit.isActive())
        return none<qint64>(error, db.lastError());
    // Both totals and the line count are fixed from the read above. The UPDATE below must tie
    // exactly these lines to the settlement, or the totals would not match its lines.
    const QVariant id = db.scalar(
        QStringLiteral(
            "INSERT INTO settlement (clerk, place, made_at, freight_fen, cod_fen, lines, state) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING settlement_id"),
        {clerk, receiving::ownPlace(db), db.dateValue(QDateTime::currentDateTime()), freight, cod,
         int(lines.size()), settlementState::Waiting},
        error);
    if (!id.isValid() || id.isNull())
        return none<qint64>(error, db.lastError());
    QVariantList v{id, clerk};
    v += values(ids);
    int rows = 0;
    // Guarded by settlement_id IS NULL so that a line already taken by a concurrent settle is not
    // moved.
    if (!db.exec(
            QStringLiteral(
                "UPDATE collection SET settlement_id = ? WHERE clerk = ? AND settlement_id IS NULL "
                "AND collection_id IN (%1)")
                .arg(placeholders(ids.size())),
            v, error, &rows))
        return std::nullopt;
    // A short count means another settlement took some of the lines between the read and this
    // update. Rolling back discards the settlement row that was just inserted.
    if (rows != ids.size()) {
        unit.rollback();
        return none<qint64>(
            error,
            QStringLiteral("这些收款有的刚被另一次结账结清了，日结单没有生成。请重新打开再结账。"));
    }
    // Every note with a COD line in this settlement moves from Collected to Settled. Notes still
    // Due, for example after a partial COD, are untouched.
    if (!db.exec(QStringLiteral(
                     "UPDATE note_cod SET state = ? WHERE state = ? AND Otrans_id IN "
                     "(SELECT Otrans_id FROM collection WHERE settlement_id = ? AND kind = ?)"),
                 {codState::Settled, codState::Collected, id, kind::Cod}, error) ||
        !audit::write(db, session, QStringLiteral("settlement"), id, audit::action::Create,
                      {{QStringLiteral("freight_fen"), QVariant(), freight},
                       {QStringLiteral("cod_fen"), QVariant(), cod},
                       {QStringLiteral("lines"), QVariant(), int(lines.size())}},
                      error) ||
        !unit.commit(error))
        return std::nullopt;
    return id.toLongLong();
}

namespace {
// A settlement's step from 待确认 by 财务 of its station.
bool settlementStep(Database& db, const Session& session, qint64 settlementId, const QString& to,
                    const QString& reason, QString* error) {
    // Moves a settlement out of the Waiting state, to the state "to". It needs the Accounts right,
    // and when this program has a station, only that station's settlements may be moved.
    if (!session.allowed(Right::Accounts, error))
        return false;
    const QList<QSqlRecord> s = db.rows(
        QStringLiteral("SELECT place, state, confirmed_by FROM settlement WHERE settlement_id = ?"),
        {settlementId});
    if (s.isEmpty())
        return fail(error, QStringLiteral("日结单 %1 不存在。").arg(settlementId));
    const QString own = receiving::ownPlace(db);
    // With no own place configured, settlements of any place may be moved.
    if (!own.isEmpty() && s.first().value(0).toString() != own)
        return fail(error,
                    QStringLiteral("日结单 %1 是%2的，不是本站（%3）的。")
                        .arg(QString::number(settlementId), s.first().value(0).toString(), own));
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    int rows = 0;
    // Guarded by state = Waiting, so of two confirmers only one succeeds, and a settlement already
    // moved cannot be moved again.
    if (!db.exec(
            QStringLiteral(
                "UPDATE settlement SET state = ?, confirmed_by = ?, confirmed_at = ?, reason = ? "
                "WHERE settlement_id = ? AND state = ?"),
            {to, person(session), db.dateValue(QDateTime::currentDateTime()), reason.trimmed(),
             settlementId, settlementState::Waiting},
            error, &rows))
        return false;
    // Rereads the settlement to name who moved it and to what state.
    if (rows == 0) {
        const QList<QSqlRecord> now = db.rows(
            QStringLiteral("SELECT state, confirmed_by FROM settlement WHERE settlement_id = ?"),
            {settlementId});
        return fail(error, QStringLiteral("日结单 %1 已由 %2 %3。")
                               .arg(QString::number(settlementId),
                                    now.isEmpty() ? QString() : now.first().value(1).toString(),
                                    now.isEmpty() ? QString() : now.first().value(0).toString()));
    }
    // Returning undoes what settle did: COD notes go from Settled back to Collected, and the lines
    // lose their settlement. They show again in unsettled() for the clerk to settle anew.
    if (to == settlementState::Returned &&
        (!db.exec(QStringLiteral(
                      "UPDATE note_cod SET state = ? WHERE state = ? AND Otrans_id IN "
                      "(SELECT Otrans_id FROM collection WHERE settlement_id = ? AND kind = ?)"),
                  {codState::Collected, codState::Settled, settlementId, kind::Cod}, error) ||
         !db.exec(
             QStringLiteral("UPDATE collection SET settlement_id = NULL WHERE settlement_id = ?"),
             {settlementId}, error)))
        return false;
    // The old state is always Waiting here, because the guarded update proved it.
    QList<audit::FieldChange> c{{QStringLiteral("state"), settlementState::Waiting, to}};
    if (!reason.trimmed().isEmpty())
        c << audit::FieldChange{QStringLiteral("reason"), QVariant(), reason.trimmed()};
    return audit::write(db, session, QStringLiteral("settlement"), settlementId,
                        audit::action::Change, c, error) &&
           unit.commit(error);
}
} // namespace

// Confirming needs no reason. A confirmed settlement is what makeRemittance requires for every COD
// line of a note.
bool confirmSettlement(Database& db, const Session& session, qint64 settlementId, QString* error) {
    return settlementStep(db, session, settlementId, settlementState::Confirmed, {}, error);
}

// A return must give a reason, which is stored on the settlement and in the trail.
bool returnSettlement(Database& db, const Session& session, qint64 settlementId,
                      const QString& reason, QString* error) {
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("退回日结单要写明原因。"));
    return settlementStep(db, session, settlementId, settlementState::Returned, reason, error);
}

// Reverses one collection line by writing a new line with the negated fen. The original stays as
// it is. Returns the new line's id.
std::optional<qint64> correct(Database& db, const Session& session, qint64 collectionId,
                              const QString& reason, QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return std::nullopt;
    if (reason.trimmed().isEmpty())
        return none<qint64>(error, QStringLiteral("冲正要写明原因。"));
    const QList<QSqlRecord> c =
        db.rows(QStringLiteral("SELECT Otrans_id, kind, fen, method, reference, reverses, place "
                               "FROM collection WHERE collection_id = ?"),
                {collectionId});
    if (c.isEmpty())
        return none<qint64>(error, QStringLiteral("收款 %1 不存在。").arg(collectionId));
    const QSqlRecord& r = c.first();
    // A line with a non-null reverses value is itself a correction, and corrections are not
    // reversed.
    if (!r.value(5).isNull())
        return none<qint64>(
            error, QStringLiteral("收款 %1 本身是一笔冲正，不能再冲正。").arg(collectionId));
    // Each line may be reversed at most once. This count is read before the unit of work opens.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM collection WHERE reverses = ?"),
                  {collectionId})
            .toInt() > 0)
        return none<qint64>(error, QStringLiteral("收款 %1 已经冲正过了。").arg(collectionId));
    Transaction unit(db);
    if (!unit.isActive())
        return none<qint64>(error, db.lastError());
    // The new line copies note, kind, method, reference and place, but its clerk and time are the
    // corrector's. It has no settlement, so it lands in the corrector's unsettled lines. For
    // example, a 5000 fen line gets a -5000 line, and takenOf then drops by 5000, so dueOf owes it
    // again.
    const QVariant id = db.scalar(
        QStringLiteral(
            "INSERT INTO collection (Otrans_id, kind, fen, method, reference, reason, reverses, "
            "clerk, collected_at, place) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "RETURNING collection_id"),
        {r.value(0), r.value(1), -r.value(2).toLongLong(), r.value(3), r.value(4), reason.trimmed(),
         collectionId, person(session), db.dateValue(QDateTime::currentDateTime()), r.value(6)},
        error);
    // A COD note that is still only Collected goes back to Due. Once the note is Settled or later,
    // its state is left alone.
    if (!id.isValid() || id.isNull())
        return none<qint64>(error, db.lastError());
    // taken back: the 代收货款 is due again
    if (r.value(1).toString() == kind::Cod &&
        !db.exec(QStringLiteral("UPDATE note_cod SET state = ? WHERE Otrans_id = ? AND state = ?"),
                 {codState::Due, r.value(0), codState::Collected}, error))
        return std::nullopt;
    if (!audit::write(db, session, QStringLiteral("collection"), id, audit::action::Create,
                      {{QStringLiteral("reverses"), QVariant(), collectionId},
                       {QStringLiteral("fen"), QVariant(), -r.value(2).toLongLong()},
                       {QStringLiteral("reason"), QVariant(), reason.trimmed()}},
                      error) ||
        !unit.commit(error))
        return std::nullopt;
    return id.toLongLong();
}

// ---- remittance and payment ----

std::optional<qint64> makeRemittance(Database& db, const Session& session, const QString& toPlace,
                                     const QString& how, const QString& reference, QString* error) {
    // Builds one remittance to the station that sent the notes, for COD this station collected on
    // that station's behalf.
    if (!session.allowed(Right::Accounts, error))
        return std::nullopt;
    if (!referenceNeeded(how, reference, error))
        return std::nullopt;
    // Qualifying notes are Settled, were sent from toPlace and received here, and have no COD line
    // that is unsettled or sits in a settlement not yet Confirmed. A NULL settlement state from
    // the LEFT JOIN means unsettled. Each note's amount is its net COD collected.
    const QString own = receiving::ownPlace(db);
    // what this station collected for the other, in settlements 财务 took in, not yet remitted
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT c.Otrans_id, (SELECT SUM(k.fen) FROM collection k WHERE k.Otrans_id = "
            "c.Otrans_id AND k.kind = ?) "
            "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id "
            "WHERE c.state = ? AND o.Send_addr = ? AND o.Rece_addr = ? AND NOT EXISTS ("
            "SELECT 1 FROM collection k LEFT JOIN settlement s ON s.settlement_id = "
            "k.settlement_id "
            "WHERE k.Otrans_id = c.Otrans_id AND k.kind = ? AND (s.state IS NULL OR s.state <> ?)) "
            "ORDER BY c.Otrans_id"),
        {kind::Cod, codState::Settled, toPlace, own, kind::Cod, settlementState::Confirmed});
    QList<qint64> notes;
    qint64 total = 0;
    while (q.next()) {
        notes << q.value(0).toLongLong();
        total += q.value(1).toLongLong();
    }
    // Ends the read before the unit of work opens.
    q.finish();
    if (notes.isEmpty())
        return none<qint64>(
            error, QStringLiteral("没有可返给%1的代收货款：只返财务已交款确认、还没有返过的。")
                       .arg(toPlace));
    Transaction unit(db);
    if (!unit.isActive())
        return none<qint64>(error, db.lastError());
    // The remittance starts as "已发出", the state confirmRemittance moves on from.
    const QVariant id = db.scalar(
        QStringLiteral(
            "INSERT INTO remittance (from_place, to_place, fen, notes, method, reference, made_by, "
            "made_at, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING remittance_id"),
        {own, toPlace, total, int(notes.size()), how, reference.trimmed(), person(session),
         db.dateValue(QDateTime::currentDateTime()), QStringLiteral("已发出")},
        error);
    if (!id.isValid() || id.isNull())
        return none<qint64>(error, db.lastError());
    // Guarded by state = Settled, so a note that another remittance took meanwhile is not counted
    // twice.
    QVariantList v{codState::Remitted, id, codState::Settled};
    v += values(notes);
    int rows = 0;
    if (!db.exec(QStringLiteral("UPDATE note_cod SET state = ?, remittance_id = ? WHERE state = ? "
                                "AND Otrans_id IN (%1)")
                     .arg(placeholders(notes.size())),
                 v, error, &rows))
        return std::nullopt;
    // A short count means some notes were remitted by a concurrent call. The whole remittance,
    // including its row, is rolled back.
    if (rows != notes.size()) {
        unit.rollback();
        return none<qint64>(
            error, QStringLiteral("这些代收货款有的刚被另一张返款清单返过了，返款清单没有生成。"));
    }
    if (!audit::write(db, session, QStringLiteral("remittance"), id, audit::action::Create,
                      {{QStringLiteral("to_place"), QVariant(), toPlace},
                       {QStringLiteral("fen"), QVariant(), total},
                       {QStringLiteral("notes"), QVariant(), int(notes.size())}},
                      error) ||
        !unit.commit(error))
        return std::nullopt;
    return id.toLongLong();
}

// Run at the receiving end: records what actually arrived and moves the remittance's notes from
// Remitted to Received.
bool confirmRemittance(Database& db, const Session& session, qint64 remittanceId,
                       const QString& received, const QString& remark, QString* error) {
    if (!session.allowed(Right::Accounts, error))
        return false;
    const QList<QSqlRecord> r = db.rows(
        QStringLiteral(
            "SELECT to_place, fen, state, confirmed_by FROM remittance WHERE remittance_id = ?"),
        {remittanceId});
    if (r.isEmpty())
        return fail(error, QStringLiteral("返款清单 %1 不存在。").arg(remittanceId));
    const QString own = receiving::ownPlace(db);
    // Only the station the remittance was sent to may confirm it, when an own place is configured.
    if (!own.isEmpty() && r.first().value(0).toString() != own)
        return fail(error,
                    QStringLiteral("返款清单 %1 是返给%2的，不是本站（%3）的。")
                        .arg(QString::number(remittanceId), r.first().value(0).toString(), own));
    const std::optional<qint64> got = parseFen(received, QStringLiteral("到账金额"), error);
    if (!got)
        return false;
    // Any received amount is accepted, including 0, but one that differs from the remitted fen
    // needs a remark.
    if (*got != r.first().value(1).toLongLong() && remark.trimmed().isEmpty())
        return fail(error, QStringLiteral("到账 %1 与返款 %2 不同，请写明差异。")
                               .arg(yuan(*got), yuan(r.first().value(1).toLongLong())));
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    int rows = 0;
    // Guarded by the "已发出" state, so a second confirmation finds no row.
    if (!db.exec(QStringLiteral("UPDATE remittance SET state = ?, received_fen = ?, confirmed_by = "
                                "?, confirmed_at = ?, remark = ? "
                                "WHERE remittance_id = ? AND state = ?"),
                 {QStringLiteral("已到账"), *got, person(session),
                  db.dateValue(QDateTime::currentDateTime()), remark.trimmed(), remittanceId,
                  QStringLiteral("已发出")},
                 error, &rows))
        return false;
    // The name in the message comes from the read above.
    if (rows == 0)
        return fail(error, QStringLiteral("返款清单 %1 已由 %2 确认到账。")
                               .arg(QString::number(remittanceId), r.first().value(3).toString()));
    // Only notes of this remittance that are still Remitted change.
    return db.exec(QStringLiteral(
                       "UPDATE note_cod SET state = ? WHERE remittance_id = ? AND state = ?"),
                   {codState::Received, remittanceId, codState::Remitted}, error) &&
           audit::write(
               db, session, QStringLiteral("remittance"), remittanceId, audit::action::Change,
               {{QStringLiteral("state"), QStringLiteral("已发出"), QStringLiteral("已到账")},
                {QStringLiteral("received_fen"), QVariant(), *got}},
               error) &&
           unit.commit(error);
}

// Pays a shipper, at their sending station, all of their COD notes that are Received. A cash
// payment needs a signer, and other methods need a reference.
std::optional<qint64> payShipper(Database& db, const Session& session, const QString& shipper,
                                 const QString& how, const QString& reference,
                                 const QString& signer, QString* error) {
    if (!session.allowed(Right::Accounts, error))
        return std::nullopt;
    if (!referenceNeeded(how, reference, error))
        return std::nullopt;
    if (how == method::Cash && signer.trimmed().isEmpty())
        return none<qint64>(error, QStringLiteral("现金付款要填写签收人。"));
    const QString own = receiving::ownPlace(db);
    // Matches the shipper by the trimmed name, exactly as stored in Send_name.
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT c.Otrans_id, c.fee_fen, (SELECT SUM(k.fen) FROM collection k WHERE k.Otrans_id "
            "= c.Otrans_id "
            "AND k.kind = ?) FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id "
            "WHERE c.state = ? AND o.Send_name = ? AND o.Send_addr = ? ORDER BY c.Otrans_id"),
        {kind::Cod, codState::Received, shipper.trimmed(), own});
    QList<qint64> notes;
    qint64 total = 0, fees = 0;
    // The shipper gets what was collected less each note's fee. For example, 50000 collected with
    // a 500 fee pays 49500; fees holds the sum of the fees kept.
    while (q.next()) {
        notes << q.value(0).toLongLong();
        fees += q.value(1).toLongLong();
        total += q.value(2).toLongLong() - q.value(1).toLongLong();
    }
    q.finish();
    if (notes.isEmpty())
        return none<qint64>(error,
                            QStringLiteral("没有可付给%1的代收货款：只付已到账、还没有付过的。")
                                .arg(shipper.trimmed()));
    Transaction unit(db);
    if (!unit.isActive())
        return none<qint64>(error, db.lastError());
    const QVariant id = db.scalar(
        QStringLiteral(
            "INSERT INTO cod_payment (shipper, place, fen, fee_fen, notes, method, reference, "
            "signer, paid_by, paid_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "RETURNING payment_id"),
        {shipper.trimmed(), own, total, fees, int(notes.size()), how, reference.trimmed(),
         signer.trimmed(), person(session), db.dateValue(QDateTime::currentDateTime())},
        error);
    if (!id.isValid() || id.isNull())
        return none<qint64>(error, db.lastError());
    QVariantList v{codState::Paid, id, codState::Received};
    v += values(notes);
    int rows = 0;
    // Guarded by state = Received, and its row count is compared as in makeRemittance.
    if (!db.exec(QStringLiteral("UPDATE note_cod SET state = ?, payment_id = ? WHERE state = ? AND "
                                "Otrans_id IN (%1)")
                     .arg(placeholders(notes.size())),
                 v, error, &rows))
        return std::nullopt;
    if (rows != notes.size()) {
        unit.rollback();
        return none<qint64>(error,
                            QStringLiteral("这些代收货款有的刚被另一笔付款付过了，付款没有保存。"));
    }
    if (!audit::write(db, session, QStringLiteral("cod_payment"), id, audit::action::Create,
                      {{QStringLiteral("shipper"), QVariant(), shipper.trimmed()},
                       {QStringLiteral("fen"), QVariant(), total}},
                      error) ||
        !unit.commit(error))
        return std::nullopt;
    return id.toLongLong();
}

// ---- books ----

QList<ShipperBook> shipperBooks(Database& db, const QString& place, const QDate& from,
                                const QDate& to) {
    // Keyed by shipper name, so the result is in name order and each shipper's state groups merge
    // into one book.
    QMap<QString, ShipperBook> books;
    // summed by shipper and step in the database (integers, exact): a year of a busy place is
    // tens of thousands of notes, a few dozen rows here
    QSqlQuery q = db.select(
        QStringLiteral("SELECT o.Send_name, c.state, SUM(c.amount_fen), SUM(c.fee_fen), "
                       "SUM((SELECT SUM(k.fen) FROM collection k WHERE k.Otrans_id = c.Otrans_id "
                       "AND k.kind = ?)) "
                       "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id "
                       "WHERE o.Send_addr = ? AND o.Is_date >= ? AND o.Is_date < ? GROUP BY "
                       "o.Send_name, c.state"),
        {kind::Cod, place, db.dayStart(from), db.dayStart(to.addDays(1))});
    // States at or past each step: money counts as remitted once it has been sent, and as received
    // once it has arrived, including after it was paid out.
    const QStringList remitted{codState::Remitted, codState::Received, codState::Paid};
    const QStringList received{codState::Received, codState::Paid};
    while (q.next()) {
        // codFen and collectedFen add over every state. A note with no COD line gives a NULL sum,
        // which reads as 0.
        ShipperBook& b = books[q.value(0).toString()];
        b.shipper = q.value(0).toString();
        const qint64 fee = q.value(3).toLongLong(), got = q.value(4).toLongLong();
        const QString st = q.value(1).toString();
        b.codFen += q.value(2).toLongLong();
        b.collectedFen += got;
        if (remitted.contains(st))
            b.remittedFen += got;
        if (received.contains(st)) {
            b.receivedFen += got;
            b.feeFen += fee;
        }
        if (st == codState::Paid)
            b.paidFen += got - fee;
    }
    return books.values();
}

// For each other station, COD collected by one station for the other that has not yet reached the
// sender: notes that are Collected, Settled or Remitted, with notes sent and received at the same
// place left out.
QList<StationBalance> stationBalances(Database& db, const QString& place) {
    QMap<QString, StationBalance> out;
    // money collected and not yet arrived at the sending station, either way round
    QSqlQuery q = db.select(
        QStringLiteral("SELECT o.Send_addr, o.Rece_addr, c.state, SUM((SELECT SUM(k.fen) FROM "
                       "collection k WHERE k.Otrans_id = "
                       "c.Otrans_id AND k.kind = ?)) FROM note_cod c JOIN O_Trans_order o ON "
                       "o.Otrans_id = c.Otrans_id "
                       "WHERE c.state IN (?, ?, ?) AND (o.Send_addr = ? OR o.Rece_addr = ?) AND "
                       "o.Send_addr <> o.Rece_addr "
                       "GROUP BY o.Send_addr, o.Rece_addr, c.state"),
        {kind::Cod, codState::Collected, codState::Settled, codState::Remitted, place, place});
    while (q.next()) {
        // When this place received the note, this place collected the money and owes it to the
        // sender; otherwise the receiver owes it to this place.
        const bool ours = q.value(1).toString() == place; // collected here
        const QString other = ours ? q.value(0).toString() : q.value(1).toString();
        StationBalance& b = out[other];
        b.place = other;
        const qint64 fen = q.value(3).toLongLong();
        (ours ? b.weOweFen : b.theyOweFen) += fen;
        // Only this place's own remitted money is marked as on its way. Remitted money owed to
        // this place stays in theyOweFen.
        if (ours && q.value(2).toString() == codState::Remitted)
            b.inTransitFen += fen;
    }
    return out.values();
}

// One day's collection lines at a place, summed per clerk and method. Correction rows count on the
// day they were entered, as negative amounts.
QList<CashLine> dayCash(Database& db, const QString& place, const QDate& day) {
    QMap<QPair<QString, QString>, CashLine> lines;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT clerk, method, kind, fen FROM collection WHERE place = ? AND collected_at >= ? "
            "AND collected_at < ?"),
        {place, db.dayStart(day), db.dayStart(day.addDays(1))});
    // The QMap key orders the lines by clerk, then by method.
    while (q.next()) {
        CashLine& l = lines[qMakePair(q.value(0).toString(), q.value(1).toString())];
        l.clerk = q.value(0).toString();
        l.method = q.value(1).toString();
        (q.value(2).toString() == kind::Cod ? l.codFen : l.freightFen) += q.value(3).toLongLong();
    }
    return lines.values();
}

// Net collected per kind for one note, corrections included; kinds with no rows are absent.
QList<QPair<QString, qint64>> collectedByKind(Database& db, qint64 noteId) {
    QList<QPair<QString, qint64>> out;
    QSqlQuery q = db.select(QStringLiteral("SELECT kind, SUM(fen) FROM collection WHERE "
                                           "Otrans_id = ? GROUP BY kind ORDER BY kind"),
                            {noteId});
    while (q.next())
        out << qMakePair(q.value(0).toString(), q.value(1).toLongLong());
    return out;
}

// A settlement's lines summed per payment method.
QList<QPair<QString, qint64>> settledByMethod(Database& db, qint64 settlementId) {
    QList<QPair<QString, qint64>> out;
    QSqlQuery q = db.select(QStringLiteral("SELECT method, SUM(fen) FROM collection WHERE "
                                           "settlement_id = ? GROUP BY method ORDER BY method"),
                            {settlementId});
    while (q.next())
        out << qMakePair(q.value(0).toString(), q.value(1).toLongLong());
    return out;
}

// The same selection as payShipper uses: shippers with Received COD notes sent from the place.
QStringList shippersToPay(Database& db, const QString& place) {
    QStringList out;
    QSqlQuery q = db.select(
        QStringLiteral("SELECT DISTINCT o.Send_name FROM note_cod c JOIN O_Trans_order o ON "
                       "o.Otrans_id = c.Otrans_id WHERE c.state = ? AND o.Send_addr = ? "
                       "ORDER BY o.Send_name"),
        {codState::Received, place});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// An unknown payment reads as 0.
qint64 paidOutFen(Database& db, qint64 paymentId) {
    return db
        .scalar(QStringLiteral("SELECT fen FROM cod_payment WHERE payment_id = ?"), {paymentId})
        .toLongLong();
}

// The notes of one remittance or one payment, chosen by which id column of note_cod is matched.
// The last value is the net COD collected for the note.
QList<CodNoteLine> codNotesOf(Database& db, CodBatch batch, qint64 id) {
    QList<CodNoteLine> out;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT c.Otrans_id, o.Send_name, o.Rece_name, c.amount_fen, c.fee_fen, "
            "(SELECT SUM(k.fen) FROM collection k WHERE k.Otrans_id = c.Otrans_id AND k.kind = ?) "
            "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id "
            "WHERE c.%1 = ? ORDER BY c.Otrans_id")
            .arg(batch == CodBatch::Payment ? QStringLiteral("payment_id")
                                            : QStringLiteral("remittance_id")),
        {kind::Cod, id});
    while (q.next())
        out << CodNoteLine{q.value(0).toLongLong(), q.value(1).toString(),
                           q.value(2).toString(),   q.value(3).toLongLong(),
                           q.value(4).toLongLong(), q.value(5).toLongLong()};
    return out;
}

} // namespace freight::money
