// Times the receiving station's two look-ups on a big database against the same on an empty
// one and one of 1,000 notes, on SQLite and on PostgreSQL: 到货确认's list of the bills on
// their way to the station (its first page, as the window reads it) and 提货/送货's search for
// a consignee's notes by the last digits of the phone and by name, each found and not found.
//
//   freight_bench_receiving [--notes N] [--dir DIR] [--big FILE] [--runs K] [--engines
//   sqlite,postgres]
//                           [--lock FILE]
//
// DIR keeps the SQLite databases between runs (generated when they hold none); --big copies
// an SQLite file already generated (of the same generator) into DIR instead of generating one.
// PostgreSQL runs on a throwaway cluster of its own, generated each run. With --lock the
// measurements wait for, and hold, that lock file (the builds' lock on a shared machine): the
// generation runs beside builds, the timings do not.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench_common.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/paged_list.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/workflow/receiving.h"
#include "generator.h"
#include "size_bench.h"
#include "support/postgres_server.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/workflow/receiving_lists.h"

using namespace freight;

namespace {

QTextStream out(stdout);
using namespace bench;

bool prepare(Database& db, int notes, bool fill) {
    if (!db.open()) {
        out << db.lastError() << Qt::endl;
        return false;
    }
    QString err;
    // a file generated before the receiving station's tables gets them, as the program's start does
    QStringList created;
    if (!schema::createMissing(db, &created, &err)) {
        out << err << Qt::endl;
        return false;
    }
    if (!demo::isDatabaseEmpty(db))
        return true;
    if (!demo::seed(db, &err)) {
        out << err << Qt::endl;
        return false;
    }
    if (!fill)
        return true;
    QElapsedTimer t;
    t.start();
    bench::Generated g;
    if (!bench::generate(db, notes, &g, &err,
                         [](int done) { out << "  " << done << " notes" << Qt::endl; })) {
        out << "generation failed: " << err << Qt::endl;
        return false;
    }
    out << "generated " << g.notes << " notes in " << t.elapsed() / 1000 << " s" << Qt::endl;
    if (!db.settings().isEmbedded())
        db.exec(QStringLiteral("VACUUM ANALYZE")); // as the server's autovacuum would have
    return true;
}

// What one database is asked: the place with the most bills on their way to it (the
// busiest receiving station), a phone's last digits and a name of a note arrived there.
struct Target {
    Target(QString name, Database* db) : name(std::move(name)), db(db) {}
    QString name;
    Database* db = nullptr;
    QString place = QStringLiteral("上海");
    QString digits = QStringLiteral("1234"), consignee = QStringLiteral("周敏");
    qint64 bills = 0, arrived = 0;
    std::shared_ptr<QTemporaryDir> folder; // the settings of the windows opened
    std::shared_ptr<AppSettings> settings;
    QList<double> list, notice, phone, phoneMiss, byName, nameMiss;
    int found[4] = {0, 0, 0, 0};
};

void survey(Target& t) {
    Database& db = *t.db;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT Rece_addr, COUNT(*) FROM Move_order WHERE status = ? GROUP BY Rece_addr "
            "ORDER BY COUNT(*) DESC, Rece_addr"),
        {status::Departed});
    if (q.next()) {
        t.place = q.value(0).toString();
        t.bills = q.value(1).toLongLong();
    }
    // the program works at that place's station, as its clerk's would
    db.exec(QStringLiteral("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END"),
            {t.place, status::Yes, status::No});
    t.folder = std::make_shared<QTemporaryDir>();
    t.settings = std::make_shared<AppSettings>(t.folder->path());
    t.arrived =
        db.scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM O_Trans_order WHERE Rece_addr = ? AND status = ?"),
                  {t.place, status::Arrived})
            .toLongLong();
    const QList<QSqlRecord> note =
        db.rows(QStringLiteral("SELECT Rece_tel, Rece_name FROM O_Trans_order WHERE Rece_addr = ? "
                               "AND status = ? AND Rece_tel <> '' "
                               "ORDER BY Is_date, Otrans_id LIMIT 1"),
                {t.place, status::Arrived});
    // the oldest arrived note's: the search reads newest first, so it is found last
    if (!note.isEmpty()) {
        t.digits = note.first().value(0).toString().right(4);
        t.consignee = note.first().value(1).toString();
    }
}

// One round: the arrival list's first page through the list model, then the four searches.
void round(Target& t) {
    Database& db = *t.db;
    t.list << timed([&] {
        PagedListModel m;
        const road::ListQuery q = receiving::arrivalList(db, t.place);
        m.open(db, q.rows, q.binds, q.order);
        for (int r = 0; r < m.rowCount(); ++r)
            m.record(r);
    });
    // 到货通知 as it opens: its first page and the totals of the whole list
    UiSession session; // nobody logged in: the administrator
    t.notice << timed([&] { NoticeWindow w(db, session, *t.settings); });
    const struct {
        QList<double>* into;
        QString text;
        int slot;
    } searches[] = {{&t.phone, t.digits, 0},
                    {&t.phoneMiss, QStringLiteral("97531"), 1},
                    {&t.byName, t.consignee, 2},
                    {&t.nameMiss, QStringLiteral("欧阳无此人"), 3}};
    for (const auto& s : searches)
        *s.into << timed(
            [&] { t.found[s.slot] = int(receiving::findForHandover(db, t.place, s.text).size()); });
}

QString lockPath;

void run(const QString& engine, QList<Target>& targets, int runs) {
    const LockHeld quiet(lockPath);
    for (Target& t : targets)
        survey(t);
    for (Target& t : targets)
        round(t); // warm: the pages the searches read are in the cache, as on a working day
    const long before = residentMb();
    for (int i = 0; i < runs; ++i)
        for (Target& t : targets)
            round(t);
    const long after = residentMb();
    out << "\n## " << engine << ", median of " << runs << " runs\n\n";
    for (const Target& t : targets)
        out << "- " << t.name << ": place " << t.place << ", " << t.bills << " bills on the road, "
            << t.arrived << " notes arrived; phone digits " << t.digits << ", consignee "
            << t.consignee << "\n";
    out << "\n| look-up | " << targets[0].name << " ms | " << targets[1].name << " ms | "
        << targets[2].name << " ms | " << targets[2].name << " ÷ " << targets[0].name << " | "
        << targets[2].name << " ÷ " << targets[1].name << " | found (" << targets[2].name
        << ") |\n|---|---|---|---|---|---|---|\n";
    const auto row = [&](const QString& what, QList<double> Target::*m, int slot) {
        const double e = median(targets[0].*m), s = median(targets[1].*m),
                     b = median(targets[2].*m);
        out << "| " << what << " | " << ms(e) << " | " << ms(s) << " | " << ms(b) << " | "
            << QString::number(b / e, 'f', 2) << " | " << QString::number(b / s, 'f', 2) << " | "
            << (slot < 0 ? QString() : QString::number(targets[2].found[slot])) << " |\n";
    };
    row(QStringLiteral("到货确认: first page of the bills on their way"), &Target::list, -1);
    row(QStringLiteral("到货通知: window opened (its first page)"), &Target::notice, -1);
    row(QStringLiteral("提货/送货: phone's last 4 digits, found"), &Target::phone, 0);
    row(QStringLiteral("提货/送货: phone digits, none found"), &Target::phoneMiss, 1);
    row(QStringLiteral("提货/送货: consignee's name, found"), &Target::byName, 2);
    row(QStringLiteral("提货/送货: name, none found"), &Target::nameMiss, 3);
    out << "\nRSS " << before << " MB → " << after << " MB over the runs\n" << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    addSizeOptions(p, QStringLiteral("/tmp/freight-bench-receiving"));
    p.process(app);
    lockPath = p.value(QStringLiteral("lock"));
    PromptSeam::install(std::make_shared<SayPrompts>());
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    return onEachEngine(p, prepare, [runs](const QString& engine, const Sizes& sizes) {
        QList<Target> targets;
        for (const auto& [name, db] : sizes)
            targets << Target(name, db);
        run(engine, targets, runs);
    });
}
