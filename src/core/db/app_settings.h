#pragma once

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

    bool isEmbedded() const { return driver == QLatin1String("QSQLITE"); }
};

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

    DatabaseSettings database() const;
    QString userId() const; // [System] UserID, "1" by default

    QString value(const QString& key, const QString& fallback = {}) const;
    void setValue(const QString& key, const QString& value);

private:
    QString m_programDir;
};

} // namespace freight
