#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QtTest>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/safekeeping.h"
#include "core/db/transaction.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// Areas with a long name each: enough rows that a list keeps its statement open.
void addAreas(Database& db, int from, int count) {
    Transaction unit(db);
    for (int i = from; i < from + count; ++i)
        QVERIFY2(db.exec(QStringLiteral("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)"),
                         {i, QStringLiteral("区域%1-").arg(i) + QString(300, QLatin1Char('x'))}),
                 qPrintable(db.lastError()));
    QVERIFY(unit.commit());
}

int areaCount(Database& db) { return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Area")).toInt(); }

// A small filesystem of the test's own, where the disk can run full; empty when this machine
// does not let the test mount one.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size) {
        m_path = m_dir.path();
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_path}) == 0)
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    bool mounted() const { return m_mounted; }
    QString path(const QString& name) const { return QDir(m_path).filePath(name); }
    bool remount(const QString& options) {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,") + options, m_path}) == 0;
    }
    // Fills what is left of the disk with a file of its own.
    void fill() {
        QFile filler(path(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(16 * 1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void makeRoom() { QVERIFY(QFile::remove(path(QStringLiteral("filler")))); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

DatabaseSettings embeddedAt(const QString& path) {
    DatabaseSettings s;
    s.path = path;
    return s;
}

} // namespace

class TestSafekeeping : public QObject {
    Q_OBJECT
private slots:
    void settingsChecked_data();
    void settingsChecked();
    void missingSettingsWrittenPrivately();
    void newDatabaseFileIsPrivate();
    void errorKinds_data();
    void errorKinds();
    void missingColumnStopsTheStart();
    void damagedPageFoundAtStart();
    void backupWhileAListIsOpen();
    void restoreGoodAndDamagedFiles();
    void restoreOverADamagedDatabase();
    void dailyBackupKeepsTheNewest();
    void fullDiskThenRoomAgain();
    void readOnlyDatabaseSaysSo();
};

void TestSafekeeping::settingsChecked_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("said");
    QTest::newRow("as shipped") << AppSettings::defaultIniText().toUtf8() << true << "";
    QTest::newRow("server") << QByteArray("[Database]\nDriver=qpsql\nHost=db\n") << true << "";
    QTest::newRow("garbled") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe[[[", 24) << false << "已损坏";
    QTest::newRow("no driver") << QByteArray("[System]\nUserID=1\n") << false << "没有指定数据库";
    QTest::newRow("empty file") << QByteArray() << false << "没有指定数据库";
    QTest::newRow("unknown driver") << QByteArray("[Database]\nDriver=QMYSQL\n") << false << "QMYSQL";
}

void TestSafekeeping::settingsChecked() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, ok);
    QFETCH(QString, said);
    QTemporaryDir dir;
    AppSettings s(dir.path());
    QFile f(s.iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    const SettingsCheck c = s.check();
    QCOMPARE(c.ok, ok);
    QVERIFY(!c.written);
    if (!ok) {
        QVERIFY2(c.message.contains(said), qPrintable(c.message));
        QVERIFY2(c.message.contains(QDir::toNativeSeparators(s.iniPath())), qPrintable(c.message)); // names the file
    }
    // nothing was created in place of the named database
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath("Data/Data.db")));
}

void TestSafekeeping::missingSettingsWrittenPrivately() {
    QTemporaryDir dir;
    AppSettings s(dir.path());
    const SettingsCheck c = s.check();
    QVERIFY(c.ok && c.written);
    QVERIFY(c.message.contains("默认设置"));
    QCOMPARE(QFile::permissions(s.iniPath()) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(s.database().driver, QString("QSQLITE"));
    QVERIFY(s.check().ok && !s.check().written); // said once
    // a folder that cannot hold the file: the start stops and says where
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir("system.ini"));
    AppSettings blocked(other.path());
    const SettingsCheck b = blocked.check();
    QVERIFY(!b.ok);
    QVERIFY2(b.message.contains("无法读取"), qPrintable(b.message));
}

void TestSafekeeping::newDatabaseFileIsPrivate() {
    for (const bool shared : {false, true}) {
        QTemporaryDir dir;
        if (shared)
            QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadGroup |
                                                  QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        const QString path = QDir(dir.path()).filePath("Data.db");
        Database db(embeddedAt(path));
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        const QFileDevice::Permissions p = QFile::permissions(path);
        QVERIFY(!(p & (QFileDevice::ReadOther | QFileDevice::WriteOther)));
        QCOMPARE(bool(p & QFileDevice::ReadGroup), shared);
    }
}

void TestSafekeeping::errorKinds_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    const auto k = [](DbErrorKind d) { return int(d); };
    QTest::newRow("sqlite unique") << "QSQLITE" << "UNIQUE constraint failed: Area.Area_id" << "19" << k(DbErrorKind::Duplicate);
    QTest::newRow("sqlite not null") << "QSQLITE" << "NOT NULL constraint failed: Area.Area_id" << "19" << k(DbErrorKind::Other);
    QTest::newRow("sqlite busy") << "QSQLITE" << "database is locked" << "5" << k(DbErrorKind::Busy);
    QTest::newRow("sqlite full") << "QSQLITE" << "database or disk is full" << "13" << k(DbErrorKind::DiskFull);
    QTest::newRow("sqlite full by words") << "QSQLITE" << "database or disk is full Unable to fetch row" << "" << k(DbErrorKind::DiskFull);
    QTest::newRow("sqlite malformed") << "QSQLITE" << "database disk image is malformed" << "11" << k(DbErrorKind::Malformed);
    QTest::newRow("sqlite read-only") << "QSQLITE" << "attempt to write a readonly database" << "8" << k(DbErrorKind::ReadOnly);
    QTest::newRow("pg duplicate") << "QPSQL" << "duplicate key value violates unique constraint" << "23505" << k(DbErrorKind::Duplicate);
    QTest::newRow("pg lock timeout") << "QPSQL" << "canceling statement due to lock timeout" << "55P03" << k(DbErrorKind::Busy);
    QTest::newRow("pg statement timeout") << "QPSQL" << "canceling statement due to statement timeout" << "57014" << k(DbErrorKind::Timeout);
    QTest::newRow("pg overflow") << "QPSQL" << "numeric field overflow" << "22003" << k(DbErrorKind::TooLarge);
    QTest::newRow("pg disk full") << "QPSQL" << "could not extend file: No space left on device" << "53100" << k(DbErrorKind::DiskFull);
    QTest::newRow("pg gone") << "QPSQL" << "terminating connection due to administrator command" << "57P01" << k(DbErrorKind::ConnectionLost);
    QTest::newRow("pg read-only") << "QPSQL" << "cannot execute INSERT in a read-only transaction" << "25006" << k(DbErrorKind::ReadOnly);
}

void TestSafekeeping::errorKinds() {
    QFETCH(QString, driver);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(int, kind);
    const std::unique_ptr<Dialect> d = Dialect::forDriver(driver);
    const QSqlError e(QString(), text, QSqlError::StatementError, code);
    QCOMPARE(int(d->errorKind(e)), kind);
    // the user reads Chinese first and the engine's own words after it
    const QString said = d->describe(e);
    QVERIFY(said.startsWith(Dialect::kindText(DbErrorKind(kind))));
    QVERIFY(said.contains(text));
}

void TestSafekeeping::missingColumnStopsTheStart() {
    TestDatabase t;
    QCOMPARE(safekeeping::checkAtStart(t.db()), QString());
    QVERIFY2(t.db().exec("ALTER TABLE O_Trans_order DROP COLUMN Rece_tel"), qPrintable(t.db().lastError()));
    QVERIFY(t.db().exec("DROP TABLE Good_type"));
    const QString problem = safekeeping::checkAtStart(t.db());
    QVERIFY2(problem.contains("O_Trans_order 的字段 Rece_tel"), qPrintable(problem));
    QVERIFY2(problem.contains("数据表 Good_type"), qPrintable(problem));
}

void TestSafekeeping::damagedPageFoundAtStart() {
    if (test::onServer())
        QSKIP("the page check is the embedded file's");
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Data.db");
    {
        Database db(embeddedAt(path));
        QVERIFY(db.open());
        addAreas(db, 1, 2000);
        QVERIFY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // scribble over a page in the middle of the file, as a bad sector or a crash of the disk would
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    QVERIFY(f.size() > 20 * page);
    f.seek((f.size() / page / 2) * page);
    f.write(QByteArray(int(page), '\x5a'));
    f.close();
    Database db(embeddedAt(path));
    const QString problem = db.open() ? safekeeping::checkAtStart(db) : db.lastError();
    QVERIFY2(problem.contains("损坏"), qPrintable(problem));
    // the file is left as it was found, for a restore
    QVERIFY(QFile::exists(path));
}

void TestSafekeeping::backupWhileAListIsOpen() {
    TestDatabase t;
    addAreas(t.db(), 1, 800);
    // a list that has read only its first rows holds its statement open
    QSqlQueryModel list;
    list.setQuery(t.db().select("SELECT * FROM Area ORDER BY Area_id", {}, nullptr, false));
    QVERIFY(test::onServer() || list.canFetchMore()); // the server's driver reads a result whole
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("copy.db");
    qint64 lastDone = -1, total = 0;
    QString error;
    if (test::onServer()) {
        QVERIFY2(safekeeping::backup(t.db(), file, {}, &error), qPrintable(error)); // pg_dump
        QVERIFY(QFileInfo(file).size() > 0);
        return;
    }
    QVERIFY2(safekeeping::backup(t.db(), file,
                                 [&](qint64 done, qint64 all) {
                                     lastDone = done;
                                     total = all;
                                     return true;
                                 },
                                 &error),
             qPrintable(error));
    QVERIFY(total > 0);
    QCOMPARE(lastDone, total);
    QCOMPARE(safekeeping::checkBackupFile(file), QString());
    QVERIFY(!QFile::exists(file + ".part"));
    Database copy(embeddedAt(file));
    QVERIFY(copy.open());
    QCOMPARE(areaCount(copy), 800);
    QCOMPARE(list.rowCount() > 0, true);
    QCOMPARE(list.index(0, 0).data().toInt(), 1); // the list reads on
    // a backup onto the database itself is refused
    QVERIFY(!safekeeping::backup(t.db(), t.db().settings().path, {}, &error));
}

void TestSafekeeping::restoreGoodAndDamagedFiles() {
    if (test::onServer())
        QSKIP("a server is restored with pg_restore");
    TestDatabase t;
    addAreas(t.db(), 1, 50);
    QTemporaryDir dir;
    const QString good = QDir(dir.path()).filePath("good.db");
    QVERIFY(safekeeping::backup(t.db(), good));
    addAreas(t.db(), 100, 5); // written after the backup

    // files that are not a whole backup are refused and nothing changes
    const QString truncated = QDir(dir.path()).filePath("truncated.db");
    QFile::copy(good, truncated);
    QFile::resize(truncated, QFileInfo(good).size() / 3);
    const QString text = QDir(dir.path()).filePath("notes.db");
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("这不是数据库");
    }
    const QString foreign = QDir(dir.path()).filePath("foreign.db");
    {
        Database other(embeddedAt(foreign));
        QVERIFY(other.open());
        QVERIFY(other.exec("DROP TABLE Move_order"));
    }
    for (const QString& bad : {truncated, text, foreign, QDir(dir.path()).filePath("missing.db")}) {
        QString error, kept;
        QVERIFY2(!safekeeping::restore(t.db(), bad, &kept, {}, &error), qPrintable(bad));
        QVERIFY2(error.startsWith("没有恢复"), qPrintable(error));
        QVERIFY(kept.isEmpty());
        QCOMPARE(areaCount(t.db()), 55);
    }

    // a good backup: the data as it was, and the replaced database kept beside it
    QString kept, error;
    QVERIFY2(safekeeping::restore(t.db(), good, &kept, {}, &error), qPrintable(error));
    QCOMPARE(areaCount(t.db()), 50);
    QVERIFY(QFileInfo(kept).absolutePath() == QFileInfo(t.db().settings().path).absolutePath());
    Database before(embeddedAt(kept));
    QVERIFY(before.open());
    QCOMPARE(areaCount(before), 55);
    // and the program writes on as before
    addAreas(t.db(), 200, 1);
    QCOMPARE(areaCount(t.db()), 51);
}

// The way out a damaged file is given: the restore works although the file cannot be read,
// and the damaged file is kept as it was.
void TestSafekeeping::restoreOverADamagedDatabase() {
    if (test::onServer())
        QSKIP("a server is restored with pg_restore");
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Data.db");
    const QString good = QDir(dir.path()).filePath("good.db");
    {
        Database db(embeddedAt(path));
        QVERIFY(db.open());
        addAreas(db, 1, 300);
        QVERIFY(safekeeping::backup(db, good));
        QVERIFY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    for (const qint64 page : {1, 5}) { // the table list, then data
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(page * 4096);
            f.write(QByteArray(3 * 4096, '\x33'));
        }
        Database db(embeddedAt(path));
        QString kept, error;
        QVERIFY2(safekeeping::restore(db, good, &kept, {}, &error), qPrintable(error));
        QCOMPARE(areaCount(db), 300);
        QCOMPARE(safekeeping::checkAtStart(db), QString());
        QVERIFY(QFileInfo(kept).size() > 0); // the damaged file, kept for whoever wants to look
    }
}

void TestSafekeeping::dailyBackupKeepsTheNewest() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    TestDatabase t;
    t.settings().setValue("Backup/Keep", "2");
    const QDate day(2026, 12, 1);
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        QString error;
        written << safekeeping::dailyBackup(t.db(), t.settings(), day.addDays(i), {}, &error);
        QVERIFY2(!written.last().isEmpty(), qPrintable(error));
        // the day's second start does nothing
        QCOMPARE(safekeeping::dailyBackup(t.db(), t.settings(), day.addDays(i)), QString());
    }
    const QDir folder(safekeeping::backupFolder(t.settings()));
    QCOMPARE(folder.entryList(QDir::Files), (QStringList{"Data-20261202.db", "Data-20261203.db"}));
    QCOMPARE(safekeeping::checkBackupFile(written.last()), QString());
    // with backups there, a database file that has gone is missed, not made anew
    const DatabaseSettings settings = t.db().settings();
    QCOMPARE(safekeeping::missingDatabase(t.settings(), settings), QString());
    t.db().close();
    QVERIFY(QFile::rename(settings.path, settings.path + ".moved"));
    const QString missing = safekeeping::missingDatabase(t.settings(), settings);
    QVERIFY2(missing.contains("不存在") && missing.contains("--init"), qPrintable(missing));
}

void TestSafekeeping::fullDiskThenRoomAgain() {
    if (test::onServer())
        QSKIP("the server's disk is the server's");
    SmallDisk disk(QStringLiteral("3m"));
    if (!disk.mounted())
        QSKIP("this machine does not let the test mount a small filesystem");
    Database db(embeddedAt(disk.path("Data.db")));
    QVERIFY(db.open());
    addAreas(db, 1, 600);
    // a list open on the areas, as a window shows them, holding its statement
    QSqlQueryModel list;
    list.setQuery(db.select("SELECT * FROM Area ORDER BY Area_id", {}, nullptr, false));
    db.watchList(&list);
    QVERIFY(list.canFetchMore());

    disk.fill();
    QString error;
    bool failed = false;
    for (int round = 0; round < 50 && !failed; ++round) {
        Transaction unit(db);
        for (int i = 0; i < 20 && !failed; ++i)
            failed = !db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)",
                              {10000 + round * 20 + i, QString(1000, QLatin1Char('y'))}, &error);
        if (!failed)
            failed = !unit.commit(&error);
    }
    QVERIFY(failed);
    QVERIFY2(error.startsWith("磁盘已满"), qPrintable(error));
    QCOMPARE(db.lastErrorKind(), DbErrorKind::DiskFull);

    // room again: saves go on, writing twice the size of the disk, without a restart; the log
    // is emptied whenever it outgrows its limit, although a list holds a statement open
    disk.makeRoom();
    db.setLogLimit(512 * 1024);
    for (int round = 0; round < 150; ++round) {
        Transaction unit(db);
        for (int i = 0; i < 20; ++i)
            QVERIFY2(db.exec("INSERT OR REPLACE INTO Area (Area_id, Area_name) VALUES (?, ?)",
                             {20000 + i, QString(2000, QLatin1Char('z'))}, &error),
                     qPrintable(QString("round %1: %2").arg(round).arg(error)));
        QVERIFY2(unit.commit(&error), qPrintable(QString("round %1: %2").arg(round).arg(error)));
    }
    QCOMPARE(list.index(0, 0).data().toInt(), 1); // the list still shows its rows
    QVERIFY(QFileInfo(disk.path("Data.db-wal")).size() < 2 * 1024 * 1024);
}

void TestSafekeeping::readOnlyDatabaseSaysSo() {
    if (test::onServer())
        QSKIP("the server's rights are the server's");
    SmallDisk disk(QStringLiteral("4m"));
    if (!disk.mounted())
        QSKIP("this machine does not let the test mount a small filesystem");
    {
        Database db(embeddedAt(disk.path("Data.db")));
        QVERIFY(db.open());
        addAreas(db, 1, 3);
    }
    QVERIFY(disk.remount(QStringLiteral("ro")));
    Database db(embeddedAt(disk.path("Data.db")));
    const QString problem = db.open() ? safekeeping::checkAtStart(db) : db.lastError();
    QVERIFY2(!problem.isEmpty(), "a database that cannot be written passes the start check");
    QVERIFY2(problem.contains("不能写入") || problem.contains("只能读") || problem.contains("无法打开"), qPrintable(problem));
    QVERIFY(disk.remount(QStringLiteral("rw")));
}

QTEST_MAIN(TestSafekeeping)
#include "tst_safekeeping.moc"
