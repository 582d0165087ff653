#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlIndex>
#include <QSqlResult>
#include <QString>
#include <QVariantList>
#include <functional>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace freight {

// The program's own PostgreSQL driver, on libpq. Every statement is one round trip: with
// values as one unnamed statement (PQexecParams) whose values travel as parameters, without
// values as a simple query (PQexec). Nothing is prepared by name and no session state is
// relied on, so a transaction-pooling connection pooler in front of the server works.
//
// Values go as text of an unknown type (bytes as bytea), so the server gives each the type
// its place in the statement asks for, as it did for the statements Qt's driver prepared.
// Results read under QSql::LowPrecisionDouble as the program sets it: numeric as double,
// int8 as qlonglong, date, timestamp and time as Qt's own, bytea as QByteArray.
class PgDriver : public QSqlDriver {
    Q_OBJECT
public:
    explicit PgDriver(QObject* parent = nullptr);
    ~PgDriver() override;

    bool hasFeature(DriverFeature f) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& connOpts) override;
    void close() override;
    QSqlResult* createResult() const override;
    QVariant handle() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QSqlRecord record(const QString& tableName) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

    PGconn* connection() const { return m_conn; }
    // The value libpq used for a connection option ("keepalives", "tcp_user_timeout" …) on the
    // open connection; empty when closed or unset.
    QString connectionOption(const char* keyword) const;
    // An error of a statement: the server's message, its SQLSTATE, and a connection error
    // when the link is gone.
    QSqlError makeError(const QString& driverText, const PGresult* r) const;

    // A write whose answer nobody waits for inside a unit of work ("?" placeholders): kept
    // here and sent with the next statement that is waited for, in one pipeline, so that a
    // unit's writes cost the round trip of the read or the COMMIT after them and no more. The
    // first of them to fail is that statement's failure; the rest of the batch is not run.
    void queue(const QString& sql, const QVariantList& values);
    bool hasQueued() const { return !m_queue.empty(); }
    // The queued writes are let go unsent (a ROLLBACK, a closed connection).
    void dropQueue() { m_queue.clear(); }
    // Runs a statement after the queued ones, all in one round trip; the statement's result,
    // or the result of the first that failed. plain: a text without values, sent as it is.
    PGresult* run(const QByteArray& sql, const QVariantList& values, bool plain) const;

    // Reads an action is about to make, sent after the next statement that goes to the
    // server, in the same round trip. A read run later with the same text and values is
    // answered from what came back, without going out again, as long as nothing else went to
    // the server in between (anything else may have changed what it reads). What is not
    // asked for is let go at the next statement sent, at a close, or by dropReadAhead().
    void readAhead(const QString& sql, const QVariantList& values);
    void dropReadAhead();
    bool hasReadAhead() const { return !m_ahead.empty() || !m_answered.empty(); }
    // Reads answered from what was read ahead, since the connection opened: for the tests.
    int answeredAhead() const { return m_answeredCount; }

    // Called (on the calling thread, once a statement) when the server has kept a statement's
    // answer waiting longer than the program lets a window sit still without a word: the
    // window shows that it waits.
    void setSlowAnswerHandler(std::function<void()> handler) { m_slow = std::move(handler); }
    static constexpr int kSlowAnswerMs = 300;

private:
    bool control(const char* sql, const QString& what);
    PGresult* runQueued(const QByteArray& sql, const QVariantList& values, bool withAhead) const;
    // The answer read ahead for this statement, taken; null when there is none.
    PGresult* takeAnswered(const QByteArray& sql, const QVariantList& values) const;
    void clearAnswered() const;
    // Waits until an answer can be read without blocking; false when the link failed (the
    // next PQgetResult says why).
    bool awaitAnswer() const;
    // The answers of one statement sent: the first failure, else the last.
    PGresult* answerOfOne() const;
    std::function<void()> m_slow;
    PGconn* m_conn = nullptr;
    mutable std::vector<std::pair<QByteArray, QVariantList>> m_queue;
    // reads to send with the next statement, and those sent with their answers
    mutable std::vector<std::pair<QByteArray, QVariantList>> m_ahead;
    struct Answered {
        QByteArray sql;
        QVariantList values;
        PGresult* result;
    };
    mutable std::vector<Answered> m_answered;
    mutable int m_answeredCount = 0;
    mutable QHash<QString, QSqlIndex> m_keys; // tables' primary keys, asked once
};

// "?" placeholders as "$1", "$2" …, outside quoted texts, quoted names and comments.
QString numberedPlaceholders(const QString& sql, int* count = nullptr);

// A connection to a PostgreSQL server through PgDriver, registered under this name.
QSqlDatabase addServerDatabase(const QString& connectionName);

} // namespace freight
