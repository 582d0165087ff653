#include "core/auth/users.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/auth/login_account.h"
#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/schema.h"
#include "core/db/server_rights.h"
#include "core/db/transaction.h"
#include "core/workflow/consignment.h"

namespace freight::users {

namespace {
const QString kColumns =
    QStringLiteral("user_id, login_name, display_name, station, role, active, must_change");

UserAccount fromRow(const QSqlQuery& q) {
    UserAccount u;
    u.id = q.value(0).toLongLong();
    u.login = q.value(1).toString();
    u.displayName = q.value(2).toString();
    u.station = q.value(3).toString();
    u.role = roleFromName(q.value(4).toString()).value_or(Role::ReadOnly);
    u.active = q.value(5).toInt() != 0;
    u.mustChange = q.value(6).toInt() != 0;
    return u;
}

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

QVariant now(Database& db) {
    return db.dateValue(QDateTime::currentDateTime());
}

// Another account with this name, compared as the login compares it.
bool nameTaken(Database& db, const QString& login, qint64 except) {
    QSqlQuery q = db.select(
        QStringLiteral("SELECT user_id FROM app_user WHERE UPPER(login_name) = ? AND user_id <> ?"),
        {login.toUpper(), except});
    return q.next();
}

// At least one active administrator stays, or nobody could manage the accounts any more.
bool lastAdministratorLeaves(Database& db, const UserAccount& changed) {
    if (changed.role == Role::Admin && changed.active)
        return false;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT COUNT(*) FROM app_user WHERE role = ? AND active = 1 AND user_id <> ?"),
        {roleName(Role::Admin), changed.id});
    return q.next() && q.value(0).toInt() == 0;
}

// Whether this connection is the person's own login on a server (their password is the
// server's to check, not a hash of ours).
bool connectedAsPerson(Database& db, const Session& session) {
    const Actor& me = session.person();
    return !db.settings().isEmbedded() && me.userId > 0 &&
           db.settings().user == server::loginRole(db.settings(), me.login);
}

// The login on a server with a login per person: the connection opens as the person's role
// with the password typed, or not at all, and the server says whose account it is.
SignIn signInAsPerson(Database& db, const QString& login, const QString& password,
                      const QString& installationStation) {
    SignIn s;
    const QString role = server::loginRole(db.settings(), login);
    if (role.toUtf8().size() > server::kMaxRoleBytes)
        return s; // no such login can exist
    if (!db.connectAs(role, password)) {
        switch (db.lastErrorKind()) {
        case DbErrorKind::LoginRefused:
            break; // a wrong name or password, said as the window says it
        case DbErrorKind::LoginDisabled:
            s.refusal = QStringLiteral("该用户已停用，请与管理员联系。");
            break;
        default:
            // the server, the way to it or its certificate: not the account's fault
            s.refusal = db.lastError();
            s.retry = true;
            break;
        }
        return s;
    }
    QString err;
    db.readAhead(audit::shapeReads()); // with the person's row: no save asks for them later
    QSqlQuery q = db.select(QStringLiteral("SELECT %1 FROM fd_whoami()").arg(kColumns), {}, &err);
    const bool known = q.isActive() && q.next();
    if (!known) {
        db.close();
        s.refusal =
            q.isActive()
                ? QStringLiteral("服务器上没有用户 %1 的账号，请与管理员联系。").arg(login)
                : QStringLiteral(
                      "服务器数据库还没有为每个人建立登录，请管理员先运行 freightdesk --init。");
        return s;
    }
    const UserAccount u = fromRow(q);
    q.finish();
    audit::learnShapes(db);
    if (!u.active) {
        db.close();
        s.refusal = QStringLiteral("该用户已停用，请与管理员联系。");
        return s;
    }
    s.ok = true;
    s.actor =
        Actor{u.id, u.login, u.displayName.isEmpty() ? u.login : u.displayName, u.role, u.station};
    s.mustChange = u.mustChange;
    // the lists and new documents follow the person's own station (the server only takes
    // their station's writes anyway)
    db.setStation(u.station.isEmpty() ? installationStation : u.station);
    return s;
}
} // namespace

bool tablePresent(Database& db) {
    for (const QString& t : db.tableNames())
        if (t.compare(QStringLiteral("app_user"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool anyAccount(Database& db) {
    if (!tablePresent(db))
        return false;
    QSqlQuery q = db.select(QStringLiteral("SELECT COUNT(*) FROM app_user"));
    return q.next() && q.value(0).toInt() > 0;
}

bool prepare(Database& db, const AppSettings& settings, QString* created, QString* error) {
    // there the accounts are the server's logins, made by --init and 用户管理
    if (server::personLogins(db))
        return true;
    QStringList made;
    if (!schema::createMissing(db, &made, error))
        return false;
    QSqlQuery q = db.select(QStringLiteral("SELECT COUNT(*) FROM app_user"));
    if (!q.next())
        return fail(error, db.lastError());
    if (q.value(0).toInt() > 0) {
        if (created && !made.isEmpty())
            *created = QStringLiteral("已建立数据表 %1。").arg(made.join(QStringLiteral("、")));
        return true;
    }
    // The first account: on an embedded database the account of system.ini carries over with
    // its password (the built-in one unless set); on a server, the built-in one.
    QString login = LoginAccount::defaultUser(), hash = LoginAccount::defaultHash();
    if (db.settings().isEmbedded()) {
        const LoginAccount ini(settings);
        login = ini.userName();
        hash = ini.hash();
    }
    const bool mustChange = hash == LoginAccount::defaultHash();
    Transaction unit(db);
    if (!db.exec(
            QStringLiteral(
                "INSERT INTO app_user (login_name, display_name, station, role, pass_hash, active, "
                "must_change, created_at, changed_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)"),
            {login, login, db.settings().station, roleName(Role::Admin), hash, mustChange ? 1 : 0,
             now(db), now(db)},
            error) ||
        !unit.commit(error))
        return false;
    if (created)
        *created =
            QStringLiteral("%1已建立第一个用户 %2（管理员）%3。")
                .arg(made.isEmpty()
                         ? QString()
                         : QStringLiteral("已建立数据表 %1；").arg(made.join(QStringLiteral("、"))),
                     login, mustChange ? QStringLiteral("，首次登录时须修改密码") : QString());
    return true;
}

LoginOutcome authenticate(Database& db, const QString& login, const QString& password,
                          UserAccount* out) {
    QSqlQuery q =
        db.select(QStringLiteral("SELECT %1, pass_hash FROM app_user WHERE UPPER(login_name) = ?")
                      .arg(kColumns),
                  {login.toUpper()});
    if (!q.next()) {
        // as long as for a name that exists, so the time taken tells nothing about names
        static const QString unknown = LoginAccount::makeHash(QString(), QByteArray(16, 'u'));
        LoginAccount::verifyHash(unknown, password);
        return LoginOutcome::Wrong;
    }
    const UserAccount u = fromRow(q);
    const QString stored = q.value(7).toString();
    q.finish();
    // the name must match as typed apart from case: no trimming, as with the built-in account
    if (u.login.toUpper() != login.toUpper() || !LoginAccount::verifyHash(stored, password))
        return LoginOutcome::Wrong;
    if (LoginAccount::needsRehash(stored)) {
        // the older hash goes at the first login that proves the password: from now on the
        // password counts as typed, case and all. Only if the row still holds that hash.
        Transaction unit(db);
        if (db.exec(QStringLiteral(
                        "UPDATE app_user SET pass_hash = ? WHERE user_id = ? AND pass_hash = ?"),
                    {LoginAccount::makeHash(password), u.id, stored}))
            unit.commit();
    }
    if (!u.active)
        return LoginOutcome::Inactive;
    if (out)
        *out = u;
    return LoginOutcome::Ok;
}

namespace {
constexpr qint64 kForgetFailuresSecs = 24 * 3600;

QString failureKey(const QString& login) {
    return login.toUpper();
}

// Adds one failure to the name's row in one statement (two stations failing at once both
// count) and returns the failures in a row now recorded; 0 when nothing could be written.
int recordFailure(Database& db, const QString& login, const QDateTime& now) {
    Transaction unit(db);
    const QVariant failures = db.scalar(
        QStringLiteral(
            "INSERT INTO login_failure (login_key, failures, last_failure) VALUES (?, 1, ?) "
            "ON CONFLICT (login_key) DO UPDATE SET "
            "failures = CASE WHEN login_failure.last_failure < ? THEN 1 ELSE "
            "login_failure.failures + 1 END, "
            "last_failure = excluded.last_failure RETURNING failures"),
        {failureKey(login), db.dateValue(now), db.dateValue(now.addSecs(-kForgetFailuresSecs))});
    if (!failures.isValid() || !unit.commit())
        return 0;
    return failures.toInt();
}

void clearFailures(Database& db, const QString& login) {
    Transaction unit(db);
    if (db.exec(QStringLiteral("DELETE FROM login_failure WHERE login_key = ?"),
                {failureKey(login)}))
        unit.commit();
}

// The result of a failed check: the wait the failure just earned.
void failed(Database* db, const QString& login, const QDateTime& now, SignIn& s) {
    if (db)
        s.waitSeconds = delayAfter(recordFailure(*db, login, now));
}

// True (with the refusal in s) while the name must wait.
bool mustWait(Database* db, const QString& login, const QDateTime& now, SignIn& s) {
    if (!db)
        return false;
    s.waitSeconds = waitSeconds(*db, login, now);
    if (s.waitSeconds > 0)
        s.refusal = waitMessage(s.waitSeconds);
    return s.waitSeconds > 0;
}
} // namespace

int delayAfter(int failures) {
    if (failures < 3)
        return 0;
    return failures >= 11 ? 900 : qMin(900, 5 << (failures - 3));
}

int failureCount(Database& db, const QString& login) {
    const QVariant n =
        db.scalar(QStringLiteral("SELECT failures FROM login_failure WHERE login_key = ?"),
                  {failureKey(login)});
    return n.isValid() ? n.toInt() : 0;
}

int waitSeconds(Database& db, const QString& login, const QDateTime& now) {
    QSqlQuery q = db.select(
        QStringLiteral("SELECT failures, last_failure FROM login_failure WHERE login_key = ?"),
        {failureKey(login)});
    if (!q.next())
        return 0;
    const int delay = delayAfter(q.value(0).toInt());
    const QDateTime last = Dialect::dateFrom(q.value(1));
    if (delay <= 0 || !last.isValid() || last.secsTo(now) >= kForgetFailuresSecs)
        return 0;
    // whole seconds, rounded up; a clock behind the one that wrote the row waits no longer
    const qint64 leftMs = qint64(delay) * 1000 - last.msecsTo(now);
    return int(qBound(qint64(0), (leftMs + 999) / 1000, qint64(delay)));
}

QString waitMessage(int seconds) {
    const QString time = seconds < 60 ? QStringLiteral("%1 秒").arg(seconds)
                         : seconds % 60 == 0
                             ? QStringLiteral("%1 分钟").arg(seconds / 60)
                             : QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("登录失败的次数太多，请 %1后再试。").arg(time);
}

SignIn signIn(Database* db, AppSettings& settings, const QString& login, const QString& password,
              const QDateTime& now) {
    SignIn s;
    // a station keeps no password of the server: before a login there is no connection, and
    // a database set up with a login per person is always entered with one's own
    if (db && !db->settings().isEmbedded() && (!db->isOpen() || server::personLogins(*db)))
        return signInAsPerson(*db, login, password, settings.database().station);
    if (db && !db->ensureOpen()) {
        s.refusal = db->lastError();
        return s;
    }
    const bool accounts = db && anyAccount(*db);
    if (!accounts && db && !db->settings().isEmbedded()) {
        s.refusal = QStringLiteral("服务器数据库中还没有用户，请先运行 freightdesk --init。");
        return s;
    }
    // a name that keeps failing waits before any password of it is looked at
    if (mustWait(db, login, now, s))
        return s;
    if (accounts) {
        UserAccount u;
        switch (authenticate(*db, login, password, &u)) {
        case LoginOutcome::Ok:
            s.ok = true;
            s.actor = Actor{u.id, u.login, u.displayName.isEmpty() ? u.login : u.displayName,
                            u.role, u.station};
            s.mustChange = u.mustChange;
            break;
        case LoginOutcome::Inactive:
            s.refusal = QStringLiteral("该用户已停用，请与管理员联系。");
            break;
        case LoginOutcome::Wrong:
            failed(db, login, now, s);
            break;
        }
    } else {
        const LoginAccount account(settings);
        s.ok = account.matches(login, password);
        if (!s.ok) {
            failed(db, login, now, s);
            return s;
        }
        LoginAccount::upgradeStoredHash(settings, password);
        s.actor = Actor{0, account.userName(), account.userName(), Role::Admin, QString()};
    }
    if (s.ok && db) {
        clearFailures(*db, login);
        if (s.actor.station.isEmpty())
            if (const std::optional<consignment::Station> st = consignment::currentStation(*db))
                s.actor.station = st->name;
    }
    return s;
}

void signOut(Database& db, Session& session) {
    if (connectedAsPerson(db, session))
        db.close();
    session.setPerson(Actor{});
}

SignIn confirmPassword(Database& db, const Session& session, AppSettings& settings,
                       const QString& password, const QDateTime& now) {
    const Actor me = session.person();
    SignIn s;
    if (connectedAsPerson(db, session)) {
        // the server checks it, on a connection of its own
        QString why;
        s.ok = server::checkLogin(db.settings(), db.settings().user, password, &why);
        if (s.ok) {
            s.actor = me;
            db.setLoginPassword(password); // changed elsewhere meanwhile: this one is now right
        } else if (!why.contains(QLatin1String("password authentication failed"))) {
            s.refusal = QStringLiteral("无法核对密码：%1").arg(why);
            s.retry = true;
        }
        return s;
    }
    if (mustWait(&db, me.login, now, s))
        return s;
    if (me.userId <= 0) {
        s.ok = LoginAccount(settings).matches(me.login, password);
        if (s.ok)
            LoginAccount::upgradeStoredHash(settings, password);
    } else {
        // the stored hash as it is now: a password changed elsewhere meanwhile is the one asked
        UserAccount u;
        s.ok = authenticate(db, me.login, password, &u) == LoginOutcome::Ok && u.id == me.userId;
    }
    if (s.ok) {
        s.actor = me;
        clearFailures(db, me.login);
    } else {
        failed(&db, me.login, now, s);
    }
    return s;
}

std::optional<UserAccount> find(Database& db, qint64 id) {
    QSqlQuery q =
        db.select(QStringLiteral("SELECT %1 FROM app_user WHERE user_id = ?").arg(kColumns), {id});
    if (!q.next())
        return std::nullopt;
    return fromRow(q);
}

QList<UserAccount> all(Database& db) {
    QList<UserAccount> out;
    QSqlQuery q =
        db.select(QStringLiteral("SELECT %1 FROM app_user ORDER BY user_id").arg(kColumns));
    while (q.next())
        out << fromRow(q);
    return out;
}

QString passwordProblem(const QString& password) {
    if (password.size() < 6)
        return QStringLiteral("密码至少要有 6 个字符。");
    if (password.trimmed() != password)
        return QStringLiteral("密码的前后不能有空格。");
    return {};
}

std::optional<qint64> add(Database& db, const Session& session, const UserAccount& account,
                          const QString& password, QString* error) {
    if (!session.allowed(Right::Users, error))
        return std::nullopt;
    const QString login = account.login;
    if (login.trimmed().isEmpty() || login.trimmed() != login) {
        fail(error, QStringLiteral("用户名不能为空，前后也不能有空格。"));
        return std::nullopt;
    }
    if (const QString p = passwordProblem(password); !p.isEmpty()) {
        fail(error, p);
        return std::nullopt;
    }
    Transaction unit(db);
    if (nameTaken(db, login, 0)) {
        fail(error, QStringLiteral("用户名 %1 已经存在。").arg(login));
        return std::nullopt;
    }
    audit::RowWatch watch(db, session, QStringLiteral("app_user"), QStringLiteral("user_id"));
    if (server::personLogins(db)) {
        // a login role of its own, with the password in the form the server keeps
        const QString role = server::loginRole(db.settings(), login);
        if (role.toUtf8().size() > server::kMaxRoleBytes) {
            fail(error, QStringLiteral("用户名 %1 太长：服务器的登录名最多 %2 个字节。")
                            .arg(login)
                            .arg(server::kMaxRoleBytes));
            return std::nullopt;
        }
        const QString secret = server::passwordVerifier(db, role, password, error);
        if (secret.isEmpty())
            return std::nullopt;
        const QVariant id = db.scalar(QStringLiteral("SELECT fd_account_add(?, ?, ?, ?, ?, ?)"),
                                      {login, account.displayName, account.station,
                                       roleName(account.role), account.active, secret},
                                      error);
        if (!id.isValid())
            return std::nullopt;
        watch.setKey(id);
        if (!watch.finish(audit::action::Create, error) || !unit.commit(error))
            return std::nullopt;
        return id.toLongLong();
    }
    if (!db.exec(
            QStringLiteral(
                "INSERT INTO app_user (login_name, display_name, station, role, pass_hash, active, "
                "must_change, created_at, changed_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)"),
            {login, account.displayName, account.station, roleName(account.role),
             LoginAccount::makeHash(password), account.active ? 1 : 0, now(db), now(db)},
            error))
        return std::nullopt;
    QSqlQuery q =
        db.select(QStringLiteral("SELECT user_id FROM app_user WHERE login_name = ?"), {login});
    if (!q.next()) {
        fail(error, db.lastError());
        return std::nullopt;
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    watch.setKey(id);
    if (!watch.finish(audit::action::Create, error) || !unit.commit(error))
        return std::nullopt;
    return id;
}

bool update(Database& db, const Session& session, const UserAccount& account, QString* error) {
    if (!session.allowed(Right::Users, error))
        return false;
    Transaction unit(db);
    const std::optional<UserAccount> stored = find(db, account.id);
    if (!stored)
        return fail(error, QStringLiteral("该用户已被删除。"));
    if (stored->displayName == account.displayName && stored->station == account.station &&
        stored->role == account.role && stored->active == account.active)
        return true; // nothing to change, nothing to record
    if (lastAdministratorLeaves(db, account))
        return fail(error, QStringLiteral("至少要保留一个启用的管理员。"));
    audit::RowWatch watch(db, session, QStringLiteral("app_user"), QStringLiteral("user_id"),
                          account.id);
    // on a server the login role follows: its group, and LOGIN only while active
    const bool written =
        server::personLogins(db)
            ? db.scalar(QStringLiteral("SELECT fd_account_update(?, ?, ?, ?, ?) IS NULL"),
                        {account.id, account.displayName, account.station, roleName(account.role),
                         account.active},
                        error)
                  .isValid()
            : db.exec(QStringLiteral("UPDATE app_user SET display_name = ?, station = ?, role = ?, "
                                     "active = ?, changed_at = ? "
                                     "WHERE user_id = ?"),
                      {account.displayName, account.station, roleName(account.role),
                       account.active ? 1 : 0, now(db), account.id},
                      error);
    return written && watch.finish(audit::action::Change, error) && unit.commit(error);
}

bool resetPassword(Database& db, const Session& session, qint64 id, const QString& password,
                   QString* error) {
    if (!session.allowed(Right::Users, error))
        return false;
    if (const QString p = passwordProblem(password); !p.isEmpty())
        return fail(error, p);
    Transaction unit(db);
    if (server::personLogins(db)) {
        const std::optional<UserAccount> u = find(db, id);
        if (!u)
            return fail(error, QStringLiteral("该用户已被删除。"));
        const QString secret = server::passwordVerifier(
            db, server::loginRole(db.settings(), u->login), password, error);
        return !secret.isEmpty() &&
               db.scalar(QStringLiteral("SELECT fd_account_reset_password(?, ?) IS NULL"),
                         {id, secret}, error)
                   .isValid() &&
               audit::write(db, session, QStringLiteral("app_user"), id, QStringLiteral("重设密码"),
                            {}, error) &&
               unit.commit(error);
    }
    int rows = 0;
    // the trail says that the password was set, never the hash
    return db.exec(QStringLiteral("UPDATE app_user SET pass_hash = ?, must_change = 1, changed_at "
                                  "= ? WHERE user_id = ?"),
                   {LoginAccount::makeHash(password), now(db), id}, error, &rows) &&
           (rows > 0 || fail(error, QStringLiteral("该用户已被删除。"))) &&
           audit::write(db, session, QStringLiteral("app_user"), id, QStringLiteral("重设密码"), {},
                        error) &&
           unit.commit(error);
}

bool changeOwnPassword(Database& db, const Session& session, const QString& oldPassword,
                       const QString& newPassword, QString* error) {
    const Actor& me = session.person();
    if (connectedAsPerson(db, session)) {
        // the server's password: the old one proves itself by logging in, the new one goes to
        // the server in the form it keeps
        QString why;
        if (!server::checkLogin(db.settings(), db.settings().user, oldPassword, &why))
            return fail(error, why.contains(QLatin1String("password authentication failed"))
                                   ? QStringLiteral("原密码不对。")
                                   : QStringLiteral("无法核对原密码：%1").arg(why));
        if (const QString p = passwordProblem(newPassword); !p.isEmpty())
            return fail(error, p);
        if (newPassword.toUpper() == oldPassword.toUpper())
            return fail(error, QStringLiteral("新密码不能与原密码相同。"));
        const QString secret = server::passwordVerifier(db, db.settings().user, newPassword, error);
        if (secret.isEmpty())
            return false;
        Transaction unit(db);
        if (!db.scalar(QStringLiteral("SELECT fd_own_password(?) IS NULL"), {secret}, error)
                 .isValid() ||
            !audit::write(db, session, QStringLiteral("app_user"), me.userId,
                          audit::action::Password, {}, error) ||
            !unit.commit(error))
            return false;
        db.setLoginPassword(newPassword);
        return true;
    }
    QSqlQuery q =
        db.select(QStringLiteral("SELECT pass_hash FROM app_user WHERE user_id = ?"), {me.userId});
    if (!q.next() || !LoginAccount::verifyHash(q.value(0).toString(), oldPassword))
        return fail(error, QStringLiteral("原密码不对。"));
    q.finish();
    if (const QString p = passwordProblem(newPassword); !p.isEmpty())
        return fail(error, p);
    if (newPassword.toUpper() == oldPassword.toUpper())
        return fail(error, QStringLiteral("新密码不能与原密码相同。"));
    Transaction unit(db);
    return db.exec(QStringLiteral("UPDATE app_user SET pass_hash = ?, must_change = 0, changed_at "
                                  "= ? WHERE user_id = ?"),
                   {LoginAccount::makeHash(newPassword), now(db), me.userId}, error) &&
           audit::write(db, session, QStringLiteral("app_user"), me.userId, audit::action::Password,
                        {}, error) &&
           unit.commit(error);
}

} // namespace freight::users
