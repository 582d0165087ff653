#include "core/db/app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "core/db/dialect.h"

namespace freight {

QFileDevice::Permissions privateFileMode(const QString& folder) {
    // The database holds everyone's documents and the accounts' password hashes: a file the
    // program makes is its owner's only (0600). A folder set up to be shared by a group
    // (group-writable and setgid, so that every file made in it belongs to the folder's
    // group) gives that group the same rights (0660), so its people can go on working on
    // it. A folder that merely happens to be group-writable does not: a file made there
    // belongs to its maker's own group, which may be everyone's ("users").
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP))
        mode |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
#else
    Q_UNUSED(folder);
#endif
    return mode;
}

QString AppSettings::defaultIniText() {
    return QStringLiteral(
        "; freightdesk settings. Paths are relative to the program folder.\n"
        "[System]\n"
        "UserID=1\n"
        "\n"
        "[Database]\n"
        "; QSQLITE: the embedded file below. QPSQL: a PostgreSQL server (Host, Port, Name, User, "
        "Password).\n"
        "; A server over the network: SslMode=verify-full and SslRootCert=the server's CA file (a "
        "path\n"
        "; relative to this folder, e.g. freightdesk-ca.crt), which the server's administrator "
        "gives out.\n"
        "Driver=QSQLITE\n"
        "Path=Data/Data.db\n"
        "Host=localhost\n"
        "Port=5432\n"
        "Name=freightdesk\n"
        "User=freightdesk\n"
        "\n"
        "[Delivery]\n"
        "; days an arrived note may wait for its consignee before 到货通知 marks it\n"
        "NoticeDays=3\n"
        "\n"
        "[COD]\n"
        "; the shipper's fee for collecting the price of the goods (代收货款): a share of it, at "
        "least "
        "MinFee yuan\n"
        "FeeRate=0.01\n"
        "MinFee=2\n");
}

SettingsCheck AppSettings::check() {
    SettingsCheck c;
    const QString path = QDir::toNativeSeparators(iniPath());
    const QString stop = QStringLiteral("程序没有启动。请改正或恢复这个文件后再试。");
    QFile file(iniPath());
    if (!file.exists()) {
        if (!QDir().mkpath(m_programDir) ||
            !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFileMode(m_programDir)) ||
            file.write(defaultIniText().toUtf8()) < 0 || !file.flush()) {
            c.ok = false;
            c.message = QStringLiteral("没有找到设置文件 %1，也无法新建它：%2\n%3")
                            .arg(path, file.errorString(), stop);
            return c;
        }
        file.close();
        c.written = true;
        c.message =
            QStringLiteral(
                "没有找到设置文件，已按默认设置新建 %1：数据保存在程序文件夹的 Data/Data.db。")
                .arg(path);
        return c;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        c.ok = false;
        c.message =
            QStringLiteral("无法读取设置文件 %1：%2\n%3").arg(path, file.errorString(), stop);
        return c;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QSettings ini(iniPath(), QSettings::IniFormat);
    const QString driver =
        ini.value(QStringLiteral("Database/Driver")).toString().trimmed().toUpper();
    if (ini.status() != QSettings::NoError || bytes.contains('\0')) {
        c.ok = false;
        c.message = QStringLiteral("设置文件 %1 已损坏，无法读取。\n%2").arg(path, stop);
    } else if (driver.isEmpty()) {
        c.ok = false;
        c.message = QStringLiteral("设置文件 %1 没有指定数据库（[Database] 中的 Driver）。\n%2")
                        .arg(path, stop);
    } else if (!Dialect::forDriver(driver)) {
        c.ok = false;
        c.message = QStringLiteral("设置文件 %1 指定了不认识的数据库驱动“%2”（可用：QSQLITE "
                                   "嵌入式文件，QPSQL PostgreSQL 服务器）。\n%3")
                        .arg(path, driver, stop);
    }
    return c;
}

AppSettings::AppSettings(QString programDir) : m_programDir(QDir(programDir).absolutePath()) {}

QString AppSettings::defaultDatabasePassword() {
    return QStringLiteral("pkwzle.83.obu");
}

QString AppSettings::iniPath() const {
    return QDir(m_programDir).filePath(QStringLiteral("system.ini"));
}

QString AppSettings::resolve(const QString& path) const {
    return QDir::cleanPath(QDir(m_programDir).absoluteFilePath(path));
}

DatabaseSettings AppSettings::database() const {
    QSettings ini(iniPath(), QSettings::IniFormat);
    DatabaseSettings d;
    ini.beginGroup(QStringLiteral("Database"));
    d.driver = ini.value(QStringLiteral("Driver"), d.driver).toString().trimmed().toUpper();
    d.path = ini.value(QStringLiteral("Path"), d.path).toString();
    // a server's password is the server's: without one in the settings, libpq's password file
    // gives it (the built-in password is for the embedded file only)
    d.password = ini.value(QStringLiteral("Password"),
                           d.isEmbedded() ? defaultDatabasePassword() : QString())
                     .toString();
    d.host = ini.value(QStringLiteral("Host"), d.host).toString();
    d.port = ini.value(QStringLiteral("Port"), d.port).toInt();
    d.name = ini.value(QStringLiteral("Name"), d.name).toString();
    d.user = ini.value(QStringLiteral("User"), d.user).toString();
    d.sslMode = ini.value(QStringLiteral("SslMode")).toString().trimmed();
    d.passwordFile = ini.value(QStringLiteral("PasswordFile")).toString().trimmed();
    d.sslRootCert = ini.value(QStringLiteral("SslRootCert")).toString().trimmed();
    ini.endGroup();
    d.station = ini.value(QStringLiteral("Station/Name")).toString().trimmed();
    // files named in the settings: ~ is the home folder, a relative path is in the program folder
    const auto localFile = [this](QString& path) {
        if (!path.isEmpty())
            path = resolve(QDir::fromNativeSeparators(path).replace(
                QRegularExpression(QStringLiteral("^~(?=/|$)")), QDir::homePath()));
    };
    localFile(d.passwordFile);
    localFile(d.sslRootCert);
    if (d.isEmbedded())
        d.path = resolve(d.path);
    return d;
}

void AppSettings::setStation(const QString& stageName) {
    setValue(QStringLiteral("Station/Name"), stageName);
}

QString AppSettings::userId() const {
    return value(QStringLiteral("System/UserID"), QStringLiteral("1"));
}

QString AppSettings::value(const QString& key, const QString& fallback) const {
    QSettings ini(iniPath(), QSettings::IniFormat);
    return ini.value(key, fallback).toString();
}

void AppSettings::setValue(const QString& key, const QString& value) {
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

} // namespace freight
