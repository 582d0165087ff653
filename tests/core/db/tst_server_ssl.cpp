#include <QtTest>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/pg_driver.h"
#include "core/db/safekeeping.h"

using namespace freight;

// A station away from the server talks to it encrypted and makes sure it talks to the right
// server. The server here is the one scripts/local-server.sh makes, set up as a station's
// administrator would from the README; the test then serves other certificates from it to
// see each refusal say what is wrong.
class TestServerSsl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rootCertSetting_data();
    void rootCertSetting();
    void scriptMakesNoRoleForStations();
    void stationWithVerifyFullConnects_data();
    void stationWithVerifyFullConnects();
    void refusedWithItsReason_data();
    void refusedWithItsReason();
    void backupOverVerifyFull();

private:
    bool runScript(const QString& command, QString* output);
    // A certificate for these names signed by ca (files base.crt and base.key in m_certs);
    // days below zero give one that has already expired.
    void makeCertificate(const QString& base, const QString& ca, const QString& names, int days);
    // Serves the certificate pair (empty: the script's own) or no SSL at all, and waits
    // until new connections get it.
    void serve(const QString& base, bool ssl);
    QSqlDatabase adminConnection();
    // The station's [Database] section as the script printed it, in a program folder.
    DatabaseSettings station(const QMap<QString, QString>& overrides = {});
    bool openDirect(const DatabaseSettings& s, QString* error, bool* encrypted);

    QTemporaryDir m_dir;
    QString m_serverDir, m_certs, m_caFile, m_output;
    int m_port = 0;
    bool m_started = false;
    QMap<QString, QString> m_admin, m_station; // the printed sections, key → value
    QString m_adminConnection;
};

namespace {
QString openssl() {
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool done = p.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << out;
        return false;
    }
    return true;
}

// The key = value lines of the [Database] section that follows a line containing heading.
QMap<QString, QString> section(const QString& text, const QString& heading) {
    QMap<QString, QString> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    int i = 0;
    while (i < lines.size() && !lines.at(i).contains(heading))
        ++i;
    while (i < lines.size() && lines.at(i).trimmed() != QLatin1String("[Database]"))
        ++i;
    for (++i; i < lines.size() && lines.at(i).contains(QLatin1Char('=')); ++i)
        out.insert(lines.at(i).section(QLatin1Char('='), 0, 0),
                   lines.at(i).section(QLatin1Char('='), 1));
    return out;
}

// Files the server reads belong to the user it runs as.
void giveToServer(const QString& path) {
    if (geteuid() != 0)
        return;
    if (const passwd* pw = getpwnam("postgres"))
        QVERIFY(chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0);
}
} // namespace

bool TestServerSsl::runScript(const QString& command, QString* output) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FREIGHT_PG_PORT"), QString::number(m_port));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(FREIGHT_SOURCE_DIR "/scripts/local-server.sh"), {command, m_serverDir});
    const bool done = p.waitForFinished(180000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "local-server.sh" << command << "failed:" << err;
        return false;
    }
    return true;
}

void TestServerSsl::initTestCase() {
    bool server = false;
    for (const QString& v :
         QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        server =
            server || QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v));
    if (!server)
        QSKIP("no PostgreSQL server here");
    QVERIFY2(!openssl().isEmpty(), "openssl is missing (scripts/setup.sh installs it)");
    // the server runs as postgres when the test runs as root: it must reach the folder
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther |
                                                    QFile::ReadOther));
    m_serverDir = m_dir.filePath(QStringLiteral("pg"));
    m_certs = m_dir.filePath(QStringLiteral("certs"));
    QVERIFY(QDir().mkpath(m_certs));
    QVERIFY(QFile::setPermissions(m_certs, QFile::permissions(m_certs) | QFile::ExeOther |
                                               QFile::ReadOther));
    m_port = 40000 + int(QCoreApplication::applicationPid() % 20000);
    QVERIFY(runScript(QStringLiteral("start"), &m_output));
    m_started = true;
    m_admin = section(m_output, QStringLiteral("The administrator's connection"));
    m_station = section(m_output, QStringLiteral("Each station's system.ini"));
    QVERIFY2(!m_admin.isEmpty() && !m_station.isEmpty(), qPrintable(m_output));
    m_caFile = m_station.value(QStringLiteral("SslRootCert"));
    QVERIFY2(QFileInfo::exists(m_caFile), qPrintable(m_output));
}

void TestServerSsl::cleanupTestCase() {
    if (!m_adminConnection.isEmpty()) {
        QSqlDatabase::database(m_adminConnection, false).close();
        QSqlDatabase::removeDatabase(m_adminConnection);
    }
    if (m_started)
        runScript(QStringLiteral("stop"), nullptr);
}

// The CA file is named like the password file: in the program folder, from the home folder
// or anywhere, and reaches libpq quoted as it reads values.
void TestServerSsl::rootCertSetting_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("option");
    QTest::newRow("beside the program") << "server-ca.crt"
                                        << "PROGRAM/server-ca.crt"
                                        << "sslrootcert='PROGRAM/server-ca.crt'";
    QTest::newRow("in the home folder") << "~/freight/ca.crt"
                                        << "HOME/freight/ca.crt"
                                        << "sslrootcert='HOME/freight/ca.crt'";
    QTest::newRow("a quote in the path") << "/srv/o'brien/ca.crt"
                                         << "/srv/o'brien/ca.crt"
                                         << "sslrootcert='/srv/o\\'brien/ca.crt'";
}

void TestServerSsl::rootCertSetting() {
    QFETCH(QString, written);
    QFETCH(QString, path);
    QFETCH(QString, option);
    QTemporaryDir program;
    AppSettings settings(program.path());
    settings.setValue("Database/Driver", "QPSQL");
    settings.setValue("Database/SslMode", "verify-full");
    settings.setValue("Database/SslRootCert", written);
    settings.setValue("Database/PasswordFile", "pgpass");
    const DatabaseSettings d = settings.database();
    const auto place = [&](QString s) {
        return s.replace("PROGRAM", QDir(program.path()).absolutePath())
            .replace("HOME", QDir::homePath());
    };
    QCOMPARE(d.sslRootCert, place(path));
    QCOMPARE(d.passwordFile,
             QDir(program.path()).absoluteFilePath("pgpass")); // not taken for the CA file
    Database db(d);
    const QString options = QSqlDatabase::database(db.connectionName(), false).connectOptions();
    QVERIFY2(options.contains(place(option)) && options.contains("sslmode='verify-full'"),
             qPrintable(options));
}

QSqlDatabase TestServerSsl::adminConnection() {
    if (m_adminConnection.isEmpty()) {
        m_adminConnection =
            QStringLiteral("ssl-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlDatabase db = addServerDatabase(m_adminConnection);
        // over the local socket, which needs no certificate: the server can be set without SSL
        db.setHostName(m_serverDir + QStringLiteral("/data"));
        db.setPort(m_port);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(m_admin.value(QStringLiteral("User")));
        db.setConnectOptions(
            QStringLiteral("passfile='%1'").arg(m_admin.value(QStringLiteral("PasswordFile"))));
    }
    QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
    if (!db.isOpen() && !db.open())
        qWarning() << "admin connection:" << db.lastError().text();
    return db;
}

DatabaseSettings TestServerSsl::station(const QMap<QString, QString>& overrides) {
    QTemporaryDir program;
    program.setAutoRemove(true);
    AppSettings settings(program.path());
    QMap<QString, QString> lines = m_station;
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        lines.insert(it.key(), it.value());
    for (auto it = lines.begin(); it != lines.end(); ++it)
        settings.setValue(QStringLiteral("Database/") + it.key(), it.value());
    return settings.database();
}

bool TestServerSsl::openDirect(const DatabaseSettings& s, QString* error, bool* encrypted) {
    const QString name =
        QStringLiteral("ssl-station-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = addServerDatabase(name);
        PostgresDialect().configure(db, s);
        ok = db.open();
        if (!ok) {
            *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            *encrypted = q.exec(QStringLiteral(
                             "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) &&
                         q.next() && q.value(0).toBool();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The cluster's only superuser is the administrator's, and it is the only role that logs in:
// stations get nothing to share. Its password is nowhere in what the script printed.
void TestServerSsl::scriptMakesNoRoleForStations() {
    QSqlDatabase db = adminConnection();
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT string_agg(rolname, ',') FROM pg_roles WHERE rolsuper OR rolcanlogin") &&
            q.next());
    QCOMPARE(q.value(0).toString(), m_admin.value("User"));

    QCOMPARE(m_station.value("SslMode"), QString("verify-full"));
    QCOMPARE(m_admin.value("SslMode"), QString("verify-full"));
    QVERIFY(!m_station.contains("Password") && !m_station.contains("PasswordFile") &&
            !m_station.contains("User"));
    QFile pgpass(m_admin.value("PasswordFile"));
    QVERIFY(pgpass.open(QIODevice::ReadOnly));
    QCOMPARE(pgpass.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const QString password = QString::fromUtf8(pgpass.readLine()).trimmed().section(':', -1);
    QVERIFY(password.size() >= 16);
    QVERIFY(!m_output.contains(password));
}

// The administrator's lines work with the host written either way (one password file line
// each), and a station's person logs in with verify-full against the CA file the script made.
// Without SSL nobody gets in over the network.
void TestServerSsl::stationWithVerifyFullConnects_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<bool>("opens");
    QTest::newRow("administrator, localhost") << "localhost" << true << "verify-full" << true;
    QTest::newRow("administrator, 127.0.0.1") << "127.0.0.1" << true << "verify-full" << true;
    QTest::newRow("person, localhost") << "localhost" << false << "verify-full" << true;
    QTest::newRow("person, 127.0.0.1") << "127.0.0.1" << false << "verify-full" << true;
    QTest::newRow("person without SSL") << "127.0.0.1" << false << "disable" << false;
}

void TestServerSsl::stationWithVerifyFullConnects() {
    QFETCH(QString, host);
    QFETCH(bool, admin);
    QFETCH(QString, sslMode);
    QFETCH(bool, opens);
    serve({}, true);
    QSqlDatabase a = adminConnection();
    QSqlQuery q(a);
    // a person's login as the accounts make them: no superuser, a password of their own
    if (!q.exec("SELECT 1 FROM pg_roles WHERE rolname = 'ssl_clerk'") || !q.next())
        QVERIFY2(q.exec("CREATE ROLE ssl_clerk LOGIN PASSWORD 'clerk-Pw-7341'"),
                 qPrintable(q.lastError().text()));
    DatabaseSettings s = station({{"Host", host}, {"SslMode", sslMode}});
    if (admin) {
        s.user = m_admin.value("User");
        s.passwordFile = m_admin.value("PasswordFile");
        QCOMPARE(s.sslRootCert, m_admin.value("SslRootCert"));
    } else {
        s.user = "ssl_clerk";
        s.password = "clerk-Pw-7341";
    }
    QString error;
    bool encrypted = false;
    QCOMPARE(openDirect(s, &error, &encrypted), opens);
    if (opens)
        QVERIFY(encrypted);
    else
        QVERIFY2(error.contains("no encryption"), qPrintable(error));
}

void TestServerSsl::makeCertificate(const QString& base, const QString& ca, const QString& names,
                                    int days) {
    const QString key = QDir(m_certs).filePath(base + ".key"),
                  crt = QDir(m_certs).filePath(base + ".crt"),
                  csr = QDir(m_certs).filePath(base + ".csr"),
                  ext = QDir(m_certs).filePath(base + ".ext");
    if (ca.isEmpty()) { // an authority of its own
        QVERIFY(run(openssl(), {"req", "-new", "-x509", "-days", "30", "-nodes", "-subj",
                                "/CN=" + base, "-keyout", key, "-out", crt}));
        return;
    }
    const QString caKey = QFileInfo(ca).path() + "/" + QFileInfo(ca).completeBaseName() + ".key";
    QVERIFY(run(openssl(),
                {"req", "-new", "-nodes", "-subj",
                 "/CN=" + names.section(',', 0, 0).section(':', 1), "-keyout", key, "-out", csr}));
    QFile e(ext);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.write(("subjectAltName=" + names + "\n").toUtf8());
    e.close();
    // -days -1: the certificate ended the moment it began (OpenSSL 3.0's x509 takes no end date)
    QVERIFY(run(openssl(), {"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey,
                            "-CAcreateserial", "-CAserial", QDir(m_certs).filePath("serial"),
                            "-days", QString::number(days), "-extfile", ext, "-out", crt}));
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    giveToServer(key);
    giveToServer(crt);
}

void TestServerSsl::serve(const QString& base, bool ssl) {
    QSqlDatabase db = adminConnection();
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    const QString crt =
        base.isEmpty() ? QStringLiteral("server.crt") : QDir(m_certs).filePath(base + ".crt");
    const QString key =
        base.isEmpty() ? QStringLiteral("server.key") : QDir(m_certs).filePath(base + ".key");
    QSqlQuery q(db);
    // settings of the server's own, from this test's own paths (ALTER SYSTEM takes no parameters)
    QVERIFY(q.exec(QStringLiteral("ALTER SYSTEM SET ssl_cert_file = '%1'").arg(crt)));
    QVERIFY(q.exec(QStringLiteral("ALTER SYSTEM SET ssl_key_file = '%1'").arg(key)));
    QVERIFY(q.exec(QStringLiteral("ALTER SYSTEM SET ssl = %1").arg(ssl ? "on" : "off")));
    QVERIFY(q.exec(QStringLiteral("SELECT pg_reload_conf()")));
    // the server takes it when it has read its files again: new connections show it
    const auto served = [&] {
        db.close();
        QSqlQuery now(adminConnection());
        return now.exec(
                   "SELECT current_setting('ssl_cert_file') || ' ' || current_setting('ssl')") &&
               now.next() && now.value(0).toString() == crt + (ssl ? " on" : " off");
    };
    QTRY_VERIFY(served());
}

// Each reason a station does not connect is said in words the person can act on, naming
// the setting or the file, with libpq's own words after it.
void TestServerSsl::refusedWithItsReason_data() {
    QTest::addColumn<QString>("served"); // a certificate made below, or "" for no SSL
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("caFile"); // "" for the script's CA
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("said"); // in the message
    QTest::addColumn<QString>("libpq");    // libpq's words in the message
    QTest::newRow("wrong host name") << "elsewhere"
                                     << "127.0.0.1"
                                     << "verify-full"
                                     << "" << int(DbErrorKind::CertificateHostMismatch)
                                     << QStringList{"证书不是为“127.0.0.1”签发的", "Database/Host"}
                                     << "does not match host name";
    QTest::newRow("another authority")
        << "good"
        << "localhost"
        << "verify-full"
        << "other-ca.crt" << int(DbErrorKind::CertificateUntrusted)
        << QStringList{"不是由证书机构文件", "other-ca.crt", "Database/SslRootCert"}
        << "certificate verify failed";
    QTest::newRow("expired") << "expired"
                             << "localhost"
                             << "verify-full"
                             << "" << int(DbErrorKind::CertificateExpired)
                             << QStringList{"已过期",
                                            QDate::currentDate().addDays(-1).toString("yyyy-MM-dd")}
                             << "certificate verify failed";
    // with a CA file named, libpq checks the certificate under require too (not the host name)
    QTest::newRow("expired, require") << "expired"
                                      << "localhost"
                                      << "require"
                                      << "" << int(DbErrorKind::CertificateExpired)
                                      << QStringList{"已过期"} << "certificate verify failed";
    QTest::newRow("no CA file") << "good"
                                << "localhost"
                                << "verify-full"
                                << "missing-ca.crt" << int(DbErrorKind::CaFileMissing)
                                << QStringList{"找不到或读不了证书机构文件", "missing-ca.crt",
                                               "Database/SslRootCert"}
                                << "root certificate file";
    QTest::newRow("server without SSL")
        << ""
        << "localhost"
        << "require"
        << "" << int(DbErrorKind::SslRequired)
        << QStringList{"没有启用加密连接", "SslMode 是 require"} << "does not support SSL";
}

void TestServerSsl::refusedWithItsReason() {
    QFETCH(QString, served);
    QFETCH(QString, host);
    QFETCH(QString, sslMode);
    QFETCH(QString, caFile);
    QFETCH(int, kind);
    QFETCH(QStringList, said);
    QFETCH(QString, libpq);
    if (!QFileInfo::exists(QDir(m_certs).filePath("good.crt"))) {
        makeCertificate("good", m_caFile, "DNS:localhost,IP:127.0.0.1", 30);
        makeCertificate("elsewhere", m_caFile, "DNS:freight-server.example", 30);
        makeCertificate("expired", m_caFile, "DNS:localhost,IP:127.0.0.1", -1);
        makeCertificate("other-ca", {}, {}, 30);
    }
    serve(served, !served.isEmpty());
    QMap<QString, QString> lines{{"Host", host}, {"SslMode", sslMode}};
    if (!caFile.isEmpty())
        lines.insert("SslRootCert", QDir(m_certs).filePath(caFile));
    DatabaseSettings s = station(lines);
    // the refusal comes before any login is asked for
    s.user = "ssl_nobody";
    s.password = "not-asked-3329";
    Database db(s);
    QVERIFY(!db.open());
    const QString message = db.lastError();
    QCOMPARE(int(db.lastErrorKind()), kind);
    for (const QString& words : said)
        QVERIFY2(message.contains(words), qPrintable(message));
    QVERIFY2(message.contains(QRegularExpression("\n（[^）]*" + QRegularExpression::escape(libpq))),
             qPrintable(message));
    QVERIFY2(!message.contains("not-asked-3329"), qPrintable(message));
}

// 数据备份 on a server reached with verify-full: pg_dump checks the certificate against the
// same CA file as the program's connection (there is none in the home folder here).
void TestServerSsl::backupOverVerifyFull() {
    serve({}, true);
    QVERIFY(!QFileInfo::exists(QDir::homePath() + "/.postgresql/root.crt"));
    DatabaseSettings s = station({{"Host", "localhost"}, {"SslMode", "verify-full"}});
    s.user = m_admin.value("User");
    s.passwordFile = m_admin.value("PasswordFile");
    QVERIFY(!s.sslRootCert.isEmpty());
    Database db(s);
    QVERIFY2(db.open(), qPrintable(db.lastError()));
    QTemporaryDir out;
    const QString file = out.filePath("server.dump");
    QString err;
    QVERIFY2(safekeeping::backup(db, file, {}, &err), qPrintable(err));
    QVERIFY(QFileInfo(file).size() > 0);
}

QTEST_GUILESS_MAIN(TestServerSsl)
#include "tst_server_ssl.moc"
