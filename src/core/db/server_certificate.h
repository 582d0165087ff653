#pragma once

#include <QDateTime>
#include <QString>

namespace freight {

// What a PostgreSQL server's certificate is, looked at by ourselves. libpq refuses a
// certificate it cannot trust with one text ("certificate verify failed") whatever the
// reason; the person at the station must know whether it has expired (the administrator
// renews it) or is signed by another authority (a wrong CA file, or not our server).
struct ServerCertificate {
    enum class Verdict {
        Unknown,     // no answer: the server could not be reached, or spoke no SSL
        Trusted,     // signed by the CA file and within its dates
        Expired,     // past its end date
        NotYetValid, // before its start date (often a clock set wrong)
        Untrusted,   // not signed by the CA file (or the file holds no usable certificate)
    };
    Verdict verdict = Verdict::Unknown;
    QString subject;               // the certificate's subject, one line
    QDateTime notBefore, notAfter; // in UTC
    QString detail;                // OpenSSL's words for the verdict, or why there is none
};

// Connects to host:port, asks for SSL as libpq does, and checks the certificate the server
// shows against caFile (empty: libpq's ~/.postgresql/root.crt). Only the certificate is
// looked at: the handshake is dropped before any login. A host that is a socket folder
// (starting with '/') has no SSL and gives Unknown.
ServerCertificate inspectServerCertificate(const QString& host, int port, const QString& caFile,
                                           int timeoutMs = 5000);

} // namespace freight
