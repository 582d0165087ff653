// Times the books of the money collected with the goods on a big database against the same on
// an empty one and one of 1,000 notes, on SQLite and on PostgreSQL: 代收货款台账 of the sending
// place's shippers over a month and over a year, a receiving station's money of a day by clerk
// and method, the balances between stations, a clerk's collections not yet settled, and the
// 代收货款 window opened (built and first shown).
//
//   freight_bench_money [--notes N] [--dir DIR] [--big FILE] [--runs K] [--engines sqlite,postgres]
//                       [--lock FILE] [--hold SECONDS]
//
// The notes are the bench generator's; the money is added to them by a few INSERT … SELECT: a
// 代收货款 on every fifth note, collected (by one of three clerks of the receiving place, in
// cash, by transfer, 微信 or 支付宝) the day after the note was made, closed per clerk and day,
// remitted per receiving place and week and paid out per shipper and week. The generator's
// history covers three years: notes older than 65 days have gone all the way (已付), those of
// the last 20 days are not yet collected (未收), and those between are spread over the six
// steps, as on a network that closes its days, so the open money is a few weeks' worth.
//
// DIR keeps the SQLite databases between runs (generated when they hold none); --big copies
// an SQLite file already generated (of the same generator) into DIR instead of generating one.
// PostgreSQL runs on a throwaway cluster of its own, generated each run. With --lock the
// measurements wait for, and hold, that lock file (the builds' lock on a shared machine): the
// generation runs beside builds, the timings do not. --hold keeps the server that long after
// the runs, for a look at its plans.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench_common.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/money/collections.h"
#include "generator.h"
#include "size_bench.h"
#include "support/postgres_server.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/money/cod_window.h"

using namespace freight;

namespace {

QTextStream out(stdout);
using namespace bench;

const QString kSending = QStringLiteral("北京"); // the generator's notes all leave from here
const QString kReceiving = QStringLiteral("上海");
const QString kClerk = QStringLiteral("上海录单员1");

// The money rows over the notes there are (none when some are there already), in one unit.
bool addMoney(Database& db, QString* error) {
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM note_cod")).toLongLong() > 0)
        return true;
    const bool lite = db.settings().isEmbedded();
    // the few things the engines spell differently: a day later, a day's and a week's key
    const auto nextDay = [lite](const QString& x) {
        return lite ? QStringLiteral("datetime(%1, '+1 day')").arg(x)
                    : QStringLiteral("(%1 + INTERVAL '1 day')").arg(x);
    };
    const auto dayKey = [lite](const QString& x) {
        return lite ? QStringLiteral("substr(%1, 1, 10)").arg(x)
                    : QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(x);
    };
    const auto weekKey = [lite](const QString& x) {
        return lite ? QStringLiteral("strftime('%Y-%W', %1)").arg(x)
                    : QStringLiteral("to_char(%1, 'IYYY-IW')").arg(x);
    };
    using namespace money;
    const QDateTime now = QDateTime::currentDateTime();
    const QVariant recent = db.dateValue(now.addDays(-20)), old = db.dateValue(now.addDays(-65));
    const QString amount = QStringLiteral("(5000 + (o.Otrans_id % 997) * 137)");
    const struct {
        QString sql;
        QVariantList binds;
    } steps[] = {
        // a 代收货款 on every fifth note, its step by the note's age
        {QStringLiteral(
             "INSERT INTO note_cod (Otrans_id, amount_fen, fee_fen, state) SELECT o.Otrans_id, %1, "
             "CASE WHEN %1 / 100 < 200 THEN 200 ELSE %1 / 100 END, "
             "CASE WHEN o.Is_date >= ? THEN ? WHEN o.Is_date < ? THEN ? ELSE CASE (o.Otrans_id / "
             "5) % 6 "
             "WHEN 0 THEN ? WHEN 1 THEN ? WHEN 2 THEN ? WHEN 3 THEN ? WHEN 4 THEN ? ELSE ? END END "
             "FROM O_Trans_order o WHERE o.Otrans_id % 5 = 0")
             .arg(amount),
         {recent, codState::Due, old, codState::Paid, codState::Due, codState::Collected,
          codState::Settled, codState::Remitted, codState::Received, codState::Paid}},
        // each collected one taken in full the day after, at the receiving place
        {QStringLiteral(
             "INSERT INTO collection (Otrans_id, kind, fen, method, reference, clerk, "
             "collected_at, place) "
             "SELECT c.Otrans_id, ?, c.amount_fen, CASE c.Otrans_id % 25 WHEN 0 THEN ? WHEN 5 THEN "
             "? WHEN 10 THEN ? "
             "ELSE ? END, CASE WHEN c.Otrans_id % 25 IN (0, 5, 10) THEN 'T' || CAST(c.Otrans_id AS "
             "TEXT) ELSE '' END, "
             "o.Rece_addr || '录单员' || CAST((c.Otrans_id / 35) % 3 + 1 AS TEXT), %1, o.Rece_addr "
             "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id WHERE c.state <> ?")
             .arg(nextDay(QStringLiteral("o.Is_date"))),
         {kind::Cod, QStringLiteral("转账"), QStringLiteral("微信"), QStringLiteral("支付宝"),
          method::Cash, codState::Due}},
        // the day settlements per clerk and day: waiting for 财务 where the note is 已日结,
        // confirmed where it went further (the key kept in reason until the rows point at them)
        {QStringLiteral("INSERT INTO settlement (clerk, place, made_at, freight_fen, cod_fen, "
                        "lines, state, reason) "
                        "SELECT k.clerk, k.place, MAX(k.collected_at), 0, SUM(k.fen), COUNT(*), ?, "
                        "k.clerk || '|' || %1 || '|w' FROM collection k JOIN note_cod c ON "
                        "c.Otrans_id = k.Otrans_id "
                        "WHERE c.state = ? GROUP BY k.clerk, k.place, %1")
             .arg(dayKey(QStringLiteral("k.collected_at"))),
         {settlementState::Waiting, codState::Settled}},
        {QStringLiteral("INSERT INTO settlement (clerk, place, made_at, freight_fen, cod_fen, "
                        "lines, state, confirmed_by, "
                        "confirmed_at, reason) SELECT k.clerk, k.place, MAX(k.collected_at), 0, "
                        "SUM(k.fen), COUNT(*), ?, "
                        "k.place || '财务', MAX(k.collected_at), k.clerk || '|' || %1 || '|c' "
                        "FROM collection k JOIN note_cod c ON c.Otrans_id = k.Otrans_id "
                        "WHERE c.state IN (?, ?, ?, ?) GROUP BY k.clerk, k.place, %1")
             .arg(dayKey(QStringLiteral("k.collected_at"))),
         {settlementState::Confirmed, codState::Settled, codState::Remitted, codState::Received,
          codState::Paid}},
        {QStringLiteral("CREATE INDEX bench_settlement_key ON settlement (reason)"), {}},
        {QStringLiteral(
             "UPDATE collection SET settlement_id = (SELECT s.settlement_id FROM settlement s "
             "WHERE s.reason = "
             "collection.clerk || '|' || %1 || CASE WHEN (SELECT c.state FROM note_cod c WHERE "
             "c.Otrans_id = "
             "collection.Otrans_id) = ? THEN '|w' ELSE '|c' END) "
             "WHERE Otrans_id IN (SELECT Otrans_id FROM note_cod WHERE state IN (?, ?, ?, ?))")
             .arg(dayKey(QStringLiteral("collection.collected_at"))),
         {codState::Settled, codState::Settled, codState::Remitted, codState::Received,
          codState::Paid}},
        {QStringLiteral("DROP INDEX bench_settlement_key"), {}},
        {QStringLiteral("UPDATE settlement SET reason = NULL"), {}},
        // the remittances per receiving place and week: on their way, or arrived
        {QStringLiteral(
             "INSERT INTO remittance (from_place, to_place, fen, notes, method, reference, "
             "made_by, made_at, state) "
             "SELECT o.Rece_addr, o.Send_addr, SUM(c.amount_fen), COUNT(*), ?, "
             "'HK-' || o.Rece_addr || '-' || %1 || '-S', o.Rece_addr || '财务', %2, ? "
             "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id WHERE c.state = ? "
             "GROUP BY o.Rece_addr, o.Send_addr, %1")
             .arg(weekKey(QStringLiteral("o.Is_date")), nextDay(QStringLiteral("MAX(o.Is_date)"))),
         {QStringLiteral("转账"), QStringLiteral("已发出"), codState::Remitted}},
        {QStringLiteral("INSERT INTO remittance (from_place, to_place, fen, notes, method, "
                        "reference, made_by, made_at, state, "
                        "received_fen, confirmed_by, confirmed_at) "
                        "SELECT o.Rece_addr, o.Send_addr, SUM(c.amount_fen), COUNT(*), ?, "
                        "'HK-' || o.Rece_addr || '-' || %1 || '-D', o.Rece_addr || '财务', %2, ?, "
                        "SUM(c.amount_fen), "
                        "o.Send_addr || '财务', %2 FROM note_cod c JOIN O_Trans_order o ON "
                        "o.Otrans_id = c.Otrans_id "
                        "WHERE c.state IN (?, ?) GROUP BY o.Rece_addr, o.Send_addr, %1")
             .arg(weekKey(QStringLiteral("o.Is_date")), nextDay(QStringLiteral("MAX(o.Is_date)"))),
         {QStringLiteral("转账"), QStringLiteral("已到账"), codState::Received, codState::Paid}},
        {QStringLiteral("CREATE INDEX bench_remittance_key ON remittance (reference)"), {}},
        {QStringLiteral("UPDATE note_cod SET remittance_id = (SELECT r.remittance_id FROM "
                        "remittance r JOIN O_Trans_order o "
                        "ON r.reference = 'HK-' || o.Rece_addr || '-' || %1 || CASE WHEN "
                        "note_cod.state = ? THEN '-S' ELSE '-D' END "
                        "WHERE o.Otrans_id = note_cod.Otrans_id) WHERE state IN (?, ?, ?)")
             .arg(weekKey(QStringLiteral("o.Is_date"))),
         {codState::Remitted, codState::Remitted, codState::Received, codState::Paid}},
        {QStringLiteral("DROP INDEX bench_remittance_key"), {}},
        // the payments per shipper and week
        {QStringLiteral(
             "INSERT INTO cod_payment (shipper, place, fen, fee_fen, notes, method, reference, "
             "signer, paid_by, paid_at) "
             "SELECT o.Send_name, o.Send_addr, SUM(c.amount_fen - c.fee_fen), SUM(c.fee_fen), "
             "COUNT(*), ?, "
             "'FK-' || o.Send_name || '-' || %1, '', o.Send_addr || '财务', %2 "
             "FROM note_cod c JOIN O_Trans_order o ON o.Otrans_id = c.Otrans_id WHERE c.state = ? "
             "GROUP BY o.Send_name, o.Send_addr, %1")
             .arg(weekKey(QStringLiteral("o.Is_date")),
                  nextDay(nextDay(QStringLiteral("MAX(o.Is_date)")))),
         {QStringLiteral("转账"), codState::Paid}},
        {QStringLiteral("CREATE INDEX bench_payment_key ON cod_payment (reference)"), {}},
        {QStringLiteral("UPDATE note_cod SET payment_id = (SELECT p.payment_id FROM cod_payment p "
                        "JOIN O_Trans_order o "
                        "ON p.reference = 'FK-' || o.Send_name || '-' || %1 WHERE o.Otrans_id = "
                        "note_cod.Otrans_id) "
                        "WHERE state = ?")
             .arg(weekKey(QStringLiteral("o.Is_date"))),
         {codState::Paid}},
        {QStringLiteral("DROP INDEX bench_payment_key"), {}},
    };
    if (!db.begin()) {
        *error = db.lastError();
        return false;
    }
    for (const auto& s : steps) {
        QElapsedTimer t;
        t.start();
        if (!db.exec(s.sql, s.binds, error)) {
            *error += QStringLiteral("\n") + s.sql;
            db.rollback();
            return false;
        }
        if (t.elapsed() > 1000)
            out << "  " << s.sql.left(60) << "… " << t.elapsed() / 1000 << " s" << Qt::endl;
    }
    if (!db.commit()) {
        *error = db.lastError();
        return false;
    }
    if (!lite)
        db.exec(QStringLiteral("ANALYZE")); // as the server's autovacuum would have
    return true;
}

bool prepare(Database& db, int notes, bool fill) {
    if (!db.open()) {
        out << db.lastError() << Qt::endl;
        return false;
    }
    QString err;
    // a file generated before the money's tables gets them, as the program's start does
    QStringList created;
    if (!schema::createMissing(db, &created, &err)) {
        out << err << Qt::endl;
        return false;
    }
    if (demo::isDatabaseEmpty(db)) {
        if (!demo::seed(db, &err)) {
            out << err << Qt::endl;
            return false;
        }
        if (fill) {
            QElapsedTimer t;
            t.start();
            bench::Generated g;
            if (!bench::generate(db, notes, &g, &err,
                                 [](int done) { out << "  " << done << " notes" << Qt::endl; })) {
                out << "generation failed: " << err << Qt::endl;
                return false;
            }
            out << "generated " << g.notes << " notes in " << t.elapsed() / 1000 << " s"
                << Qt::endl;
            if (!db.settings().isEmbedded())
                db.exec(QStringLiteral("VACUUM ANALYZE"));
        }
    }
    QElapsedTimer t;
    t.start();
    if (!addMoney(db, &err)) {
        out << "the money rows failed: " << err << Qt::endl;
        return false;
    }
    if (t.elapsed() > 1000)
        out << "money rows added in " << t.elapsed() / 1000 << " s" << Qt::endl;
    return true;
}

struct Target {
    Target(QString name, Database* db) : name(std::move(name)), db(db) {}
    QString name;
    Database* db = nullptr;
    std::shared_ptr<QTemporaryDir> folder; // the settings of the windows opened
    std::shared_ptr<AppSettings> settings;
    qint64 cods = 0, collections = 0, settlements = 0, remittances = 0, payments = 0;
    QList<double> month, year, cash, balancesHere, balancesThere, unsettled, window;
    int found[7] = {0, 0, 0, 0, 0, 0, 0};
};

const QDate today = QDate::currentDate();
// a day that has collections at the receiving place: the notes of 30 days ago, collected a day
// later
const QDate cashDay = today.addDays(-29);

void survey(Target& t) {
    Database& db = *t.db;
    const auto count = [&](const char* table) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
            .toLongLong();
    };
    t.cods = count("note_cod");
    t.collections = count("collection");
    t.settlements = count("settlement");
    t.remittances = count("remittance");
    t.payments = count("cod_payment");
    // the program works at the sending place's station, whose 财务 keeps the shippers' books
    db.exec(QStringLiteral("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END"),
            {kSending, status::Yes, status::No});
    t.folder = std::make_shared<QTemporaryDir>();
    t.settings = std::make_shared<AppSettings>(t.folder->path());
}

void round(Target& t) {
    Database& db = *t.db;
    t.month << timed([&] {
        t.found[0] = int(money::shipperBooks(db, kSending, today.addMonths(-1), today).size());
    });
    t.year << timed([&] {
        t.found[1] = int(money::shipperBooks(db, kSending, today.addYears(-1), today).size());
    });
    t.cash << timed([&] { t.found[2] = int(money::dayCash(db, kReceiving, cashDay).size()); });
    t.balancesHere << timed(
        [&] { t.found[3] = int(money::stationBalances(db, kReceiving).size()); });
    t.balancesThere << timed(
        [&] { t.found[4] = int(money::stationBalances(db, kSending).size()); });
    t.unsettled << timed([&] { t.found[5] = int(money::unsettled(db, kClerk).size()); });
    t.window << timed([&] {
        UiSession session; // nobody logged in: the administrator
        CodWindow w(db, session, *t.settings);
        w.show();
        QApplication::processEvents();
    });
}

QString lockPath;

void run(const QString& engine, QList<Target>& targets, int runs) {
    const LockHeld quiet(lockPath);
    for (Target& t : targets)
        survey(t);
    for (Target& t : targets)
        round(t); // warm, as on a working day
    const long before = residentMb();
    for (int i = 0; i < runs; ++i)
        for (Target& t : targets)
            round(t);
    const long after = residentMb();
    out << "\n## " << engine << ", median of " << runs << " runs\n\n";
    for (const Target& t : targets)
        out << "- " << t.name << ": " << t.cods << " 代收货款, " << t.collections
            << " collections, " << t.settlements << " settlements, " << t.remittances
            << " remittances, " << t.payments << " payments\n";
    out << "\n| book | " << targets[0].name << " ms | " << targets[1].name << " ms | "
        << targets[2].name << " ms | " << targets[2].name << " ÷ " << targets[0].name << " | "
        << targets[2].name << " ÷ " << targets[1].name << " | rows (" << targets[1].name << " / "
        << targets[2].name << ") |\n|---|---|---|---|---|---|---|\n";
    const auto row = [&](const QString& what, QList<double> Target::*m, int slot) {
        const double e = median(targets[0].*m), s = median(targets[1].*m),
                     b = median(targets[2].*m);
        out << "| " << what << " | " << ms(e) << " | " << ms(s) << " | " << ms(b) << " | "
            << QString::number(b / e, 'f', 2) << " | " << QString::number(b / s, 'f', 2) << " | "
            << (slot < 0 ? QString()
                         : QStringLiteral("%1 / %2")
                               .arg(targets[1].found[slot])
                               .arg(targets[2].found[slot]))
            << " |\n";
    };
    row(QStringLiteral("代收货款台账 of %1's shippers, a month").arg(kSending), &Target::month, 0);
    row(QStringLiteral("代收货款台账 of %1's shippers, a year").arg(kSending), &Target::year, 1);
    row(QStringLiteral("当日收款 at %1, %2").arg(kReceiving, cashDay.toString(Qt::ISODate)),
        &Target::cash, 2);
    row(QStringLiteral("站间往来 of %1").arg(kReceiving), &Target::balancesHere, 3);
    row(QStringLiteral("站间往来 of %1").arg(kSending), &Target::balancesThere, 4);
    row(QStringLiteral("未结账 of %1").arg(kClerk), &Target::unsettled, 5);
    row(QStringLiteral("代收货款 window opened at %1").arg(kSending), &Target::window, -1);
    out << "\nRSS " << before << " MB → " << after << " MB over the runs\n" << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    addSizeOptions(p, QStringLiteral("/tmp/freight-bench-money"));
    p.addOption({QStringLiteral("hold"),
                 QStringLiteral("Seconds the PostgreSQL server is kept after the runs."),
                 QStringLiteral("S")});
    p.process(app);
    lockPath = p.value(QStringLiteral("lock"));
    PromptSeam::install(std::make_shared<SayPrompts>());
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    return onEachEngine(
        p, prepare,
        [runs](const QString& engine, const Sizes& sizes) {
            QList<Target> targets;
            for (const auto& [name, db] : sizes)
                targets << Target(name, db);
            run(engine, targets, runs);
        },
        [&p](Database& large) {
            if (!p.isSet(QStringLiteral("hold")))
                return;
            // the server kept for a look at the plans (psql -h HOST -p PORT -U USER NAME)
            const DatabaseSettings s = large.settings();
            out << "holding the server: psql -h " << s.host << " -p " << s.port << " -U " << s.user
                << " " << s.name << Qt::endl;
            QThread::sleep(p.value(QStringLiteral("hold")).toULong());
        });
}
