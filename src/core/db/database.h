#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/dialect.h"

namespace freight {

// The one shared connection of the program. It opens on demand (also after the exit
// command closed it), knows its dialect and whether a transaction is open, and runs
// statements with bound values only: SQL text never carries a value.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(DatabaseSettings settings, QObject* parent = nullptr);
    ~Database() override;

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DatabaseSettings& settings() const { return m_settings; }
    const Dialect& dialect() const { return *m_dialect; }
    // The file for the embedded engine, otherwise user@host:port/name; used in messages.
    QString location() const;

    // Opens the connection. A new embedded file, or a database without any table, gets the
    // schema and the counter rows; an existing database is never altered.
    bool open();
    bool isOpen() const;
    void close();
    // Opens when closed; false (with lastError) when that fails.
    bool ensureOpen();

    QString lastError() const { return m_lastError; }

    // Runs a statement that returns no rows. False on any error, with the reason in *error
    // (and lastError). *rowsAffected receives the count where the engine reports one.
    bool exec(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr,
              int* rowsAffected = nullptr);
    // Runs a select; the query is active on success. Forward-only unless asked otherwise.
    QSqlQuery select(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr,
                     bool forwardOnly = true);
    // First column of the first row, or an invalid QVariant when there is no row or an error.
    QVariant scalar(const QString& sql, const QVariantList& binds = {}, QString* error = nullptr);

    QStringList tableNames();
    QString engineVersion();

    // Transactions. The connection carries at most one at a time.
    bool inTransaction() const { return m_inTransaction; }
    bool begin();
    // Begins when none is open; *began tells whether this call started it.
    bool beginUnlessOpen(bool* began = nullptr);
    bool commit();
    bool rollback();

    // Date values in the stored form (see Dialect).
    QVariant dateValue(const QDateTime& dt) const { return m_dialect->dateValue(dt); }
    QVariant dayStart(const QDate& day) const { return m_dialect->dayStart(day); }

    // The underlying connection, opened on demand; for models that need a QSqlDatabase.
    QSqlDatabase connection();
    // The name of the connection in Qt's registry, for the report libraries.
    QString connectionName() const { return m_connectionName; }

signals:
    void transactionChanged(bool open);

private:
    bool prepareAndRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error);
    void setError(const QString& text, QString* error);
    bool runControl(const QString& sql);

    DatabaseSettings m_settings;
    std::unique_ptr<Dialect> m_dialect;
    QString m_connectionName;
    QString m_lastError;
    bool m_inTransaction = false;
};

} // namespace freight
