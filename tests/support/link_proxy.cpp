/*
 * Sits between a test client and a PostgreSQL server and relays bytes in both directions on one
 * background thread. Along the way it counts round trips, statements and server errors, and it can
 * delay traffic, freeze it, drop every link or cut one link. Each accepted client gets its own
 * server connection. Bytes read from either side go into a per-direction queue of chunks released
 * after the configured delay. The client's messages are parsed to record statement texts: simple
 * queries directly, and extended-protocol executions through their Parse and Bind names. The
 * server's ReadyForQuery messages mark where a requested cut happens. All state sits in one
 * mutex-guarded State. The loop holds that lock except while polling, and the public methods
 * change state under the lock and then write to a wake pipe so the loop rebuilds its poll set.
 * start must succeed before anything is relayed, and the destructor stops and joins the thread.
 */
#include "support/link_proxy.h"

#include <QHash>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace freight::test {

// Trims leading space and compares case-insensitively, so "  select 1" counts for "SELECT". Only
// recorded texts are seen, and recording stops at kTextLimit.
int LinkCounts::startingWith(const QString& word) const {
    int n = 0;
    for (const QString& t : texts)
        if (t.trimmed().startsWith(word, Qt::CaseInsensitive))
            ++n;
    return n;
}

// For each recorded update of a numbering counter, finds the first COMMIT after it and takes the
// difference in turn numbers. The largest difference is returned, or -1 if no such update is
// followed by a COMMIT. For example, an update at turn 4 and its COMMIT at turn 7 give 3. Both
// lists are walked by the shorter length, since they grow in step.
int LinkCounts::counterHeldTurns() const {
    int most = -1;
    for (qsizetype i = 0; i < texts.size() && i < textTurns.size(); ++i) {
        const bool raises =
            texts[i].contains(QLatin1String("UPDATE bhzt"), Qt::CaseInsensitive) ||
            texts[i].contains(QLatin1String("UPDATE ADMIN_AUTO_NUM_TABLE"), Qt::CaseInsensitive);
        if (!raises)
            continue;
        for (qsizetype j = i + 1; j < texts.size() && j < textTurns.size(); ++j)
            if (texts[j].trimmed().compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0) {
                most = qMax(most, int(textTurns[j] - textTurns[i]));
                break;
            }
    }
    return most;
}

namespace {

// Once this many bytes wait in a direction, the loop stops reading that source until writes drain
// the queue. This bounds memory when a delay holds data back.
constexpr qint64 kDirectionLimit = 4 * 1024 * 1024;
// Texts beyond this count are not kept, but statements are still counted.
constexpr int kTextLimit = 20000;
// Codes carried in the second word of an untyped start-up-phase packet: a start-up message, or a
// request to switch to SSL or GSS encryption.
constexpr quint32 kProtocol3 = 196608;
constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssRequest = 80877104;

// A monotonic clock, so due times are unaffected by wall-clock changes.
qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads a 32-bit big-endian value, the byte order of the protocol's length and code fields.
// Casting to unsigned keeps high bytes from sign-extending.
quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

void nonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One read's worth of bytes, held until due: the time it was read plus the delay in force then.
struct Chunk {
    qint64 due = 0; // steady clock, ns
    QByteArray data;
};

struct Direction {
    std::deque<Chunk> queue;
    qint64 queued = 0;  // bytes waiting in the queue
    qint64 written = 0; // bytes passed on so far
    qint64 read = 0;    // bytes read from the source so far
    bool eof = false;   // the source closed
};

// One client paired with its server connection. Setting client to -1 marks the pair as closed, and
// the loop then erases it.
struct Connection {
    int client = -1, server = -1;
    Direction up, down; // client → server, server → client
    // the client's side of the protocol
    QByteArray upBuf;
    bool started = false;   // the start-up message went by: typed messages follow
    int untypedReplies = 0; // one-byte answers to SSL/GSS requests the server still owes
    qint64 zOwed = 0;       // ReadyForQuery answers asked for so far (start-up, 'Q', 'S')
    QHash<QByteArray, QByteArray> prepared, portals;
    // the server's side
    QByteArray downBuf;
    // Counts the server's ReadyForQuery messages; cutAtZ is compared against it.
    qint64 zSeen = 0;
    // Set once the server accepts encryption. From then on no messages are parsed, only bytes and
    // turns are counted.
    bool opaque = false;
    bool serverAnswered = true; // no client write since the server last spoke
    bool ready = false;         // the first ReadyForQuery went by
    qint64 cutAtZ = -1;         // close when the server's ReadyForQuery number this comes
    qint64 cutAtBytes = -1;     // (encrypted: after this many bytes went up)
};

// Returns the NUL-terminated string starting at *pos and moves *pos past the NUL. For the body
// "s1\0SELECT 1\0" from 0, it returns "s1" and leaves *pos at 3. Without a NUL it returns empty
// and sets *pos to the end.
QByteArray cString(const QByteArray& body, int* pos) {
    const int end = body.indexOf('\0', *pos);
    if (end < 0) {
        *pos = body.size();
        return {};
    }
    QByteArray s = body.mid(*pos, end - *pos);
    *pos = end + 1;
    return s;
}

} // namespace

// Shared by the loop thread and the public methods. Every field is read or written only while
// holding mutex.
struct LinkProxy::State {
    QString host;
    int port = 0;
    int maxConnections = 32;

    mutable std::mutex mutex;
    std::thread thread;
    // The loop polls the read end of this pipe, and poke writes to the other end.
    int wake[2] = {-1, -1};
    int listener = -1;
    quint16 listenPort = 0;
    bool stopping = false;
    bool silent = false;
    // While set, the listener is left out of the poll set and its events are ignored.
    bool refusing = false;
    int delayMs = 0;
    QByteArray cutText; // armed when not empty
    int cuts = 0;
    LinkCounts counts;
    std::list<Connection> connections;

    // A byte in the pipe makes a pending poll return, so the loop picks up the changed state. The
    // write result is ignored because the pipe is non-blocking: if it is full, unread bytes
    // already guarantee a wake-up.
    void poke() {
        const char c = 1;
        [[maybe_unused]] auto r = ::write(wake[1], &c, 1);
    }

    // Binds to loopback only. Port 0 lets the kernel choose, and getsockname then reads back the
    // real port. SO_REUSEADDR lets acceptAgain bind the same port again after dropAll.
    bool listen(quint16 at, QString* error) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(at);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 16) != 0) {
            if (error)
                *error = QString::fromLocal8Bit(strerror(errno));
            ::close(listener);
            listener = -1;
            return false;
        }
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        listenPort = ntohs(a.sin_port);
        nonBlocking(listener);
        return true;
    }

    // A host starting with '/' names a directory holding the server's Unix socket: "/tmp" with
    // port 5432 gives "/tmp/.s.PGSQL.5432". Otherwise each resolved address is tried in turn. The
    // connect blocks, on the loop thread, while the lock is held.
    int connectTarget() {
        if (host.startsWith(QLatin1Char('/'))) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray path = (host + QStringLiteral("/.s.PGSQL.%1").arg(port)).toLocal8Bit();
            // sun_path must keep room for the terminating NUL, which the zeroed address supplies.
            if (path.size() >= int(sizeof a.sun_path))
                return -1;
            memcpy(a.sun_path, path.constData(), path.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        addrinfo hints{}, *found = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host.toLocal8Bit().constData(), QByteArray::number(port).constData(),
                        &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo* a = found; a; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
                break;
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        freeaddrinfo(found);
        if (fd >= 0) {
            const int one = 1;
            // Turns off Nagle's algorithm so small protocol messages are not held back, which
            // would distort the measured delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return fd;
    }

    // Shut down first: a socket the proxy's thread is polling at that moment is only let go
    // when its poll returns, and until then it would stay open (or, listening, still accept).
    static void closeNow(int fd) {
        if (fd < 0)
            return;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    void closeConnection(Connection& c) {
        closeNow(c.client);
        closeNow(c.server);
        c.client = c.server = -1;
    }

    // The listener is non-blocking, so this accepts until accept4 fails with nothing pending. A
    // client over the cap, or one whose server cannot be reached, is closed at once, which the
    // client sees as a closed connection.
    void accept() {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (int(connections.size()) >= maxConnections) {
                ::close(fd);
                continue;
            }
            const int server = connectTarget();
            if (server < 0) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            nonBlocking(fd);
            nonBlocking(server);
            Connection c;
            c.client = fd;
            c.server = server;
            connections.push_back(std::move(c));
            ++counts.connections;
        }
    }

    // Records each text with the turn number current at the time, keeping texts and textTurns
    // index-aligned for counterHeldTurns.
    void noteStatement(const QByteArray& text) {
        ++counts.statements;
        if (counts.texts.size() < kTextLimit) {
            counts.texts << QString::fromUtf8(text);
            counts.textTurns << counts.turns;
        }
    }

    // The client's messages in the bytes just read: statements counted, a cut armed.
    void parseUp(Connection& c, const QByteArray& bytes) {
        if (c.opaque)
            return;
        c.upBuf += bytes;
        int at = 0;
        for (;;) {
            const int left = c.upBuf.size() - at;
            if (!c.started) {
                // Before start-up, packets are untyped: a length (which counts itself) and a code,
                // so at least 8 bytes are needed.
                if (left < 8)
                    break;
                const quint32 len = be32(c.upBuf.constData() + at);
                if (len < 8 || qint64(left) < qint64(len))
                    break;
                const quint32 code = be32(c.upBuf.constData() + at + 4);
                if (code == kSslRequest || code == kGssRequest) {
                    ++c.untypedReplies;
                } else if (code == kProtocol3) {
                    c.started = true;
                    // The start-up exchange ends in one ReadyForQuery, so it counts as owed like a
                    // query.
                    ++c.zOwed;
                }
                at += int(len);
                continue;
            }
            // Typed messages are a type byte plus a length that counts itself but not the type. A
            // 'Q' with length 13 has a 9-byte body and takes 14 bytes.
            if (left < 5)
                break;
            const char type = c.upBuf.at(at);
            const quint32 len = be32(c.upBuf.constData() + at + 1);
            if (len < 4 || qint64(left) < qint64(len) + 1)
                break;
            const QByteArray body = c.upBuf.mid(at + 5, int(len) - 4);
            at += int(len) + 1;
            int pos = 0;
            switch (type) {
            case 'Q': {
                noteStatement(cString(body, &pos));
                ++c.zOwed;
                break;
            }
            // Keeps the statement text under its name so a later Bind and Execute can recover it.
            case 'P': {
                const QByteArray name = cString(body, &pos);
                c.prepared.insert(name, cString(body, &pos));
                ++counts.parses;
                break;
            }
            case 'B': {
                const QByteArray portal = cString(body, &pos);
                c.portals.insert(portal, c.prepared.value(cString(body, &pos)));
                break;
            }
            // Records the text again on each Execute, so a prepared statement run twice counts
            // twice. An unknown portal records an empty text.
            case 'E':
                noteStatement(c.portals.value(cString(body, &pos)));
                break;
            case 'S':
                ++c.zOwed;
                break;
            default:
                break;
            }
            // Clearing cutText means only one message ever arms a cut. A query or Sync has already
            // raised zOwed, so its own ReadyForQuery ends the answer. Parse, Bind and Execute are
            // answered by the ReadyForQuery of the Sync that follows. For example, after start-up
            // zOwed is 1, and a matching 'Q' raises it to 2 and sets cutAtZ to 2.
            if (!cutText.isEmpty() && body.contains(cutText)) {
                cutText.clear();
                // the answer to it ends with the ReadyForQuery of this message or of the Sync after
                // it
                c.cutAtZ = (type == 'Q' || type == 'S') ? c.zOwed : c.zOwed + 1;
            }
        }
        c.upBuf.remove(0, at);
    }

    // The server's messages in the bytes just read; true when the connection is to be cut here.
    bool parseDown(Connection& c, const QByteArray& bytes) {
        if (c.opaque)
            return c.cutAtBytes >= 0 && c.up.written >= c.cutAtBytes;
        c.downBuf += bytes;
        int at = 0;
        bool cut = false;
        while (at < c.downBuf.size()) {
            // Each SSL or GSS request is answered by one bare byte. Any answer other than 'S' or
            // 'G' lets parsing continue with typed messages.
            if (c.untypedReplies > 0) {
                const char answer = c.downBuf.at(at++);
                --c.untypedReplies;
                if (answer == 'S' || answer == 'G') {
                    // encrypted from here on: only turns and bytes can be counted
                    c.opaque = true;
                    counts.opaque = true;
                    c.downBuf.clear();
                    c.upBuf.clear();
                    // A cut already armed by message count is changed to a byte count, since
                    // ReadyForQuery can no longer be seen.
                    if (c.cutAtZ >= 0)
                        c.cutAtBytes = c.up.read;
                    return false;
                }
                continue;
            }
            const int left = c.downBuf.size() - at;
            if (left < 5)
                break;
            const char type = c.downBuf.at(at);
            const quint32 len = be32(c.downBuf.constData() + at + 1);
            if (len < 4 || qint64(left) < qint64(len) + 1)
                break;
            at += int(len) + 1;
            if (type == 'E')
                ++counts.serverErrors;
            if (type == 'Z') {
                ++c.zSeen;
                c.ready = true;
                if (c.cutAtZ >= 0 && c.zSeen >= c.cutAtZ)
                    cut = true;
            }
        }
        c.downBuf.remove(0, at);
        return cut;
    }

    // Reads what a side has; false when the side closed or failed.
    bool readFrom(Connection& c, bool fromClient) {
        char buf[65536];
        const int fd = fromClient ? c.client : c.server;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            (fromClient ? c.up : c.down).eof = true;
            return false;
        }
        if (n < 0)
            return true;
        const QByteArray bytes(buf, int(n));
        Direction& d = fromClient ? c.up : c.down;
        d.read += n;
        if (fromClient) {
            counts.bytesToServer += n;
            // Client bytes that follow a server answer start a new turn. Further client reads
            // before the server speaks belong to the same turn.
            if (c.serverAnswered) {
                ++counts.turns;
                if (!c.ready)
                    ++counts.handshakeTurns;
                c.serverAnswered = false;
            }
            parseUp(c, bytes);
            // parseUp does nothing once the link is encrypted, so the raw bytes are searched
            // instead.
            if (c.opaque && c.cutAtBytes < 0 && !cutText.isEmpty() && bytes.contains(cutText)) {
                cutText.clear();
                c.cutAtBytes = d.read;
            }
        } else {
            counts.bytesToClient += n;
            c.serverAnswered = true;
            // The bytes that trigger a cut are not queued, so the client sees its connection close
            // instead of receiving that ReadyForQuery.
            if (parseDown(c, bytes)) {
                ++cuts;
                closeConnection(c);
                return false;
            }
        }
        // Each direction is delayed on its own, so a round trip takes about twice delayMs. A chunk
        // keeps the delay in force when it was read.
        d.queue.push_back({nowNs() + qint64(delayMs) * 1000000, bytes});
        d.queued += n;
        return true;
    }

    // Passes on what is due; false when the destination failed.
    bool writeTo(Direction& d, int fd, qint64 now) {
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Chunk& ch = d.queue.front();
            const ssize_t n = ::send(fd, ch.data.constData(), size_t(ch.data.size()), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EINTR;
            d.written += n;
            d.queued -= n;
            if (n < ch.data.size()) {
                ch.data.remove(0, int(n));
                return true;
            }
            d.queue.pop_front();
        }
        return true;
    }

    // The poll set is rebuilt every pass: entry 0 is the wake pipe, -2 marks the listener, and
    // each connection adds a client entry and a server entry. A side is polled for writing only
    // when the queue heading to it has a due chunk. Otherwise the earliest future due time sets
    // the timeout, rounded up to whole milliseconds: 1.2 ms away waits 2 ms. With nothing pending
    // it waits until woken.
    void loop() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            std::vector<pollfd> fds;
            std::vector<std::pair<Connection*, int>> owners; // connection, 0 client / 1 server
            fds.push_back({wake[0], POLLIN, 0});
            owners.push_back({nullptr, -1});
            if (listener >= 0 && !refusing) {
                fds.push_back({listener, POLLIN, 0});
                owners.push_back({nullptr, -2});
            }
            const qint64 now = nowNs();
            qint64 next = -1;
            for (Connection& c : connections) {
                short clientEvents = 0, serverEvents = 0;
                if (!silent) {
                    if (!c.up.eof && c.up.queued < kDirectionLimit)
                        clientEvents |= POLLIN;
                    if (!c.down.eof && c.down.queued < kDirectionLimit)
                        serverEvents |= POLLIN;
                    for (auto [d, events] :
                         {std::pair{&c.up, &serverEvents}, std::pair{&c.down, &clientEvents}}) {
                        if (d->queue.empty())
                            continue;
                        if (d->queue.front().due <= now)
                            *events |= POLLOUT;
                        else if (next < 0 || d->queue.front().due < next)
                            next = d->queue.front().due;
                    }
                }
                // a silent link watches nothing: a closed side would wake the poll at once, forever
                fds.push_back({silent ? -1 : c.client, clientEvents, 0});
                owners.push_back({&c, 0});
                fds.push_back({silent ? -1 : c.server, serverEvents, 0});
                owners.push_back({&c, 1});
            }
            const int timeout =
                next < 0 ? -1 : int(qMax<qint64>(0, (next - now + 999999) / 1000000));
            // The lock is released only around poll, so public calls can change state while the
            // thread sleeps.
            lock.unlock();
            ::poll(fds.data(), nfds_t(fds.size()), timeout);
            lock.lock();
            if (stopping)
                break;
            char drain[64];
            // Empties the non-blocking wake pipe so old pokes do not wake the next poll.
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
            // the set may have changed while polling (dropAll): act on what is still there
            const qint64 at = nowNs();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (owners[i].second == -2) {
                    if ((fds[i].revents & POLLIN) && listener >= 0 && !refusing)
                        accept();
                    continue;
                }
                Connection* c = owners[i].first;
                // std::list keeps element addresses stable, so comparing pointers finds a
                // connection still present. Entries already erased or closed are skipped.
                const bool known = std::any_of(connections.begin(), connections.end(),
                                               [c](const Connection& x) { return &x == c; });
                if (!known || c->client < 0 || silent)
                    continue;
                const bool client = owners[i].second == 0;
                const short ev = fds[i].revents;
                // Hang-up and error also lead to a read, whose 0 or error marks the side as ended.
                if (ev & (POLLIN | POLLHUP | POLLERR))
                    readFrom(*c, client);
                if (c->client < 0)
                    continue;
                // A client entry sends the server-to-client queue to the client, and a server
                // entry does the opposite. A failed destination ends that direction.
                if (!writeTo(client ? c->down : c->up, client ? c->client : c->server, at))
                    (client ? c->down : c->up).eof = true;
            }
            // pass on what became due without an event, and close the connections that ended
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = *it;
                if (c.client >= 0 && !silent) {
                    writeTo(c.up, c.server, at);
                    writeTo(c.down, c.client, at);
                }
                const bool ended = c.client < 0 || (c.up.eof && c.up.queue.empty()) ||
                                   (c.down.eof && c.down.queue.empty());
                if (ended) {
                    closeConnection(c);
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

// Only records the target; no socket opens until start.
LinkProxy::LinkProxy(QString targetHost, int targetPort, int maxConnections)
    : d(std::make_unique<State>()) {
    d->host = std::move(targetHost);
    d->port = targetPort;
    d->maxConnections = maxConnections;
}

// stopping is set and the pipe poked under the lock, but the join happens outside it, because the
// loop needs the lock to notice. Sockets close only once the thread is gone.
LinkProxy::~LinkProxy() {
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        if (d->wake[1] >= 0)
            d->poke();
    }
    if (d->thread.joinable())
        d->thread.join();
    for (Connection& c : d->connections)
        d->closeConnection(c);
    if (d->listener >= 0)
        ::close(d->listener);
    for (int fd : d->wake)
        if (fd >= 0)
            ::close(fd);
}

// The wake pipe comes first so poke works from the start. If listen fails, the pipe stays open
// until the destructor.
bool LinkProxy::start(QString* error) {
    if (pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!d->listen(0, error))
        return false;
    d->thread = std::thread([this] { d->loop(); });
    return true;
}

quint16 LinkProxy::port() const {
    std::lock_guard lock(d->mutex);
    return d->listenPort;
}

// Negative values become 0. Chunks already queued keep their due times.
void LinkProxy::setDelayMs(int msEachWay) {
    std::lock_guard lock(d->mutex);
    d->delayMs = qMax(0, msEachWay);
}

int LinkProxy::delayMs() const {
    std::lock_guard lock(d->mutex);
    return d->delayMs;
}

// Returns a copy taken under the lock, so the loop can keep counting.
LinkCounts LinkProxy::counts() const {
    std::lock_guard lock(d->mutex);
    return d->counts;
}

// opaque is kept because open links stay encrypted after a reset.
void LinkProxy::resetCounts() {
    std::lock_guard lock(d->mutex);
    const bool opaque = d->counts.opaque;
    d->counts = LinkCounts();
    d->counts.opaque = opaque;
    // a write waiting for its answer now belongs to no round trip counted any more
    for (Connection& c : d->connections)
        c.serverAnswered = true;
}

int LinkProxy::openConnections() const {
    std::lock_guard lock(d->mutex);
    return int(d->connections.size());
}

// Arms a single cut for the next matching message on any connection. An empty text disarms it.
void LinkProxy::cutAfterNextClientMessageContaining(const QByteArray& text) {
    std::lock_guard lock(d->mutex);
    d->cutText = text;
}

int LinkProxy::cuts() const {
    std::lock_guard lock(d->mutex);
    return d->cuts;
}

// The loop then polls no connection sockets and forwards nothing, even when due. Bytes wait in the
// kernel buffers and queues until resume.
void LinkProxy::goSilent() {
    std::lock_guard lock(d->mutex);
    d->silent = true;
    d->poke();
}

void LinkProxy::resume() {
    std::lock_guard lock(d->mutex);
    d->silent = false;
    d->poke();
}

// Only closes the sockets; the loop erases the connections on its next pass. refusing stops a poll
// still holding the old listener from accepting, and new connects fail since nothing listens.
void LinkProxy::dropAll() {
    std::lock_guard lock(d->mutex);
    for (Connection& c : d->connections)
        d->closeConnection(c);
    d->refusing = true;
    State::closeNow(d->listener);
    d->listener = -1;
    d->poke();
}

// Binds the port handed out before, so clients can reconnect to the same address. This fails if
// another socket took the port meanwhile. A listener that is still open is kept.
bool LinkProxy::acceptAgain() {
    std::lock_guard lock(d->mutex);
    if (d->listener < 0 && !d->listen(d->listenPort, nullptr))
        return false;
    d->refusing = false;
    d->poke();
    return true;
}

} // namespace freight::test
