#pragma once

#include <QString>
#include <QStringList>

namespace freight {

class Database;
struct DatabaseSettings;

// Who may do what on a shared PostgreSQL server, enforced by the server itself.
//
// A database set up by `freightdesk --init` has an owner role nobody logs in as (it owns the
// tables, the functions, the triggers and the policies), a group role per program role and
// a login role per account of 用户管理, with the account's own password (SCRAM). Grants follow
// the program's rights, row-level security and guard triggers keep each person's writes to
// their own station's notes and bills, counters only go up, and the change log takes new
// rows only, stamped by the server with the time, the login and the station.
//
// Roles belong to the whole server, which may hold several databases: every role name starts
// with the database's own prefix, "<database>." ("freightdesk.owner", "freightdesk.entry"). A
// person's login role is the prefix and the account name with a-z in capitals, so that the
// name typed at the login (in any case, as the login always took it) finds it before any
// connection exists; group roles are in small letters and never meet a person's.
namespace server {

// The prefix of every role of the database these settings reach (its name and a dot).
QString rolePrefix(const DatabaseSettings& s);
// The login role of an account name typed at the login or kept in app_user.
QString loginRole(const DatabaseSettings& s, const QString& login);
// The longest role name the server keeps (longer names it cuts, so they are refused).
constexpr int kMaxRoleBytes = 63;

// Whether the database is set up with a login per person (a server database that --init
// has set up or converted). False on the embedded file and on an older server database.
bool personLogins(Database& db);

// The form in which the server keeps a password of a login role (SCRAM-SHA-256), made here
// by libpq over the connection: statements carry this, never the password itself, so that
// no server log can show it. Empty (with the reason) when it cannot be made.
QString passwordVerifier(Database& db, const QString& role, const QString& password,
                         QString* error = nullptr);

// Whether the server lets this role in with this password: a connection of its own with the
// settings' server, closed at once. *error says why not.
bool checkLogin(const DatabaseSettings& s, const QString& role, const QString& password,
                QString* error = nullptr);

// What --init will do on a server database, found before it asks for anything.
struct SetupPlan {
    bool superuser = false; // the connection may set the server up
    bool secured = false;   // already set up with a login per person
    int accounts = 0;       // accounts in app_user
    // The administrator account whose first password --init asks for (a new database's
    // first account, or the first active administrator still without a password); empty
    // when none is wanted.
    QString firstAdmin;
    bool createsFirstAdmin = false; // the database has no account: firstAdmin is made
    QStringList oldRoles;           // roles that own or may use the tables and lose that
};
SetupPlan plan(Database& admin, QString* error = nullptr);

struct SetupReport {
    QStringList done;     // what was set up or converted, a line each
    QStringList waiting;  // accounts that have no password yet (the administrator sets one)
    QStringList warnings; // what was found and left alone, for the administrator to look at
};

// Sets the database up for a login per person, or brings an older one (a shared role) over
// to it, in one transaction: the owner and group roles, ownership, grants, policies,
// triggers, and a login role for each account. A new database gets its first administrator
// (QUAY) with firstAdminPassword, to be changed at the first login; on an older one the
// first active administrator without a password gets it and every other account waits for
// the password an administrator sets in 用户管理. Harmless to run again: what is there stays,
// passwords included. Needs a superuser connection (the server's administrator).
bool setUp(Database& admin, const QString& firstAdminPassword, SetupReport* report,
           QString* error = nullptr);

} // namespace server
} // namespace freight
