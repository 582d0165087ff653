#include "core/db/app_settings.h"

#include <QDir>
#include <QSettings>

namespace freight {

AppSettings::AppSettings(QString programDir) : m_programDir(QDir(programDir).absolutePath()) {}

QString AppSettings::defaultDatabasePassword() { return QStringLiteral("pkwzle.83.obu"); }

QString AppSettings::iniPath() const { return QDir(m_programDir).filePath(QStringLiteral("system.ini")); }

QString AppSettings::resolve(const QString& path) const {
    return QDir::cleanPath(QDir(m_programDir).absoluteFilePath(path));
}

DatabaseSettings AppSettings::database() const {
    QSettings ini(iniPath(), QSettings::IniFormat);
    DatabaseSettings d;
    ini.beginGroup(QStringLiteral("Database"));
    d.driver = ini.value(QStringLiteral("Driver"), d.driver).toString().trimmed().toUpper();
    d.path = ini.value(QStringLiteral("Path"), d.path).toString();
    d.password = ini.value(QStringLiteral("Password"), defaultDatabasePassword()).toString();
    d.host = ini.value(QStringLiteral("Host"), d.host).toString();
    d.port = ini.value(QStringLiteral("Port"), d.port).toInt();
    d.name = ini.value(QStringLiteral("Name"), d.name).toString();
    d.user = ini.value(QStringLiteral("User"), d.user).toString();
    ini.endGroup();
    if (d.isEmbedded())
        d.path = resolve(d.path);
    return d;
}

QString AppSettings::userId() const { return value(QStringLiteral("System/UserID"), QStringLiteral("1")); }

QString AppSettings::value(const QString& key, const QString& fallback) const {
    QSettings ini(iniPath(), QSettings::IniFormat);
    return ini.value(key, fallback).toString();
}

void AppSettings::setValue(const QString& key, const QString& value) {
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

} // namespace freight
