#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "core/auth/rights.h"
#include "core/auth/session.h"
#include "core/db/database.h"

namespace freight {

class AppSettings;
class Database;

// One person's account, kept in the database.
struct UserAccount {
    qint64 id = 0;
    QString login;
    QString displayName;
    QString station;
    Role role = Role::ReadOnly;
    bool active = true;
    bool mustChange = false; // the next login asks for a new password first
};

namespace users {

// Makes the tables of people and of the trail of changes where the database lacks them, and
// the first account where there is none: the built-in one (QUAY, 管理员), whose password
// must be changed at its first login. On an embedded database the account of system.ini
// becomes the first, with its name and password. *created says what was made.
bool prepare(Database& db, const AppSettings& settings, QString* created = nullptr,
             QString* error = nullptr);
bool tablePresent(Database& db);
// Whether the database keeps accounts (the table exists and holds one). Without, an embedded
// database still takes the account of system.ini.
bool anyAccount(Database& db);

enum class LoginOutcome { Ok, Wrong, Inactive };
// Checks a login as the login window does: the name without regard to case, the password as
// typed against its hash; a deactivated account is refused even with its password. A hash of
// the older scheme that verifies is written anew in the current one.
LoginOutcome authenticate(Database& db, const QString& login, const QString& password,
                          UserAccount* out);

// Failed logins in a row slow down the next try of the same name (kept per name as the login
// compares it, whether or not such an account exists, so the wait tells nothing about names).
// The seconds the next try waits after this many failures: none after the first two (a slip
// of the fingers), then 5 s, doubling with each further failure up to 15 minutes. Failures
// more than a day old are forgotten.
int delayAfter(int failures);
// What the name must still wait at `now` before a password of it is checked again.
int waitSeconds(Database& db, const QString& login,
                const QDateTime& now = QDateTime::currentDateTime());
// The failures in a row recorded for the name (0 when none).
int failureCount(Database& db, const QString& login);
// What the window says while a name waits.
QString waitMessage(int seconds);

// A login as the login window takes it: the accounts of the database where it keeps any;
// otherwise, on the embedded file (or with no database), the account of system.ini. A
// server without accounts refuses every login.
// On a server set up with a login per person (and on any server not yet connected: stations
// keep no password), the program connects as the person's own login role with the password
// typed, and learns their account, role and station from the server; the server keeps the
// failures' count there (auth_delay), not the program. The account's station becomes the
// station this program works for.
// A failure is recorded against the name and a success clears its record; while the name
// must wait, the password is not even looked at. `now` is the clock of the check.
struct SignIn {
    bool ok = false;
    Actor actor; // with the station the change log names: the account's, else this installation's
    bool mustChange = false;
    QString refusal; // why, beyond a wrong name or password (unreachable, deactivated, no accounts,
                     // waiting)
    int waitSeconds = 0; // how long the next try must wait (0: at once)
    // Refused for a reason outside the account (the server cannot be reached, its certificate
    // is refused): the try does not count and nothing typed is lost.
    bool retry = false;
};
SignIn signIn(Database* db, AppSettings& settings, const QString& login, const QString& password,
              const QDateTime& now = QDateTime::currentDateTime());
// Ends a login that did not finish (the first password change was cancelled): nobody is
// working any more, and a person's own server connection closes, so that the next login
// connects as whoever logs in.
void signOut(Database& db, Session& session);
// Whether the password is that of the one working now (to open the program after the idle
// lock); its failures count and wait as a login's do.
SignIn confirmPassword(Database& db, const Session& session, AppSettings& settings,
                       const QString& password,
                       const QDateTime& now = QDateTime::currentDateTime());

std::optional<UserAccount> find(Database& db, qint64 id);
QList<UserAccount> all(Database& db);

// Each is one unit of work with its row in the trail; the one working must have the right
// to manage users, except for changing one's own password.
// On a server with a login per person they go through the server's own functions, which
// check the right again, make or change the login role and take the password only in the
// form the server keeps; one's own password is checked by logging in with it.
std::optional<qint64> add(Database& db, const Session& session, const UserAccount& account,
                          const QString& password, QString* error);
bool update(Database& db, const Session& session, const UserAccount& account, QString* error);
bool resetPassword(Database& db, const Session& session, qint64 id, const QString& password,
                   QString* error);
bool changeOwnPassword(Database& db, const Session& session, const QString& oldPassword,
                       const QString& newPassword, QString* error);

// The rules a new password must meet; empty when it does.
QString passwordProblem(const QString& password);

} // namespace users
} // namespace freight
