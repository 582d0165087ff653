/*
 * Opens a plain TCP connection to a PostgreSQL server and sends the SSLRequest. If the server
 * agrees, it runs an OpenSSL client handshake that does not stop at a bad certificate, so the peer
 * certificate's subject, dates and OpenSSL's verification result can be read and turned into a
 * Verdict. connectTo supplies a blocking socket with send and receive timeouts, and SigpipeHeld
 * covers every write for the whole call. utc and oneLine turn OpenSSL's time and name structures
 * into Qt values. Each early return leaves verdict at Unknown, with the reason in detail.
 */
#include "core/db/server_certificate.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

namespace freight {

namespace {

using Verdict = ServerCertificate::Verdict;

// A server that hangs up in the middle of the handshake must not end the program with
// SIGPIPE: the signal is held back for this thread while we write, and dropped after.
class SigpipeHeld {
public:
    // Blocks SIGPIPE for the calling thread only and saves the previous mask in m_old. It also
    // notes whether a SIGPIPE was already pending, so the destructor consumes only a signal raised
    // while it was alive.
    SigpipeHeld() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    // A SIGPIPE that became pending during this object's life is taken off the queue before the
    // old mask comes back; otherwise unblocking would deliver it at once. One that was pending
    // beforehand is left alone.
    ~SigpipeHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            // A zero timeout makes sigtimedwait return at once: it only removes the pending signal
            // and never waits.
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

class Socket {
public:
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// A TCP connection to the first address of host that answers within the time.
bool connectTo(Socket& s, const QString& host, int port, int timeoutMs, QString* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes to getaddrinfo as a service string: 5432 becomes "5432".
    const int rc = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                               &hints, &found);
    if (rc != 0) {
        *why = QString::fromLocal8Bit(gai_strerror(rc));
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        // EINPROGRESS means the connect is under way. Writability within timeoutMs ends the wait,
        // and SO_ERROR then says whether it succeeded.
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::poll(&p, 1, timeoutMs) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            // poll returning 0 leaves err at 0, so errno becomes ETIMEDOUT and the message below
            // reads as a timeout.
            if (!ok)
                errno = err ? err : ETIMEDOUT;
        }
        // Back to blocking mode for send, recv and OpenSSL. From here each single read or write is
        // bounded by the same timeout instead.
        if (ok) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // Splits milliseconds into seconds and microseconds: 5000 gives {5, 0}, and 2500 gives
            // {2, 500000}.
            const timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            s.fd = fd;
            break;
        }
        *why = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
    }
    freeaddrinfo(found);
    return s.fd >= 0;
}

// Takes the earliest error on this thread's OpenSSL queue and clears the rest, so stale entries
// cannot be reported for a later call. An empty queue, as when the peer just closes, gives a
// generic text.
QString openSslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("the handshake failed");
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions. A null or unparsable time gives
// an invalid QDateTime.
QDateTime utc(const ASN1_TIME* t) {
    tm when{};
    if (!t || ASN1_TIME_to_tm(t, &when) != 1)
        return {};
    return QDateTime(QDate(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday),
                     QTime(when.tm_hour, when.tm_min, when.tm_sec), QTimeZone::utc());
}

QString oneLine(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    // RFC 2253 form without ASN1_STRFLGS_ESC_MSB, so non-ASCII bytes stay as UTF-8 instead of
    // becoming escapes. The memory BIO's data has no terminating NUL, so its length n is passed.
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    QString s = QString::fromUtf8(data, int(n));
    BIO_free(out);
    return s;
}

} // namespace

ServerCertificate inspectServerCertificate(const QString& host, int port, const QString& caFile,
                                           int timeoutMs) {
    ServerCertificate c;
    // An empty host or one starting with '/' names a Unix-socket directory, as in libpq, where
    // there is no TLS to inspect.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/'))) {
        c.detail = QStringLiteral("a socket folder has no SSL");
        return c;
    }
    const QString ca =
        caFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.postgresql/root.crt") : caFile;
    // Declared before the socket and the OpenSSL objects, so it outlives them and also covers the
    // writes of SSL_shutdown.
    SigpipeHeld held;
    Socket s;
    if (!connectTo(s, host, port, timeoutMs, &c.detail))
        return c;
    // PostgreSQL's SSLRequest: length 8, code 1234.5679; the server answers S (go on) or N
    static const char request[8] = {0, 0, 0, 8, 0x04, char(0xD2), 0x16, 0x2F};
    char answer = 0;
    // Exactly one answer byte is read. A receive timeout or a closed connection returns something
    // other than 1, and errno gives the reason.
    if (::send(s.fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request) ||
        ::recv(s.fd, &answer, 1, 0) != 1) {
        c.detail = QString::fromLocal8Bit(strerror(errno));
        return c;
    }
    if (answer != 'S') {
        c.detail = QStringLiteral("the server does not support SSL");
        return c;
    }
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    if (!ctx) {
        c.detail = openSslError();
        return c;
    }
    if (SSL_CTX_load_verify_locations(ctx.get(), QFile::encodeName(ca).constData(), nullptr) != 1) {
        c.detail = QStringLiteral("cannot read the CA file: ") + openSslError();
        return c;
    }
    // the handshake goes on whatever the certificate is; OpenSSL keeps its verdict for us
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    // The handshake runs on the now-blocking socket, so each read or write in it is bounded by the
    // socket timeouts.
    if (!ssl || SSL_set_fd(ssl.get(), s.fd) != 1 || SSL_connect(ssl.get()) != 1) {
        c.detail = openSslError();
        return c;
    }
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl.get()),
                                                     X509_free);
    if (!cert) {
        c.detail = QStringLiteral("the server showed no certificate");
        return c;
    }
    c.subject = oneLine(X509_get_subject_name(cert.get()));
    c.notBefore = utc(X509_get0_notBefore(cert.get()));
    c.notAfter = utc(X509_get0_notAfter(cert.get()));
    const long result = SSL_get_verify_result(ssl.get());
    c.detail = QString::fromUtf8(X509_verify_cert_error_string(result));
    // Only the two date errors get their own verdicts. Any other code, such as an unknown issuer
    // or a self-signed certificate, counts as Untrusted.
    switch (result) {
    case X509_V_OK:
        c.verdict = Verdict::Trusted;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        c.verdict = Verdict::Expired;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        c.verdict = Verdict::NotYetValid;
        break;
    default:
        c.verdict = Verdict::Untrusted;
        break;
    }
    SSL_shutdown(ssl.get());
    return c;
}

} // namespace freight
