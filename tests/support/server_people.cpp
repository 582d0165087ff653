/*
 * Sets up a database on the throwaway server the way the program's init step does, then acts as
 * its people. The constructor opens a superuser Database, inserts two stations and runs
 * server::setUp; any failure aborts the test. It then derives station settings without a user or
 * password, plus a program folder whose settings reach the same database. addPerson adds accounts
 * through the users core, and logIn signs in and records each connection's session. plain opens
 * raw Qt SQL connections under the account's server role.
 */
#include "support/server_people.h"

#include <QSqlError>
#include <QtTest>

#include "core/auth/users.h"
#include "core/db/pg_driver.h"
#include "core/db/server_rights.h"
#include "core/db/status.h"
#include "support/postgres_server.h"

namespace freight::test {

ServerPeople::ServerPeople(PostgresServer* server) {
    DatabaseSettings s = server->freshDatabase();
    m_admin = std::make_unique<Database>(s);
    if (!m_admin->open())
        qFatal("server people: %s", qPrintable(m_admin->lastError()));
    // 北京 is the current station (is_now Yes); 上海 is not.
    const QVariantList stations[] = {
        {1, kBeijing, QStringLiteral("北京"), QStringLiteral("010-65001234"), status::Yes},
        {2, kShanghai, QStringLiteral("上海"), QStringLiteral("021-58001234"), status::No},
    };
    for (const QVariantList& v : stations)
        if (!m_admin->exec(QStringLiteral("INSERT INTO stage (Stage_id, stage_name, Area_id, Tel, "
                                          "is_now) VALUES (?, ?, ?, ?, ?)"),
                           v))
            qFatal("server people: %s", qPrintable(m_admin->lastError()));
    QString error;
    server::SetupReport report;
    if (!server::setUp(*m_admin, kFirstPassword, &report, &error))
        qFatal("server people: %s", qPrintable(error));
    m_station = s;
    m_station.user.clear();
    m_station.password.clear();
    m_settings = std::make_unique<AppSettings>(m_dir.path());
    m_settings->setValue(QStringLiteral("Database/Driver"), QStringLiteral("QPSQL"));
    m_settings->setValue(QStringLiteral("Database/Host"), s.host);
    m_settings->setValue(QStringLiteral("Database/Port"), QString::number(s.port));
    m_settings->setValue(QStringLiteral("Database/Name"), s.name);
    m_settings->setValue(QStringLiteral("Database/User"), QString());
}

ServerPeople::~ServerPeople() {
    // Each remaining plain connection is closed and its name removed.
    for (const QString& name : std::as_const(m_plain)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

DatabaseSettings ServerPeople::station() const {
    return m_station;
}

QString ServerPeople::role(const QString& login) const {
    return server::loginRole(m_station, login);
}

qint64 ServerPeople::addPerson(const QString& login, Role role, const QString& station,
                               bool mustChange, const QString& password) {
    UserAccount u;
    u.login = login;
    u.displayName = login;
    u.station = station;
    u.role = role;
    QString error;
    // The account is added under an empty Session, through the superuser connection.
    const std::optional<qint64> id = users::add(*m_admin, Session(), u, password, &error);
    if (!id)
        qFatal("server people: %s", qPrintable(error));
    // Unless mustChange is set, must_change is cleared directly, so the first login does not
    // require a password change.
    if (!mustChange &&
        !m_admin->exec(QStringLiteral("UPDATE app_user SET must_change = 0 WHERE user_id = ?"),
                       {*id}))
        qFatal("server people: %s", qPrintable(m_admin->lastError()));
    return *id;
}

std::unique_ptr<Database> ServerPeople::logIn(const QString& login, const QString& password,
                                              QString* why) {
    auto db = std::make_unique<Database>(m_station);
    const users::SignIn s = users::signIn(db.get(), *m_settings, login, password);
    if (!s.ok) {
        if (why)
            *why = s.refusal.isEmpty() ? QStringLiteral("用户名或密码错误") : s.refusal;
        return nullptr;
    }
    // The session is keyed by the Database's address, which stays valid only while the caller
    // keeps the returned object.
    m_sessions.insert(db.get(), Session(s.actor));
    return db;
}

QSqlDatabase ServerPeople::plain(const QString& login, const QString& password) {
    // There is one connection name per database and login, so each person keeps one plain
    // connection.
    const QString name = QStringLiteral("plain-%1-%2").arg(m_station.name, login);
    if (!m_plain.contains(name))
        m_plain << name;
    // An already open connection is returned as it is; new settings and a new password apply only
    // after closePlain.
    QSqlDatabase c = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                  : addServerDatabase(name);
    c.setHostName(m_station.host);
    c.setPort(m_station.port);
    c.setDatabaseName(m_station.name);
    // The server user is the account's role, not its login.
    c.setUserName(role(login));
    c.setPassword(password);
    if (!c.isOpen() && !c.open())
        qWarning("plain connection as %s: %s", qPrintable(login), qPrintable(c.lastError().text()));
    return c;
}

void ServerPeople::closePlain(const QString& login) {
    const QString name = QStringLiteral("plain-%1-%2").arg(m_station.name, login);
    // The temporary handle is destroyed at the end of the statement, before removeDatabase drops
    // the name.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    m_plain.removeAll(name);
}

} // namespace freight::test
