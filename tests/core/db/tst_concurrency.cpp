/*
 * Checks that clerk driver processes working side by side, a writer killed at random moments, and
 * clerks routed through a PgBouncer transaction pooler all leave the freight tables consistent on
 * SQLite and on PostgreSQL. Each test first calls prepare, which seeds a fresh database and yields
 * the driver arguments that reach it; it then starts the clerk driver and reads a JSON tally from
 * each clerk's standard output. Afterwards it reopens the database, runs brokenRules over every
 * query from rules(), and compares row counts with the summed tallies. prepare must run before any
 * clerk starts, because the clerks connect to the database it makes.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "support/clerk_documents.h"
#include "support/postgres_server.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::PostgresServer;

namespace {

// Everything that must hold in the tables whatever the clerks did side by side, or wherever
// a writer was cut off: each rule selects the rows that break it.
struct Rule {
    // Label for the rule; failure messages put it in front of the offending rows.
    QString what;
    // Query whose first column names each row that breaks the rule; an empty result means the rule
    // holds.
    QString sql;
    // Values for the ? placeholders in sql, in order; empty when the query has none.
    QVariantList binds = {};
};

// Builds the list anew on each call, so brokenRules always runs the full set of queries.
QList<Rule> rules() {
    // Statuses are bound as parameters, never spliced into the SQL text.
    const QString waiting = status::Unprocessed, arrived = status::Arrived,
                  completed = status::Completed;
    QList<Rule> r;
    // Each numbered table with its number column; each pair yields a uniqueness rule and, for all
    // but one table, a counter rule.
    const struct {
        const char *table, *key;
    } keys[] = {{"O_Trans_order", "Otrans_id"},
                {"O_Trans_detail", "ID"},
                {"P_Task_ticket", "ticket_id"},
                {"Move_order", "Move_ID"},
                {"Move_ticket", "Move_ticket_ID"}};
    for (const auto& k : keys) {
        // In the query, %1 is the table and %2 the key. For Move_order this reads SELECT Move_ID
        // FROM Move_order GROUP BY Move_ID HAVING COUNT(*) > 1.
        r << Rule{QStringLiteral("two rows of %1 under one number").arg(k.table),
                  QStringLiteral("SELECT %2 FROM %1 GROUP BY %2 HAVING COUNT(*) > 1")
                      .arg(k.table, k.key)};
        // P_Task_ticket is left out here because its counter is checked below against
        // ADMIN_AUTO_NUM_TABLE. The bhzt rule flags MAX >= table_num: MAX 41 with table_num 42
        // passes, table_num 41 fails. A missing bhzt row counts as 0, so any row fails. An empty
        // table gives a NULL MAX and passes. The ticket rule allows MAX up to the stored number
        // plus one: stored 41 passes with MAX 42 and fails with MAX 43.
        if (QLatin1String(k.table) != QLatin1String("P_Task_ticket"))
            // bhzt holds the next number to give
            r << Rule{
                QStringLiteral("counter of %1 not ahead of its numbers").arg(k.table),
                QStringLiteral(
                    "SELECT m FROM (SELECT MAX(%2) AS m FROM %1) x "
                    "WHERE m >= COALESCE((SELECT table_num FROM bhzt WHERE table_name = ?), 0)")
                    .arg(k.table, k.key),
                {QString::fromLatin1(k.table)}};
    }
    // the stored job ticket number stays one below the last one given
    r << Rule{
        QStringLiteral("job ticket counter not ahead of its numbers"),
        QStringLiteral(
            "SELECT m FROM (SELECT MAX(ticket_id) AS m FROM P_Task_ticket) x WHERE m >= COALESCE("
            "(SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = ? AND Field_name = ?), "
            "0) + 2"),
        {QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id")}};
    r << Rule{QStringLiteral("note without its two lines or whose pieces differ from them"),
              QStringLiteral(
                  "SELECT o.Otrans_id FROM O_Trans_order o LEFT JOIN O_Trans_detail d ON "
                  "d.Otrans_id = o.Otrans_id "
                  "GROUP BY o.Otrans_id, o.Total_amount "
                  "HAVING COUNT(d.ID) <> 2 OR COALESCE(SUM(d.T_amount), 0) <> o.Total_amount")};
    // Catches goods lines whose note is gone, which the LEFT JOIN above cannot see.
    r << Rule{
        QStringLiteral("goods line without its note"),
        QStringLiteral(
            "SELECT d.ID FROM O_Trans_detail d "
            "WHERE NOT EXISTS (SELECT 1 FROM O_Trans_order o WHERE o.Otrans_id = d.Otrans_id)")};
    // Any note no longer Unprocessed must have exactly one ticket; zero or two both flag it.
    r << Rule{
        QStringLiteral("processed note without exactly one job ticket"),
        QStringLiteral(
            "SELECT o.Otrans_id FROM O_Trans_order o WHERE o.status <> ? "
            "AND (SELECT COUNT(*) FROM P_Task_ticket t WHERE t.Otrans_id = o.Otrans_id) <> 1"),
        {waiting}};
    // A NULL o.Otrans_id after the LEFT JOIN means the ticket points at a note that does not
    // exist.
    r << Rule{QStringLiteral("job ticket of no note or of a note still waiting"),
              QStringLiteral("SELECT t.ticket_id FROM P_Task_ticket t LEFT JOIN O_Trans_order o ON "
                             "o.Otrans_id = t.Otrans_id "
                             "WHERE o.Otrans_id IS NULL OR o.status = ?"),
              {waiting}};
    // Two counts must both equal the note's line count: all copies on the ticket, and the copies
    // that match a line by ID, note and T_amount. So a copy with a wrong amount fails even when
    // the numbers agree.
    r << Rule{QStringLiteral("job ticket without a copy of each goods line of its note"),
              QStringLiteral(
                  "SELECT t.ticket_id FROM P_Task_ticket t WHERE "
                  "(SELECT COUNT(*) FROM O_Trans_detail d WHERE d.Otrans_id = t.Otrans_id) <> "
                  "(SELECT COUNT(*) FROM p_ticket_goods g WHERE g.ticket_id = t.ticket_id) OR "
                  "(SELECT COUNT(*) FROM O_Trans_detail d WHERE d.Otrans_id = t.Otrans_id) <> "
                  "(SELECT COUNT(*) FROM p_ticket_goods g JOIN O_Trans_detail d ON d.ID = g.P_ID "
                  "AND d.Otrans_id = g.Otrans_id AND d.T_amount = g.T_amount "
                  "WHERE g.ticket_id = t.ticket_id AND g.Otrans_id = t.Otrans_id)")};
    // A job ticket may sit on at most one bill line.
    r << Rule{
        QStringLiteral("ticket on two bills"),
        QStringLiteral("SELECT ticket_id FROM Move_ticket GROUP BY ticket_id HAVING COUNT(*) > 1")};
    // COALESCE to -1 makes a NULL Total_amount break the rule, even on a bill with no lines, where
    // the count is 0.
    r << Rule{
        QStringLiteral("bill whose Total_amount is not its line count"),
        QStringLiteral("SELECT m.Move_ID FROM Move_order m WHERE COALESCE(m.Total_amount, -1) <> "
                       "(SELECT COUNT(*) FROM Move_ticket l WHERE l.Move_ID = m.Move_ID)")};
    // Dangling bill lines: the bill or the job ticket they name is missing.
    r << Rule{QStringLiteral("bill line without its bill or its ticket"),
              QStringLiteral(
                  "SELECT l.Move_ticket_ID FROM Move_ticket l "
                  "WHERE NOT EXISTS (SELECT 1 FROM Move_order m WHERE m.Move_ID = l.Move_ID) "
                  "OR NOT EXISTS (SELECT 1 FROM P_Task_ticket t WHERE t.ticket_id = l.ticket_id)")};
    // A ticket is Unprocessed exactly when no bill line holds it; both binds are that same status.
    r << Rule{QStringLiteral("job ticket waiting while on a bill, or loaded while on none"),
              QStringLiteral("SELECT t.ticket_id FROM P_Task_ticket t WHERE "
                             "(t.status = ? AND EXISTS (SELECT 1 FROM Move_ticket l WHERE "
                             "l.ticket_id = t.ticket_id)) OR "
                             "(t.status <> ? AND NOT EXISTS (SELECT 1 FROM Move_ticket l WHERE "
                             "l.ticket_id = t.ticket_id))"),
              {waiting, waiting}};
    // Compares truth values: a bill is Completed exactly when its ticket is Arrived, and exactly
    // when that ticket's note is Arrived.
    r << Rule{
        QStringLiteral("ticket or note arrived unless its bill is completed"),
        QStringLiteral(
            "SELECT t.ticket_id FROM Move_ticket l JOIN Move_order m ON m.Move_ID = l.Move_ID "
            "JOIN P_Task_ticket t ON t.ticket_id = l.ticket_id JOIN O_Trans_order o ON o.Otrans_id "
            "= t.Otrans_id "
            "WHERE (m.status = ?) <> (t.status = ?) OR (m.status = ?) <> (o.status = ?)"),
        {completed, arrived, completed, arrived}};
    return r;
}

// The rules broken, each with the first few rows that break it.
QStringList brokenRules(Database& db) {
    // Collects one line per broken rule; the test passes only when the list stays empty.
    QStringList broken;
    for (const Rule& rule : rules()) {
        QString err;
        // A query that cannot run is reported with the driver's error, so a bad rule cannot pass
        // by returning nothing.
        QSqlQuery q = db.select(rule.sql, rule.binds, &err);
        if (!q.isActive()) {
            broken << rule.what + QStringLiteral(": ") + err;
            continue;
        }
        QStringList rows;
        // Stops reading after five ids to keep the failure message short.
        while (rows.size() < 5 && q.next())
            rows << q.value(0).toString();
        if (!rows.isEmpty())
            broken << rule.what + QStringLiteral(": ") + rows.join(QStringLiteral(", "));
    }
    if (db.settings().isEmbedded()) {
        const QString integrity = db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
        if (integrity != QLatin1String("ok"))
            broken << QStringLiteral("integrity check: ") + integrity;
    }
    return broken;
}

// Appends where verbatim after WHERE; an empty where counts every row, e.g. rowCount(db,
// "Move_order", "status = ?", {status::Completed}).
int rowCount(Database& db, const QString& table, const QString& where = {},
             const QVariantList& binds = {}) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return db.scalar(sql, binds).toInt();
}

// Clerks finish in a few seconds; twenty is far beyond that even on a busy machine.
constexpr int kWaitMs = 20000;

// A clerk process; one still running when a check fails is stopped, not left behind.
std::shared_ptr<QProcess> startClerk(const QStringList& args) {
    // The custom deleter kills a clerk that is still running and waits for it, so an early return
    // from a failed check leaves no process behind.
    std::shared_ptr<QProcess> p(new QProcess, [](QProcess* q) {
        if (q->state() != QProcess::NotRunning) {
            q->kill();
            q->waitForFinished(kWaitMs);
        }
        delete q;
    });
    // start returns at once; callers learn the outcome through waitForStarted or waitForFinished.
    p->start(QStringLiteral(FREIGHT_CLERK_DRIVER), args);
    return p;
}

// A port on this machine that nobody listens on now; 0 when none was had.
int freePort() {
    // Binding port 0 on loopback lets the kernel pick an unused port, which getsockname then reads
    // back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace

// Clerks side by side on one database, and a writer cut off at random moments: the
// numbers, documents and counters stay whole on both engines.
class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    void clerksSideBySide_data();
    void clerksSideBySide();
    void writerKilledAndRestarted_data();
    void writerKilledAndRestarted();
    void clerksThroughAPooler();

private:
    // A database with the schema and master data, made before any clerk starts, and the
    // driver arguments that reach it; false when the engine is not there.
    bool prepare(const QString& engine, QStringList* args, DatabaseSettings* settings);
    void engineRows();

    // Made on the first PostgreSQL row and reused by later rows and tests; each row asks it for a
    // fresh database.
    std::unique_ptr<PostgresServer> m_server;
    // Holds the SQLite files and removes them along with the test object.
    QTemporaryDir m_dir;
    // Gives each SQLite row its own file: clerks1.db, clerks2.db, and so on.
    int m_files = 0;
};

// The SQLite row appears only off the server run; the PostgreSQL row always appears and is skipped
// later when no server is available.
void TestConcurrency::engineRows() {
    QTest::addColumn<QString>("engine");
    // with FREIGHT_TEST_DRIVER=QPSQL the suite is about the server
    if (!freight::test::onServer())
        QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

bool TestConcurrency::prepare(const QString& engine, QStringList* args,
                              DatabaseSettings* settings) {
    DatabaseSettings s;
    if (engine == QLatin1String("QPSQL")) {
        if (!m_server)
            m_server = std::make_unique<PostgresServer>();
        // Returns false before touching args or settings, so callers can QSKIP with the server's
        // reason.
        if (!m_server->ok())
            return false;
        s = m_server->freshDatabase();
    } else {
        // The pre-increment means the first file is clerks1.db.
        s.path = m_dir.filePath(QStringLiteral("clerks%1.db").arg(++m_files));
    }
    *args = freight::test::documents::driverArguments(s);
    // A database that cannot be opened or seeded stops the whole run through qFatal instead of
    // failing one row.
    Database db(s);
    if (!db.open())
        qFatal("cannot make the database: %s", qPrintable(db.lastError()));
    QString err;
    if (!demo::seed(db, &err))
        qFatal("cannot fill the database: %s", qPrintable(err));
    *settings = s;
    return true;
}

void TestConcurrency::clerksSideBySide_data() {
    engineRows();
}

void TestConcurrency::clerksSideBySide() {
    QFETCH(QString, engine);
    QStringList args;
    DatabaseSettings settings;
    if (!prepare(engine, &args, &settings))
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_server->reason()));

    // Three clerks load any waiting ticket of a place, so they reach for the same tickets and
    // bills; the short typing pause lets their drafts go stale under each other.
    QList<std::shared_ptr<QProcess>> clerks;
    // Three clerks save 200 notes each and share bills; each gets a random seed from the global
    // generator.
    for (int k = 1; k <= 3; ++k)
        clerks << startClerk(
            args +
            QStringList{QStringLiteral("--clerk"), QString::number(k), QStringLiteral("--notes"),
                        QStringLiteral("200"), QStringLiteral("--bills"), QStringLiteral("shared"),
                        QStringLiteral("--think-ms"), QStringLiteral("2"), QStringLiteral("--seed"),
                        QString::number(QRandomGenerator::global()->bounded(1000000))});
    // One clock serves every wait, so all clerks together get kWaitMs. qMax keeps each timeout at
    // least 1 ms once that budget is spent.
    QElapsedTimer clock;
    clock.start();
    QJsonObject sum;
    for (const auto& p : clerks) {
        if (!p->waitForFinished(int(qMax<qint64>(1, kWaitMs - clock.elapsed()))))
            QFAIL("a clerk did not finish in time");
        const QByteArray out = p->readAllStandardOutput(), err = p->readAllStandardError();
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 (out + err).constData());
        // The tally is a JSON object on stdout. Every key but "clerk" is summed as an integer
        // across clerks.
        const QJsonObject tally = QJsonDocument::fromJson(out).object();
        QVERIFY2(!tally.isEmpty(), out.constData());
        for (auto it = tally.begin(); it != tally.end(); ++it)
            if (it.key() != QLatin1String("clerk"))
                sum[it.key()] = sum[it.key()].toInt() + it.value().toInt();
    }
    qInfo().noquote() << engine << QJsonDocument(sum).toJson(QJsonDocument::Compact);
    QCOMPARE(sum[QStringLiteral("failures")].toInt(), 0);
    // 3 clerks × 200 notes = 600.
    QCOMPARE(sum[QStringLiteral("notes_saved")].toInt(), 600);

    Database db(settings);
    QVERIFY2(db.open(), qPrintable(db.lastError()));
    const QStringList broken = brokenRules(db);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    // what each clerk was told was saved is there, and nothing else
    QCOMPARE(rowCount(db, QStringLiteral("O_Trans_order")),
             sum[QStringLiteral("notes_saved")].toInt());
    // Each processed note made one job ticket, so the table's rows must match the processed sum.
    QCOMPARE(rowCount(db, QStringLiteral("P_Task_ticket")),
             sum[QStringLiteral("processed")].toInt());
    QCOMPARE(rowCount(db, QStringLiteral("Move_order")),
             sum[QStringLiteral("bills_saved")].toInt());
    // Bills counted as departed are those whose status is anything but NotDeparted.
    QCOMPARE(rowCount(db, QStringLiteral("Move_order"), QStringLiteral("status <> ?"),
                      {status::NotDeparted}),
             sum[QStringLiteral("departed")].toInt());
    QCOMPARE(rowCount(db, QStringLiteral("Move_order"), QStringLiteral("status = ?"),
                      {status::Completed}),
             sum[QStringLiteral("completed")].toInt());
}

void TestConcurrency::writerKilledAndRestarted_data() {
    engineRows();
}

void TestConcurrency::writerKilledAndRestarted() {
    QFETCH(QString, engine);
    QStringList args;
    DatabaseSettings settings;
    if (!prepare(engine, &args, &settings))
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_server->reason()));

    // The seed is logged so the kill moments of a failing run can be traced to it.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "kill moments from seed" << seed;
    QRandomGenerator rng(seed);
    // The loop runs rounds + 1 times: 11 on SQLite, 5 on PostgreSQL, and the final round is never
    // killed.
    const int rounds = engine == QLatin1String("QSQLITE") ? 10 : 4;
    // The last round runs to its end: after the cuts the program goes on numbering.
    for (int round = 0; round <= rounds; ++round) {
        const bool last = round == rounds;
        // Killed rounds ask for 100000 notes, so the clerk is still writing when cut off. Each
        // round's seed is its own number, which makes the workload the same in every run.
        const std::shared_ptr<QProcess> p =
            startClerk(args + QStringList{QStringLiteral("--notes"),
                                          last ? QStringLiteral("20") : QStringLiteral("100000"),
                                          QStringLiteral("--bill-every"), QStringLiteral("3"),
                                          QStringLiteral("--seed"), QString::number(round)});
        QVERIFY(p->waitForStarted(kWaitMs));
        if (!last) {
            // within a moment it is always inside some unit of work or right between two
            if (p->waitForFinished(80 + int(rng.bounded(400))))
                QFAIL(p->readAllStandardError().constData());
            p->kill(); // SIGKILL: no destructor, no rollback from our side
        }
        QVERIFY2(p->waitForFinished(kWaitMs), "the writer did not end");
        // The final round must exit normally with code 0; a killed round must report CrashExit.
        if (last)
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     (p->readAllStandardOutput() + p->readAllStandardError()).constData());
        else
            QVERIFY2(p->exitStatus() == QProcess::CrashExit, p->readAllStandardError().constData());

        Database db(settings);
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        // The rules are checked after every round, so the message names the round whose cut did
        // damage.
        const QStringList broken = brokenRules(db);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("after round %1:\n").arg(round) +
                                              broken.join(QLatin1Char('\n'))));
        // The final round saves 20 notes, so more than 20 shows that earlier rounds committed work
        // before their cut.
        if (last) {
            qInfo() << rowCount(db, QStringLiteral("O_Trans_order")) << "notes,"
                    << rowCount(db, QStringLiteral("Move_order")) << "bills after" << rounds
                    << "cuts";
            // the cuts fell on a writer that was writing
            QVERIFY(rowCount(db, QStringLiteral("O_Trans_order")) > 20);
            QVERIFY(rowCount(db, QStringLiteral("Move_order"), QStringLiteral("status = ?"),
                             {status::Completed}) > 0);
        }
    }
}

// Clerks through PgBouncer in transaction pooling mode, with fewer server connections than
// clerks: each transaction may run on a server connection another clerk used a moment before,
// so nothing may depend on what a connection keeps between transactions.
void TestConcurrency::clerksThroughAPooler() {
    if (!freight::test::onServer())
        QSKIP("a connection pooler stands in front of a server: the server run "
              "(FREIGHT_TEST_DRIVER=QPSQL)");
    // Searches only /usr/sbin and /usr/bin for the executable.
    const QString bouncer = QStandardPaths::findExecutable(
        QStringLiteral("pgbouncer"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (bouncer.isEmpty())
        QSKIP("pgbouncer is not installed (scripts/setup.sh installs it)");
    QStringList direct;
    DatabaseSettings settings;
    if (!prepare(QStringLiteral("QPSQL"), &direct, &settings))
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_server->reason()));

    // its own folder and port; it lets the tests' own role in as the throwaway server does
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int port = freePort();
    // freePort returns 0 when it could not get a port.
    QVERIFY(port > 0);
    // Files are readable by group and others, so a pooler running as postgres under root can still
    // read them.
    const auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                         QFile::ReadOther);
    };
    // The server's user with an empty password, which goes with auth_type trust below.
    write(QStringLiteral("userlist.txt"), QStringLiteral("\"%1\" \"\"\n").arg(settings.user));
    // Each .arg fills the lowest markers left: (name, host) fills %1 and %2, then port, user,
    // listen port and userlist path fill %3 to %6. default_pool_size 2 with four clerks forces
    // server connections to be shared. The empty unix_socket_dir means it listens on loopback TCP
    // only.
    write(
        QStringLiteral("pgbouncer.ini"),
        QStringLiteral("[databases]\n%1 = host=%2 port=%3 dbname=%1 user=%4\n"
                       "[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = %5\nunix_socket_dir =\n"
                       "auth_type = trust\nauth_file = %6\npool_mode = transaction\n"
                       "default_pool_size = 2\nmax_client_conn = 50\n")
            .arg(settings.name, settings.host)
            .arg(settings.port)
            .arg(settings.user)
            .arg(port)
            .arg(dir.filePath(QStringLiteral("userlist.txt"))));
    // The directory must be traversable by other users so that a pooler run as postgres can reach
    // its files.
    QFile(dir.path())
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                        QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QStringList bouncerArgs{dir.filePath(QStringLiteral("pgbouncer.ini"))};
    if (geteuid() == 0) // it will not run as root
        bouncerArgs.prepend(QStringLiteral("--user=postgres"));
    QProcess pooler;
    // Log and errors share one channel, and readAll shows both if the probe fails.
    pooler.setProcessChannelMode(QProcess::MergedChannels);
    pooler.start(bouncer, bouncerArgs);
    QVERIFY2(pooler.waitForStarted(kWaitMs), qPrintable(pooler.errorString()));
    // Stops the pooler on every way out of the test, including a failed check. It tries terminate
    // first and kills after kWaitMs.
    const auto stop = qScopeGuard([&] {
        pooler.terminate();
        if (!pooler.waitForFinished(kWaitMs))
            pooler.kill();
    });
    // Same database and user as the direct settings, but the pooler's host and port.
    DatabaseSettings pooled = settings;
    pooled.host = QStringLiteral("127.0.0.1");
    pooled.port = port;
    {
        Database probe(pooled);
        // The pooler accepts connections only some time after it starts, so opening is retried.
        // Retries stop early if the pooler has exited, and its output then becomes the message.
        QTRY_VERIFY2_WITH_TIMEOUT(probe.open() || pooler.state() == QProcess::NotRunning,
                                  qPrintable(probe.lastError()), kWaitMs);
        QVERIFY2(probe.isOpen(), pooler.readAll().constData());
    }

    // Clerks connect through the pooler; the final checks use the direct settings.
    const QStringList args = freight::test::documents::driverArguments(pooled);
    QList<std::shared_ptr<QProcess>> clerks;
    // Four clerks × 60 notes = 240, twice the two server connections in the pool.
    for (int k = 1; k <= 4; ++k)
        clerks << startClerk(
            args +
            QStringList{QStringLiteral("--clerk"), QString::number(k), QStringLiteral("--notes"),
                        QStringLiteral("60"), QStringLiteral("--bills"), QStringLiteral("shared"),
                        QStringLiteral("--think-ms"), QStringLiteral("2"), QStringLiteral("--seed"),
                        QString::number(QRandomGenerator::global()->bounded(1000000))});
    QElapsedTimer clock;
    clock.start();
    int failures = 0, notes = 0;
    for (const auto& p : clerks) {
        // Here the shared budget is 3 × kWaitMs, as work goes through fewer server connections.
        if (!p->waitForFinished(int(qMax<qint64>(1, 3 * kWaitMs - clock.elapsed()))))
            QFAIL("a clerk did not finish in time");
        const QByteArray out = p->readAllStandardOutput(), err = p->readAllStandardError();
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 (out + err).constData());
        const QJsonObject tally = QJsonDocument::fromJson(out).object();
        QVERIFY2(!tally.isEmpty(), (out + err).constData());
        failures += tally[QStringLiteral("failures")].toInt();
        notes += tally[QStringLiteral("notes_saved")].toInt();
        // stderr is shown only for clerks that counted failures.
        if (tally[QStringLiteral("failures")].toInt() > 0)
            qWarning().noquote() << err;
    }
    QCOMPARE(failures, 0);
    QCOMPARE(notes, 240);
    // Reopened directly, not through the pooler, so the checks read the server itself.
    Database db(settings);
    QVERIFY2(db.open(), qPrintable(db.lastError()));
    const QStringList broken = brokenRules(db);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    QCOMPARE(rowCount(db, QStringLiteral("O_Trans_order")), 240);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
