/*
 * Tests a TCP proxy that sits between libpq and a PostgreSQL server. It checks the proxy's
 * counters (connections, round trips, parses, statement texts), an added delay each way, a cut
 * after a chosen client message, a silent link that holds traffic, and a refusing outage. Before
 * each case, init makes a fresh database on the shared server and starts a new proxy in front of
 * it, and cleanup destroys that proxy, so no counts or armed faults carry over. Conn owns one
 * libpq connection. run issues a fixed sequence of libpq calls for each Calls value, and the data
 * rows give the answers and counts that sequence must produce.
 */
#include <QElapsedTimer>
#include <QtTest>

#include <libpq-fe.h>
#include <memory>

#include "support/link_proxy.h"
#include "support/postgres_server.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::LinkProxy;

// The proxy the far-station tests and the bench put between a program and the server: what
// it counts, the delay it adds, and the faults it makes. Driven through libpq itself, so that
// each case knows exactly which messages went out.
namespace {

// Owns one PGconn for its whole lifetime; the destructor calls PQfinish even when connecting
// failed, because PQconnectdb hands back a connection object in that case too.
struct Conn {
    PGconn* c = nullptr;
    explicit Conn(const QByteArray& info) : c(PQconnectdb(info.constData())) {}
    ~Conn() { PQfinish(c); }
    bool ok() const { return PQstatus(c) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(c)); }
    // The first value of a simple query's answer; empty on failure.
    QByteArray value(const char* sql) {
        PGresult* r = PQexec(c, sql);
        QByteArray v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                           ? QByteArray(PQgetvalue(r, 0, 0))
                           : QByteArray();
        PQclear(r);
        return v;
    }
    // True only for PGRES_COMMAND_OK, so a statement that returns rows counts as a failure here.
    bool command(const char* sql) {
        PGresult* r = PQexec(c, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
};

// The two-argument arg fills %3 and %4 in one pass; connect_timeout=5 bounds how long a refused or
// stalled connect can wait.
QByteArray info(const DatabaseSettings& s, const QString& host, int port) {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=5")
        .arg(host)
        .arg(port)
        .arg(s.name, s.user)
        .toUtf8();
}

enum class Calls { Simple, WithValues, PreparedTwice, SqlLevelPrepare, Pipeline };

// The calls of a case; the values they read back, joined by commas.
QByteArray run(Calls calls, PGconn* c) {
    QByteArrayList got;
    // Keeps the first cell of tuple results only, so PREPARE and DEALLOCATE add nothing: the
    // SqlLevelPrepare case runs three statements yet yields just "42". Every result is cleared.
    auto take = [&](PGresult* r) {
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            got << QByteArray(PQgetvalue(r, 0, 0));
        PQclear(r);
    };
    // Both executions of "twice" bind this value, giving 21 * 2 = 42 twice, which is the "42,42"
    // of its data row.
    const char* v21 = "21";
    switch (calls) {
    case Calls::Simple:
        take(PQexec(c, "SELECT 41 + 1"));
        break;
    case Calls::WithValues: {
        const char* v41 = "41";
        take(PQexecParams(c, "SELECT $1::int + 1", 1, nullptr, &v41, nullptr, nullptr, 0));
        break;
    }
    case Calls::PreparedTwice:
        // Sends the only Parse of this case (parses = 1); each PQexecPrepared afterwards sends
        // only a bind and an execute.
        PQclear(PQprepare(c, "twice", "SELECT $1::int * 2", 1, nullptr));
        take(PQexecPrepared(c, "twice", 1, &v21, nullptr, nullptr, 0));
        take(PQexecPrepared(c, "twice", 1, &v21, nullptr, nullptr, 0));
        break;
    case Calls::SqlLevelPrepare:
        take(PQexec(c, "PREPARE doubled AS SELECT $1::int * 2"));
        take(PQexec(c, "EXECUTE doubled (21)"));
        take(PQexec(c, "DEALLOCATE doubled"));
        break;
    case Calls::Pipeline: {
        // All three queries and the sync go out before any result is read, so the proxy sees one
        // round trip carrying three unnamed parses.
        PQenterPipelineMode(c);
        const char* values[] = {"1", "2", "3"};
        for (const char*& value : values)
            PQsendQueryParams(c, "SELECT $1::int * 10", 1, nullptr, &value, nullptr, nullptr, 0);
        PQpipelineSync(c);
        // Each statement yields its tuples and then a null; reading out of this order would pair
        // the next take with the wrong result.
        for (int i = 0; i < 3; ++i) {
            take(PQgetResult(c));
            PQclear(PQgetResult(c)); // the null after each statement's results
        }
        // The sync's PGRES_PIPELINE_SYNC result must be consumed, since PQexitPipelineMode fails
        // while results are still pending.
        PQclear(PQgetResult(c)); // the sync's
        PQexitPipelineMode(c);
        break;
    }
    }
    return got.join(',');
}

} // namespace

class TestLinkProxy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void countsStatementsAndRoundTrips_data();
    void countsStatementsAndRoundTrips();
    void delayCostsTwicePerRoundTrip();
    void commitWhoseAnswerIsLost_data();
    void commitWhoseAnswerIsLost();
    void silentLinkHoldsUntilResumed();
    void outageRefusesUntilAcceptedAgain();

private:
    // Settings of the current case's fresh database; m_proxy forwards to its host and port.
    DatabaseSettings m_server;
    std::unique_ptr<LinkProxy> m_proxy;
    // throughProxy goes over loopback to the proxy; direct bypasses the proxy, so it can observe
    // server state whatever fault the proxy is making.
    QByteArray throughProxy() const {
        return info(m_server, QStringLiteral("127.0.0.1"), m_proxy->port());
    }
    QByteArray direct() const { return info(m_server, m_server.host, m_server.port); }
};

void TestLinkProxy::init() {
    if (!test::onServer())
        QSKIP("the proxy stands before a server: run with FREIGHT_TEST_DRIVER=QPSQL");
    m_server = test::sharedServer()->freshDatabase();
    // start reports a failure, such as not being able to listen, through error, which becomes the
    // failure message.
    m_proxy = std::make_unique<LinkProxy>(m_server.host, m_server.port);
    QString error;
    QVERIFY2(m_proxy->start(&error), qPrintable(error));
}

void TestLinkProxy::cleanup() {
    m_proxy.reset();
}

// turns counts round trips after the handshake, parses counts Parse messages, and texts lists
// statement texts in order. Example: "prepared once, run twice" gives prepare plus two executes =
// 3 turns, 1 parse, and two texts, one for each execute.
void TestLinkProxy::countsStatementsAndRoundTrips_data() {
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<int>("turns");
    QTest::addColumn<int>("parses");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("simple query") << Calls::Simple << QByteArray("42") << 1 << 0
                                  << QStringList{"SELECT 41 + 1"};
    QTest::newRow("with values, unnamed")
        << Calls::WithValues << QByteArray("42") << 1 << 1 << QStringList{"SELECT $1::int + 1"};
    QTest::newRow("prepared once, run twice")
        << Calls::PreparedTwice << QByteArray("42,42") << 3 << 1
        << QStringList{"SELECT $1::int * 2", "SELECT $1::int * 2"};
    QTest::newRow("PREPARE, EXECUTE, DEALLOCATE")
        << Calls::SqlLevelPrepare << QByteArray("42") << 3 << 0
        << QStringList{"PREPARE doubled AS SELECT $1::int * 2", "EXECUTE doubled (21)",
                       "DEALLOCATE doubled"};
    QTest::newRow("three in a pipeline") << Calls::Pipeline << QByteArray("10,20,30") << 1 << 3
                                         << QStringList(3, QStringLiteral("SELECT $1::int * 10"));
}

void TestLinkProxy::countsStatementsAndRoundTrips() {
    QFETCH(Calls, calls);
    Conn c(throughProxy());
    QVERIFY2(c.ok(), qPrintable(c.error()));
    // Read before resetCounts, so the counts checked afterwards cover only the calls made by run.
    const test::LinkCounts handshake = m_proxy->counts();
    QCOMPARE(handshake.connections, 1);
    QVERIFY(handshake.handshakeTurns >= 2); // the SSL request the socket refused, the start-up
    QCOMPARE(handshake.turns, handshake.handshakeTurns);
    QCOMPARE(handshake.statements, 0);
    QVERIFY(!handshake.opaque);
    m_proxy->resetCounts();

    QFETCH(QByteArray, answers);
    QCOMPARE(run(calls, c.c), answers);
    const test::LinkCounts n = m_proxy->counts();
    QFETCH(int, turns);
    QFETCH(int, parses);
    QFETCH(QStringList, texts);
    QCOMPARE(n.turns, turns);
    QCOMPARE(n.handshakeTurns, 0);
    QCOMPARE(n.parses, parses);
    QCOMPARE(n.statements, texts.size());
    QCOMPARE(n.texts, texts);
    QCOMPARE(n.serverErrors, 0);
    QVERIFY(n.bytesToServer > 0 && n.bytesToClient > 0);
}

void TestLinkProxy::delayCostsTwicePerRoundTrip() {
    Conn c(throughProxy());
    QVERIFY2(c.ok(), qPrintable(c.error()));
    // Set after the connection is up, so the timed loop pays the delay and the first handshake
    // does not.
    m_proxy->setDelayMs(40);
    m_proxy->resetCounts();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(c.value(QByteArray("SELECT " + QByteArray::number(i * 7)).constData()),
                 QByteArray::number(i * 7));
    // Five queries at 40 ms in each direction must take at least 5 × 80 = 400 ms.
    const qint64 elapsed = t.elapsed();
    QCOMPARE(m_proxy->counts().turns, 5);
    // each round trip held 40 ms each way; only the lower bound is certain on a busy machine
    QVERIFY2(elapsed >= 5 * 80, qPrintable(QString::number(elapsed)));
    // and the connection's own handshake pays it too
    t.restart();
    Conn other(throughProxy());
    QVERIFY2(other.ok(), qPrintable(other.error()));
    // The handshake has at least two turns (see countsStatementsAndRoundTrips), hence at least 160
    // ms.
    QVERIFY2(t.elapsed() >= 2 * 80, qPrintable(QString::number(t.elapsed())));
}

void TestLinkProxy::commitWhoseAnswerIsLost_data() {
    QTest::addColumn<bool>("extended");
    QTest::newRow("simple query") << false;
    QTest::newRow("parse, bind, execute, sync") << true;
}

void TestLinkProxy::commitWhoseAnswerIsLost() {
    QFETCH(bool, extended);
    // A direct connection, untouched by the cut, both to create the table and to see what the
    // server really committed.
    Conn admin(direct());
    QVERIFY2(admin.ok(), qPrintable(admin.error()));
    QVERIFY(admin.command("CREATE TABLE kept (v int)"));
    {
        Conn c(throughProxy());
        QVERIFY2(c.ok(), qPrintable(c.error()));
        QVERIFY(c.command("BEGIN"));
        QVERIFY(c.command("INSERT INTO kept VALUES (7)"));
        // a statement before the armed one passes untouched
        m_proxy->cutAfterNextClientMessageContaining("COMMIT");
        QCOMPARE(c.value("SELECT count(*) FROM kept"), QByteArray("1"));
        QCOMPARE(admin.value("SELECT count(*) FROM kept"), QByteArray("0")); // not yet committed
        // With extended set, COMMIT goes out as parse, bind, execute and sync; the armed cut must
        // match whichever message carries the text, and the server still receives it.
        PGresult* r = extended
                          ? PQexecParams(c.c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0)
                          : PQexec(c.c, "COMMIT");
        QVERIFY(PQresultStatus(r) != PGRES_COMMAND_OK); // no answer came
        PQclear(r);
        // The proxy closed the link before any reply arrived, so libpq marks the connection bad.
        QCOMPARE(PQstatus(c.c), CONNECTION_BAD);
        QCOMPARE(m_proxy->cuts(), 1);
    }
    // yet the server committed it
    QCOMPARE(admin.value("SELECT count(*) FROM kept WHERE v = 7"), QByteArray("1"));
    // the cut was for that one message only
    Conn again(throughProxy());
    QVERIFY2(again.ok(), qPrintable(again.error()));
    QVERIFY(again.command("BEGIN"));
    QVERIFY(again.command("INSERT INTO kept VALUES (8)"));
    QVERIFY(again.command("COMMIT"));
    // Still 1: the arm was spent on the first COMMIT, so the second passes through and commits.
    QCOMPARE(m_proxy->cuts(), 1);
    QCOMPARE(admin.value("SELECT string_agg(v::text, ',' ORDER BY v) FROM kept"),
             QByteArray("7,8"));
}

void TestLinkProxy::silentLinkHoldsUntilResumed() {
    Conn c(throughProxy());
    QVERIFY2(c.ok(), qPrintable(c.error()));
    // The proxy stops forwarding but keeps both sockets open.
    m_proxy->goSilent();
    QVERIFY(PQsendQuery(c.c, "SELECT 'after the silence'"));
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms for 400 ms. PQconsumeInput staying true shows that no error or close was
    // seen; PQisBusy staying true shows that no reply came.
    while (t.elapsed() < 400) {
        QVERIFY(PQconsumeInput(c.c));
        QVERIFY(PQisBusy(c.c));
        QTest::qWait(20);
    }
    QCOMPARE(PQstatus(c.c), CONNECTION_OK); // silent, not closed
    QCOMPARE(m_proxy->openConnections(), 1);
    m_proxy->resume();
    // The held query then reaches the server; polled for up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(PQconsumeInput(c.c) && !PQisBusy(c.c), 5000);
    PGresult* r = PQgetResult(c.c);
    QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
    QCOMPARE(QByteArray(PQgetvalue(r, 0, 0)), QByteArray("after the silence"));
    PQclear(r);
    // Reads the null that ends this query's results, leaving the connection ready for another
    // query.
    PQclear(PQgetResult(c.c));
}

void TestLinkProxy::outageRefusesUntilAcceptedAgain() {
    Conn before(throughProxy());
    QVERIFY2(before.ok(), qPrintable(before.error()));
    const quint16 port = m_proxy->port();
    // Closes the open links and stops listening, so the live connection fails and new ones are
    // refused.
    m_proxy->dropAll();
    QVERIFY(before.value("SELECT 1").isEmpty());
    QCOMPARE(PQstatus(before.c), CONNECTION_BAD);
    {
        Conn during(throughProxy());
        QVERIFY(!during.ok());
        QVERIFY2(during.error().contains("refused"), qPrintable(during.error()));
    }
    QVERIFY(m_proxy->acceptAgain());
    // Listening again on the same port keeps throughProxy's connection string valid.
    QCOMPARE(m_proxy->port(), port);
    Conn after(throughProxy());
    QVERIFY2(after.ok(), qPrintable(after.error()));
    QCOMPARE(after.value("SELECT 'back'"), QByteArray("back"));
}

QTEST_GUILESS_MAIN(TestLinkProxy)
#include "tst_link_proxy.moc"
