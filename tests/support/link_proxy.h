#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace freight::test {

// What went through a LinkProxy since it started or since its counts were reset.
struct LinkCounts {
    qint64 connections = 0; // connections accepted and passed on
    // Round trips: a client's write after the server had answered (or the connection's first)
    // is a new one; writes with no answer between them count once. Those before a
    // connection's first ReadyForQuery are its handshake (SSL request, start-up, login).
    qint64 turns = 0;
    qint64 handshakeTurns = 0;
    qint64 bytesToServer = 0;
    qint64 bytesToClient = 0;
    // Statements run: each simple query ('Q') and each execute ('E') of the extended
    // protocol, with its text (the text of the statement parsed for the portal executed).
    qint64 statements = 0;
    qint64 parses = 0;       // Parse messages ('P'): a statement prepared at the protocol level
    qint64 serverErrors = 0; // ErrorResponse messages from the server
    QStringList texts;       // the statements' texts in order (the first 20,000)
    QList<qint64> textTurns; // the round trip each of them went out in (1 for the first)
    // A connection went encrypted (the server accepted SSL or GSS): its statements could not
    // be read, only its turns and bytes counted.
    bool opaque = false;

    // Statements whose text starts with the word (PREPARE, EXECUTE, DEALLOCATE, BEGIN …),
    // case-insensitively.
    int startingWith(const QString& word) const;
    // The most round trips for which a counter row (bhzt, ADMIN_AUTO_NUM_TABLE) was held: from
    // the round trip of the statement raising it to the one of the COMMIT after it (0: both in
    // one); -1 when no counter was raised.
    int counterHeldTurns() const;
};

// A TCP proxy on 127.0.0.1 for a program that talks to a PostgreSQL server, with a delay in
// each direction (a station far from its server), counts of what went through, and the
// faults of a long link made on demand. It runs in a thread of its own, so a test blocked
// in libpq on the proxied connection is still served.
//
// The target is a host and port; a host that is a folder (starts with '/') is a Unix
// socket's folder, as libpq takes it (the throwaway test server listens there only).
//
// The proxy reads the client's side of the protocol (after the start-up and a refused SSL
// request) to count the statements and to find the message a fault waits for. Bounded: at
// most maxConnections at a time (more are closed at once), and each direction holds at most
// 4 MB before the proxy stops reading from its source.
//
// What it cannot do: a silent link here is silent for the programs only. The proxy's own
// kernel still acknowledges every packet, so TCP keepalives and tcp_user_timeout on the
// client's socket see a healthy peer; the server sees an idle connection.
class LinkProxy {
public:
    LinkProxy(QString targetHost, int targetPort, int maxConnections = 32);
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    // Listens on an ephemeral port of 127.0.0.1; false with the reason in *error.
    bool start(QString* error = nullptr);
    quint16 port() const;

    // Each chunk is held this long in each direction before it is passed on (a round trip
    // costs twice this). Applies to chunks read from now on.
    void setDelayMs(int msEachWay);
    int delayMs() const;

    LinkCounts counts() const;
    void resetCounts();
    int openConnections() const;

    // The next client message holding the text (e.g. "COMMIT") is passed to the server; when
    // the server has answered it (its ReadyForQuery), the answer is thrown away and both
    // sides are closed: the client never learns what became of it.
    void cutAfterNextClientMessageContaining(const QByteArray& text);
    // How many connections such a cut has closed.
    int cuts() const;
    // Nothing passes either way, and nothing is closed, until resume(): a dead link.
    void goSilent();
    void resume();
    // Closes every connection and refuses new ones (the port is closed) until acceptAgain():
    // an outage.
    void dropAll();
    // Listens again on the same port; false when it cannot.
    bool acceptAgain();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace freight::test
