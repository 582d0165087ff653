#pragma once

#include <QFileDevice>
#include <QString>

namespace freight {

// Connection settings of section [Database] in system.ini.
struct DatabaseSettings {
    QString driver = QStringLiteral("QSQLITE");
    QString path = QStringLiteral("Data/Data.db"); // embedded file, relative to the program folder
    QString password;                              // used where the engine takes one
    QString host = QStringLiteral("localhost");
    int port = 5432;
    QString name = QStringLiteral("freightdesk");
    QString user = QStringLiteral("freightdesk");
    QString sslMode;      // a server's SSL mode (libpq's sslmode); empty: libpq's default
    QString passwordFile; // a server's password file (libpq's format); empty: ~/.pgpass
    // The certificate authority that signed the server's certificate (libpq's sslrootcert),
    // for SslMode verify-ca or verify-full; empty: libpq's ~/.postgresql/root.crt
    QString sslRootCert;
    // This installation's own station ([Station] Name, a stage_name): on a shared server the
    // current station of this program; on the embedded file the is_now mark decides.
    QString station;

    bool isEmbedded() const { return driver == QLatin1String("QSQLITE"); }
};

// What the start found of system.ini: usable, written anew with defaults, or a problem that
// stops the start (named with the file).
struct SettingsCheck {
    bool ok = true;
    bool written = false; // there was none: one with the defaults was written
    QString message;      // for the user: the problem, or the note that defaults were written
};

// Permissions for a file the program creates in the folder: for its owner only (0600), or
// also for the folder's group where the folder is shared with the group (group-writable and
// setgid: 0660).
QFileDevice::Permissions privateFileMode(const QString& folder);

// system.ini in the program folder, read through QSettings in INI format.
class AppSettings {
public:
    explicit AppSettings(QString programDir);

    // The password the database was protected with before it became a setting.
    static QString defaultDatabasePassword();

    const QString& programDir() const { return m_programDir; }
    QString iniPath() const;
    // A path from the settings made absolute against the program folder.
    QString resolve(const QString& path) const;

    // Checked once at start, before anything is opened: a missing file is written with the
    // defaults; an unreadable or garbled one, or one without a known database driver, stops
    // the start, so that the program never works on a database the settings did not name.
    SettingsCheck check();
    static QString defaultIniText();

    DatabaseSettings database() const;
    QString userId() const;                    // [System] UserID, "1" by default
    void setStation(const QString& stageName); // [Station] Name

    QString value(const QString& key, const QString& fallback = {}) const;
    void setValue(const QString& key, const QString& value);

private:
    QString m_programDir;
};

} // namespace freight
