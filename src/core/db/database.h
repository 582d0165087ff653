#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <memory>

#include "core/auth/rights.h"
#include "core/db/app_settings.h"
#include "core/db/dialect.h"

class QSqlQueryModel;
class QTimer;

namespace freight {

// The one shared connection of the program. It opens on demand (also after the exit
// command closed it), knows its dialect and whether a transaction is open, and runs
// statements with bound values only: SQL text never carries a value.
//
// Transactions are short units of work (see Transaction); no window keeps one open while
// the user types. A connection found lost inside a unit is not reopened there: the rest of
// the unit and its commit fail, and the next unit opens a new connection.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(DatabaseSettings settings, QObject* parent = nullptr);
    ~Database() override;

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DatabaseSettings& settings() const { return m_settings; }

    // This installation's station changed (服务站维护, or chosen at first start).
    void setStation(const QString& stageName) { m_settings.station = stageName; }
    const Dialect& dialect() const { return *m_dialect; }
    // The file for the embedded engine, otherwise user@host:port/name; used in messages.
    QString location() const;

    // Opens the connection. A new embedded file, or a database without any table, gets the
    // schema and the counter rows; an existing database is never altered.
    bool open();
    bool isOpen() const;
    // Whether the last open found no table and created the schema.
    bool createdSchema() const { return m_createdSchema; }
    void close();
    // Opens when closed; false (with lastError) when that fails.
    bool ensureOpen();
    // Connects anew to the server as another login (a person's own role) with the password
    // typed at the login. Both stay in memory only, for connecting again after a lost
    // connection; nothing is written to system.ini. False (with lastError) when the server
    // refuses; the connection is then closed.
    bool connectAs(const QString& user, const QString& password);
    // The password of the login changed (修改密码): the next connection uses the new one.
    void setLoginPassword(const QString& password);

    QString lastError() const { return m_lastError; }

    // Runs a statement that returns no rows. False on any error, with the reason in *error
    // (and lastError): a sentence in Chinese with the engine's own text after it.
    // *rowsAffected receives the count where the engine reports one. Statements with values
    // are prepared once per connection and kept (on a server only on this side: each goes out
    // as one round trip with its values, see PgDriver).
    bool exec(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr,
              int* rowsAffected = nullptr);
    // A write that must touch exactly `expected` rows for its unit of work to stand: its
    // WHERE holds the rows to what the clerk saw (a status, a time shown), so another clerk's
    // change since makes it touch fewer. On the embedded file, and outside a unit, it is
    // counted at once. On a server inside a unit it goes with the unit's next statement that
    // is waited for, as other writes do, and touching another number of rows fails the unit
    // there: that statement or the COMMIT fails, nothing of the unit stands, and the failure's
    // kind is DbErrorKind::Changed. The caller then reads what it needs to say why.
    // kind: Changed, or NumberTaken for a counter raised from the number read (see bhzt::take).
    bool execGuarded(const QString& sql, const QVariantList& binds, int expected,
                     QString* error = nullptr, DbErrorKind kind = DbErrorKind::Changed);
    // Whether a write now would go with the unit's next statement that is waited for (inside a
    // unit of work on a server), and so execGuarded's count too.
    bool defersWrites() const;
    // Runs a select; the query is active on success. Forward-only unless asked otherwise.
    QSqlQuery select(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr,
                     bool forwardOnly = true);
    // Every row of a short select with values, read through a kept statement (prepared once
    // per connection, as exec does): for reads repeated on every save.
    QList<QSqlRecord> rows(const QString& sql, const QVariantList& binds, QString* error = nullptr);
    // First column of the first row, or an invalid QVariant when there is no row or an error.
    // Also for UPDATE … RETURNING: the statement is run to its end before this returns.
    QVariant scalar(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr);

    // rows() kept for the session: read once, and again only after this connection committed
    // a write to one of the tables named (in lower case), or connected anew, or when asked
    // for fresh. For what this station itself changes (the station it works at), or what is
    // read fresh where the clerk looks for others' changes (a drop-down list's popup).
    QList<QSqlRecord> keptRows(const QString& sql, const QVariantList& binds,
                               const QStringList& tables, QString* error = nullptr,
                               bool fresh = false);
    // Reads this action is about to make, each a text and its values as it will be run: on a
    // server they go out with the next statement sent (after it, in the same round trip; with
    // a COMMIT, after the commit), and each is then answered from what came back, as long as
    // no other statement went out in between. What was not asked for when the program next
    // waits for input is let go. The embedded file reads as before.
    struct Read {
        QString sql;
        QVariantList binds;
    };
    void readAhead(const QList<Read>& reads);
    QStringList tableNames();
    QString engineVersion();

    // Transactions. The connection carries at most one at a time.
    bool inTransaction() const { return m_inTransaction; }
    bool begin();
    // Begins when none is open; *began tells whether this call started it.
    bool beginUnlessOpen(bool* began = nullptr);
    bool commit();
    bool rollback();
    // A unit of work that could not begin refuses every statement until it ends, with the
    // reason it could not begin: its writes must not run one by one outside a transaction.
    void refuseStatements(const QString& reason);
    void allowStatements();
    // A unit of work nested in another (a savepoint) began or ended: inside one, every write
    // is sent at once, since the nested unit may be undone alone and the outer one go on.
    void nestedUnitBegan() { ++m_nested; }
    void nestedUnitEnded() { m_nested = qMax(0, m_nested - 1); }
    bool refusingStatements() const { return m_refusing > 0; }
    // The tables (in lower case) that the last commit wrote through this connection's
    // INSERT, UPDATE and DELETE statements, for whoever follows dataCommitted: a list of
    // another table need not be read again. Empty when the writes are not known (then read).
    const QSet<QString>& committedTables() const { return m_committedTables; }

    // True after the engine reported the connection lost, until the connection is reopened.
    bool connectionLost() const { return m_connectionLost; }
    // The server could not be reached again after the connection was lost: until it can,
    // statements are refused at once (nothing waits on a dead link), and the program asks the
    // server every few seconds in the background, connecting again as soon as it answers.
    bool offline() const { return m_offline; }
    // How often the server is asked during an outage (3 s unless set).
    void setReconnectInterval(int ms);
    // Whether the last failed statement broke a unique key (another clerk stored that key first).
    bool lastErrorWasDuplicateKey() const { return m_lastErrorKind == DbErrorKind::Duplicate; }
    // The kind of the last engine error.
    DbErrorKind lastErrorKind() const { return m_lastErrorKind; }

    // Date values in the stored form (see Dialect).
    QVariant dateValue(const QDateTime& dt) const { return m_dialect->dateValue(dt); }
    QVariant dayStart(const QDate& day) const { return m_dialect->dayStart(day); }

    // The underlying connection, opened on demand; for models that need a QSqlDatabase.
    QSqlDatabase connection();

    // A list model reading this database. On the embedded engine a list that has not read
    // all its rows keeps the engine's log from being emptied; when the log has grown past
    // its limit, or a write failed for want of disk space, or the program has been idle a
    // while, the watched lists are read anew around an emptying of the log (their
    // statements let go first, the rows they show stay), so that the space comes back
    // without a restart.
    void watchList(QSqlQueryModel* model);
    // Lets the watched lists go, empties the log and reads them anew; the embedded engine
    // only, between units of work. Never waits for other programs: what they still read
    // stays in the log for the next time. True when the log was emptied.
    bool releaseLog();
    // The size of the log above which a commit empties it (1 MB unless set; less where the
    // disk has less than three times that free, so that the log never takes the room its
    // pages need in the database file).
    void setLogLimit(qint64 bytes) { m_logLimit = bytes; }
    // How long after the last unit of work the log is emptied (20 s unless set).
    void setLogIdleDelay(int ms);
    // The name of the connection in Qt's registry, for the report libraries.
    QString connectionName() const { return m_connectionName; }

signals:
    void transactionChanged(bool open);
    // Written rows were committed (a unit of work, or a write outside one): lists that show
    // them may be read again.
    void dataCommitted();
    // An outage began (once for it): the server cannot be reached; detail is libpq's words.
    void outageBegan(const QString& detail);
    // The connection is back after an outage: what the windows show may be read again.
    void connectionBack();
    // A statement has waited for the server's answer longer than a window may sit still
    // without a word (on this thread, while the statement still waits): show that it waits.
    void waitingForServer();
    // A save's COMMIT lost its answer: the program connects again and looks the save up,
    // which the window shows while it lasts.
    void checkingSave();

private:
    bool prepareAndRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error);
    // The kept prepared statement for a text, prepared on first use; null on a prepare error.
    QSqlQuery* cachedStatement(const QString& sql, QString* error);
    bool runCached(QSqlQuery*& q, const QString& sql, const QVariantList& binds, QString* error);
    // Ready to run a statement: open (reopening a lost connection between units of work),
    // and not inside a unit whose connection was lost.
    bool ready(QString* error, bool ending = false);
    // Whether every value can be stored as it is (no NUL in a text); false with the reason.
    bool storable(const QVariantList& binds, QString* error);
    void failed(const QSqlError& e, QString* error);
    void setError(const QString& text, QString* error);
    bool runControl(const QString& sql);
    void dropConnectionState();

    DatabaseSettings m_settings;
    std::unique_ptr<Dialect> m_dialect;
    QString m_connectionName;
    QString m_lastError;
    bool m_inTransaction = false;
    int m_refusing = 0;
    int m_nested = 0;
    // The first failure inside a unit of work on a server: the server has given the unit up,
    // so what follows is refused with that reason (not the server's "transaction aborted").
    bool m_unitFailed = false;
    QString m_unitFailure;
    DbErrorKind m_unitFailureKind = DbErrorKind::Other;
    // The server's driver, whose writes inside a unit of work wait for the next statement
    // that is waited for (one round trip for both); null on the embedded file.
    class PgDriver* serverDriver() const;
    bool deferrable(const QString& sql, int* rowsAffected) const;
    bool m_guarded = false; // the unit of work sent a guard (execGuarded) to the server
    QString m_refusal;
    bool m_connectionLost = false;
    QSet<QString> m_writtenTables, m_committedTables;
    // Notes the table a write statement names (INSERT INTO t, UPDATE t, DELETE FROM t).
    void noteWrite(const QString& sql);
    void committed();
    bool m_offline = false;
    bool m_everOpened = false;
    bool m_asking = false; // a background question to the server is on its way
    bool m_reconnecting = false;
    QTimer* m_reconnect = nullptr;
    void beginOutage();
    void askServer();
    void serverAnswered(bool reachable);
    DbErrorKind m_lastErrorKind = DbErrorKind::Other;
    QHash<QString, QSqlQuery*> m_statements;
    struct Kept {
        QList<QSqlRecord> rows;
        QStringList tables;
    };
    QHash<QString, Kept> m_kept;
    QList<QPointer<QSqlQueryModel>> m_lists;
    bool m_releasePending = false;
    bool m_createdSchema = false;
    qint64 m_logLimit = 1024 * 1024;
    QTimer* m_logIdle = nullptr;

    void afterUnit(bool committed);
    // The log's size on disk; 0 when there is none.
    qint64 logSize() const;
    // Writes the log into the database file and empties it, without waiting for anybody.
    bool checkpointLog();
    void logIdle();
    bool rollbackKeepingError();
};

} // namespace freight
