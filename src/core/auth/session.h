#pragma once

#include <QString>

#include "core/auth/rights.h"

namespace freight {

struct DatabaseSettings;

// A person working in the program: whose rights apply and whose name the trail of changes
// records. Before a login (tools, tests, the command line) it is the administrator.
struct Actor {
    qint64 userId = 0;
    QString login;
    QString displayName;
    Role role = Role::Admin;
    QString station; // the station the person works at, for the trail of changes
};

// Who does a piece of work and from where: the person, their rights and the window the work
// is done in. Every core call that checks a right or writes to the trail of changes is given
// one, so that two people (or two windows) may work through one connection, each named as
// themselves. A window passes at(its name) of the session it was given; calls outside a
// window (tools, the command line) leave the window empty.
class Session {
public:
    Session() = default; // the administrator, before any login
    explicit Session(Actor person, QString window = {})
        : m_person(std::move(person)), m_window(std::move(window)) {}

    const Actor& person() const { return m_person; }
    // Somebody else works from now on (a login, or the program is locked and opened again).
    void setPerson(const Actor& person) { m_person = person; }

    // Whether the person may do this kind of work; false with the reason in *error.
    bool allowed(Right right, QString* error = nullptr) const;

    // The station the work is done at: the installation's own station where it has one, else
    // the person's.
    QString station(const DatabaseSettings& installation) const;

    // The window whose work this is, as the trail of changes names it (empty outside one).
    const QString& window() const { return m_window; }
    // The same person working in the given window: what a window hands to its core calls.
    Session at(const QString& window) const { return Session(m_person, window); }

private:
    Actor m_person;
    QString m_window;
};

} // namespace freight
