/*
 * Starts a private PostgreSQL cluster for a test and creates databases on it. The constructor
 * finds the server programs, runs initdb in a temporary folder, rewrites pg_hba.conf and starts
 * the server with pg_ctl. It sets m_ok only when every step passed and sets m_reason at the first
 * step that failed. run() executes each tool, as the postgres user when the test runs as root.
 * freshDatabase() creates numbered databases through a short-lived superuser connection over the
 * cluster's Unix socket.
 */
#include "support/postgres_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "core/db/dialect.h"
#include "core/db/pg_driver.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace freight::test {

namespace {
const char* kUser = "freightdesk";
}

PostgresServer::PostgresServer() {
    // the newest server installed
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Every version folder that holds initdb overwrites m_bin, so the last one listed wins; an
    // empty listing leaves m_bin empty.
    for (const QString& v : versions)
        if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
            m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
    if (m_bin.isEmpty()) {
        m_reason = QStringLiteral("no PostgreSQL server installed");
        return;
    }
    // the server refuses to run as root: it runs as the postgres user then
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            m_reason = QStringLiteral("running as root without a postgres user");
            return;
        }
        m_asPostgresUser = true;
        // initdb runs as postgres and must create the data folder inside the temporary folder, so
        // that folder is handed over first.
        if (chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_reason = QStringLiteral("cannot hand the folder to postgres");
            return;
        }
    }
    m_data = m_dir.filePath(QStringLiteral("data"));
    // Each test process gets one port in the range 20000–39999: pid 45123 gives 20000 + 5123 =
    // 25123. With TCP switched off below, the port only names the socket file.
    m_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
    QString out;
    if (!run({m_bin + QStringLiteral("initdb"), QStringLiteral("-D"), m_data, QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-U"), QLatin1String(kUser),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
             &out)) {
        m_reason = QStringLiteral("initdb failed: ") + out;
        return;
    }
    // the tests' own superuser comes in without a password; everyone else (the people of a
    // database set up with a login each) with theirs, as on a real server
    {
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        // Truncate replaces the file initdb wrote. The first matching line decides, so kUser's
        // trust line must come before the catch-all line.
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            hba.write(QStringLiteral("local all %1 trust\nlocal all all scram-sha-256\n")
                          .arg(QLatin1String(kUser))
                          .toUtf8()) < 0) {
            m_reason = QStringLiteral("cannot write pg_hba.conf: ") + hba.errorString();
            return;
        }
    }
    // -k puts the socket in the temporary folder, and an empty listen_addresses opens no TCP port;
    // fsync=off is acceptable because the cluster is thrown away.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off")
                                .arg(m_dir.path())
                                .arg(m_port);
    // -w makes pg_ctl return only once the server accepts connections, so freshDatabase can
    // connect right after.
    if (!run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-o"),
              options, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
              QStringLiteral("-w"), QStringLiteral("start")},
             &out)) {
        m_reason = QStringLiteral("the server did not start: ") + out;
        return;
    }
    m_ok = true;
}

PostgresServer::~PostgresServer() {
    // Immediate mode stops the server without a clean shutdown; m_dir removes the folder
    // afterwards.
    if (m_ok)
        run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PostgresServer::run(const QStringList& command, QString* output) {
    QProcess p;
    QStringList args = command;
    QString program = args.takeFirst();
    if (m_asPostgresUser) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
               args;
        program = QStringLiteral("runuser");
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Output is read even after a timeout. Success requires the process to finish within 60 s,
    // exit normally and return 0.
    const bool finished = p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

DatabaseSettings PostgresServer::freshDatabase() {
    DatabaseSettings s;
    s.driver = QStringLiteral("QPSQL");
    s.host = m_dir.path();
    s.port = m_port;
    s.user = QLatin1String(kUser);
    s.password.clear();
    // Databases are named fd1, fd2, … in the order they are created.
    s.name = QStringLiteral("fd%1").arg(++m_databases);
    // A unique connection name keeps admin connections apart. The block destroys the handle before
    // removeDatabase drops the name.
    const QString admin =
        QStringLiteral("pg-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = addServerDatabase(admin);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setDatabaseName(QStringLiteral("postgres"));
        // with the sessions' settings on the database, as --init gives them
        if (db.open() && QSqlQuery(db).exec(
                             QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                                 .arg(s.name)))
            for (const QString& sql : PostgresDialect::databaseSettingsSql(s.name))
                QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(admin);
    return s;
}

} // namespace freight::test
