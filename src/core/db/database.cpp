#include "core/db/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

#include "core/db/schema.h"

namespace freight {

namespace {
QString errorText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown error") : t;
}
} // namespace

Database::Database(DatabaseSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_dialect(Dialect::forDriver(m_settings.driver)),
      m_connectionName(QStringLiteral("freightdesk-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (!m_dialect) {
        m_lastError = QStringLiteral("不支持的数据库驱动 %1").arg(m_settings.driver);
        m_dialect = std::make_unique<SqliteDialect>(); // keeps dialect() usable
        m_settings.driver = QString();
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driver(), m_connectionName);
    m_dialect->configure(db, m_settings);
    if (m_dialect->driver() == QLatin1String("QPSQL"))
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
}

Database::~Database() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::location() const {
    if (m_settings.isEmbedded())
        return QDir::toNativeSeparators(m_settings.path);
    return QStringLiteral("%1@%2:%3/%4").arg(m_settings.user, m_settings.host).arg(m_settings.port).arg(m_settings.name);
}

void Database::setError(const QString& text, QString* error) {
    m_lastError = text;
    if (error)
        *error = text;
}

bool Database::open() {
    if (m_settings.driver.isEmpty())
        return false; // unsupported driver, reason already in lastError
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        return true;
    if (!QSqlDatabase::isDriverAvailable(m_dialect->driver())) {
        setError(QStringLiteral("无法打开数据库 %1：缺少数据库驱动 %2").arg(location(), m_dialect->driver()), nullptr);
        return false;
    }
    if (m_settings.isEmbedded()) {
        const QFileInfo fi(m_settings.path);
        if (!fi.exists() && !QDir().mkpath(fi.absolutePath())) {
            setError(QStringLiteral("无法打开数据库 %1：不能创建文件夹 %2")
                         .arg(location(), QDir::toNativeSeparators(fi.absolutePath())), nullptr);
            return false;
        }
        if (fi.exists() && fi.isDir()) {
            setError(QStringLiteral("无法打开数据库 %1：这是一个文件夹").arg(location()), nullptr);
            return false;
        }
    }
    if (!db.open()) {
        setError(QStringLiteral("无法打开数据库 %1：%2").arg(location(), errorText(db.lastError())), nullptr);
        return false;
    }
    m_inTransaction = false;
    for (const QString& sql : m_dialect->sessionSetup())
        db.exec(sql); // tuning only; a refusal is harmless
    // Reading the table list also proves that the file really is a database.
    QString err;
    QSqlQuery q = select(m_dialect->listTablesSql(), {}, &err);
    if (!q.isActive()) {
        db.close();
        setError(QStringLiteral("无法打开数据库 %1：%2").arg(location(), err), nullptr);
        return false;
    }
    const bool empty = !q.next();
    q.finish();
    if (empty && !schema::create(*this, &err)) {
        db.close();
        setError(QStringLiteral("无法在数据库 %1 中建立数据表：%2").arg(location(), err), nullptr);
        return false;
    }
    m_lastError.clear();
    return true;
}

bool Database::isOpen() const {
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

void Database::close() {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        return;
    if (m_inTransaction) {
        db.exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        emit transactionChanged(false);
    }
    db.close();
}

bool Database::ensureOpen() { return isOpen() || open(); }

QSqlDatabase Database::connection() {
    ensureOpen();
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::prepareAndRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error) {
    // A statement without values runs as it is: a server cannot prepare every statement
    // (PostgreSQL prepares no CREATE), and there is nothing to bind anyway.
    if (binds.isEmpty()) {
        if (!q.exec(sql)) {
            setError(errorText(q.lastError()), error);
            return false;
        }
        return true;
    }
    if (!q.prepare(sql)) {
        setError(errorText(q.lastError()), error);
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        setError(errorText(q.lastError()), error);
        return false;
    }
    return true;
}

bool Database::exec(const QString& sql, const QVariantList& binds, QString* error, int* rowsAffected) {
    if (!ensureOpen()) {
        if (error)
            *error = m_lastError;
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!prepareAndRun(q, sql, binds, error))
        return false;
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

QSqlQuery Database::select(const QString& sql, const QVariantList& binds, QString* error, bool forwardOnly) {
    if (!ensureOpen()) {
        if (error)
            *error = m_lastError;
        return QSqlQuery();
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(forwardOnly);
    if (!prepareAndRun(q, sql, binds, error))
        return QSqlQuery();
    return q;
}

QVariant Database::scalar(const QString& sql, const QVariantList& binds, QString* error) {
    QSqlQuery q = select(sql, binds, error);
    if (q.isActive() && q.next())
        return q.value(0);
    return {};
}

QStringList Database::tableNames() {
    QStringList names;
    QSqlQuery q = select(m_dialect->listTablesSql());
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString Database::engineVersion() {
    const QVariant v = scalar(m_dialect->versionSql());
    return v.isValid() ? m_dialect->engineName() + QLatin1Char(' ') + v.toString() : m_dialect->engineName();
}

bool Database::runControl(const QString& sql) {
    if (!ensureOpen())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(sql)) {
        m_lastError = errorText(q.lastError());
        return false;
    }
    return true;
}

bool Database::begin() {
    if (m_inTransaction) {
        m_lastError = QStringLiteral("a transaction is already open");
        return false;
    }
    if (!runControl(m_dialect->beginSql()))
        return false;
    m_inTransaction = true;
    emit transactionChanged(true);
    return true;
}

bool Database::beginUnlessOpen(bool* began) {
    if (began)
        *began = false;
    if (m_inTransaction)
        return true;
    if (!begin())
        return false;
    if (began)
        *began = true;
    return true;
}

bool Database::commit() {
    if (!m_inTransaction)
        return true;
    if (!runControl(QStringLiteral("COMMIT"))) {
        // A failed commit leaves nothing half written: end the transaction.
        const QString reason = m_lastError;
        runControl(QStringLiteral("ROLLBACK"));
        m_lastError = reason;
        m_inTransaction = false;
        emit transactionChanged(false);
        return false;
    }
    m_inTransaction = false;
    emit transactionChanged(false);
    return true;
}

bool Database::rollback() {
    if (!m_inTransaction)
        return true;
    const bool ok = runControl(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
    emit transactionChanged(false);
    return ok;
}

} // namespace freight
