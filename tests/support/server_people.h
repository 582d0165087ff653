#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include <QHash>

#include "core/auth/rights.h"
#include "core/auth/session.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"

namespace freight::test {

class PostgresServer;

// A fresh database on the throwaway server, set up as `freightdesk --init` sets one up: the
// owner, the groups, the grants, the policies and the triggers; two stations (北京朝阳服务站
// in 北京, 上海浦东服务站 in 上海) and the first administrator QUAY. The people added log in
// with their own passwords, as they would at a station.
class ServerPeople {
public:
    explicit ServerPeople(PostgresServer* server);
    ~ServerPeople();

    static inline const QString kPassword = QStringLiteral("Mima-2026");
    static inline const QString kFirstPassword = QStringLiteral("Quay-First1");
    static inline const QString kBeijing = QStringLiteral("北京朝阳服务站");
    static inline const QString kShanghai = QStringLiteral("上海浦东服务站");

    // The server's superuser on this database, for fixtures: bound by no right.
    Database& admin() { return *m_admin; }
    // What a station's system.ini says: the server and the database, no user, no password.
    DatabaseSettings station() const;
    // A program folder whose system.ini reaches the database as a station does.
    AppSettings& settings() { return *m_settings; }
    QString programDir() const { return m_dir.path(); }

    // Adds an account (its login role) through 用户管理's core, past its first login unless
    // mustChange; its id.
    qint64 addPerson(const QString& login, Role role, const QString& station,
                     bool mustChange = false, const QString& password = kPassword);
    // The program logged in as that person (users::signIn as the login window calls it);
    // null with *why when the login is refused.
    std::unique_ptr<Database> logIn(const QString& login, const QString& password = kPassword,
                                    QString* why = nullptr);
    // The session of the person logged in on that connection by logIn (as the program keeps it
    // after the login); the administrator's for any other connection.
    Session session(const Database& db) const { return m_sessions.value(&db); }
    // A connection as that person with plain SQL, not through the program. Closed and
    // removed by closePlain (or at the end).
    QSqlDatabase plain(const QString& login, const QString& password = kPassword);
    void closePlain(const QString& login);
    // The server login of an account.
    QString role(const QString& login) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Database> m_admin;
    DatabaseSettings m_station;
    QHash<const Database*, Session> m_sessions;
    QStringList m_plain;
};

} // namespace freight::test
