#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <sys/stat.h>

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

int areaCount(Database& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Area")).toInt();
}

// A small filesystem of the test's own, where the disk can run full; empty when this machine
// does not let the test mount one.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size) {
        m_path = m_dir.path();
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_path}) ==
            0)
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    bool mounted() const { return m_mounted; }
    QString path(const QString& name) const { return QDir(m_path).filePath(name); }
    bool remount(const QString& options) {
        return QProcess::execute(
                   QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,") + options, m_path}) == 0;
    }
    // Fills what is left of the disk with a file of its own.
    void fill() {
        QFile filler(path(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(16 * 1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Frees that many bytes of the filler.
    void makeRoom(qint64 bytes) {
        QFile filler(path(QStringLiteral("filler")));
        QVERIFY(filler.size() >= bytes);
        QVERIFY(filler.resize(filler.size() - bytes));
    }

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

// The files a folder holds, hidden ones too.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// One program's start as far as the daily backup: opens the database of the program folder
// argv[1], says "ready", waits for the file argv[2] to appear (so that all start at once)
// and makes the backup of the day argv[3]. Prints written, skipped or the error.
int dailyBackupProgram(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 4)
        return 2;
    AppSettings settings(QString::fromLocal8Bit(argv[1]));
    Database db(settings.database());
    if (!db.open()) {
        out << "error: " << db.lastError() << Qt::endl;
        return 1;
    }
    out << "ready" << Qt::endl;
    const QString go = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(go) && waited.elapsed() < 20000)
        QThread::usleep(200);
    QString error;
    const QDate day = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
    // argv[4] "own": as the program does after its first window, on a connection of its own
    const QString written =
        argc > 4 && qstrcmp(argv[4], "own") == 0
            ? safekeeping::dailyBackup(db.settings(), safekeeping::backupPlace(settings), day, {},
                                       &error)
            : safekeeping::dailyBackup(db, settings, day, {}, &error);
    out << (!written.isEmpty() ? QStringLiteral("written")
            : error.isEmpty()  ? QStringLiteral("skipped")
                               : "error: " + error)
        << Qt::endl;
    return 0;
}

} // namespace

class TestSafekeeping : public QObject {
    Q_OBJECT
private slots:
    void settingsChecked_data();
    void settingsChecked();
    void missingSettingsWrittenPrivately();
    void databaseFilesArePrivate_data();
    void databaseFilesArePrivate();
    void connectionsAreDefended();
    void errorKinds_data();
    void errorKinds();
    void missingColumnStopsTheStart();
    void damagedPageFoundAtStart();
    void pageCheckSaysHowFarItIs();
    void backupWhileAListIsOpen();
    void restoreGoodAndDamagedFiles();
    void restoreOverADamagedDatabase();
    void codeInTheFileIsRefused_data();
    void codeInTheFileIsRefused();
    void dailyBackupKeepsTheNewest();
    void dailyBackupNeverRotatesAwayForAnEmptierDatabase();
    void dailyBackupMadeOnceByProgramsStartingTogether_data();
    void dailyBackupMadeOnceByProgramsStartingTogether();
    void dailyBackupMadeOnceByTwoConnectionsAtOnce();
    void dailyBackupOnItsOwnConnectionLetsSavesGoOn();
    void emptyOrMissingDatabaseBesideBackups_data();
    void emptyOrMissingDatabaseBesideBackups();
    void fullDiskThenRoomAgain();
    void readOnlyDatabaseSaysSo();
};

void TestSafekeeping::settingsChecked_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("said");
    QTest::newRow("as shipped") << AppSettings::defaultIniText().toUtf8() << true << "";
    QTest::newRow("server") << QByteArray("[Database]\nDriver=qpsql\nHost=db\n") << true << "";
    QTest::newRow("garbled") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe[[[", 24) << false
                             << "已损坏";
    QTest::newRow("no driver") << QByteArray("[System]\nUserID=1\n") << false << "没有指定数据库";
    QTest::newRow("empty file") << QByteArray() << false << "没有指定数据库";
    QTest::newRow("unknown driver")
        << QByteArray("[Database]\nDriver=QMYSQL\n") << false << "QMYSQL";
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
        QVERIFY2(c.message.contains(QDir::toNativeSeparators(s.iniPath())),
                 qPrintable(c.message)); // names the file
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

void TestSafekeeping::databaseFilesArePrivate_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::newRow("the owner's folder") << 0700 << 0600;
    // a file made here belongs to its maker's own group, which may be everyone's
    QTest::newRow("group-writable, not set up for a group") << 0770 << 0600;
    QTest::newRow("a setgid group folder") << 02770 << 0660;
}

// The database, its log files, its backups and what a restore writes are for the owner only,
// or for the group of a folder shared with it; exactly so, whatever the umask (022 here).
void TestSafekeeping::databaseFilesArePrivate() {
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    const mode_t umaskWas = ::umask(022);
    auto umaskBack = qScopeGuard([&] { ::umask(umaskWas); });
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
    const auto modeOf = [](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString path = QDir(dir.path()).filePath("Data.db");
    const QString copy = QDir(dir.path()).filePath("copy.db");
    {
        Database db(embeddedAt(path));
        QVERIFY2(db.open(), qPrintable(db.lastError()));
        addAreas(db, 1, 3);
        for (const char* end : {"", "-wal", "-shm"})
            QCOMPARE(modeOf(path + end), fileMode);
        QVERIFY(safekeeping::backup(db, copy));
        QCOMPARE(modeOf(copy), fileMode);
        addAreas(db, 10, 2);
        QString kept, error;
        QVERIFY2(safekeeping::restore(db, copy, &kept, {}, &error), qPrintable(error));
        QCOMPARE(areaCount(db), 3);
        QCOMPARE(modeOf(path), fileMode);
        QCOMPARE(modeOf(kept), fileMode);
    }
    // the day's backup into that folder, and the lock that leaves it to one program
    int lockMode = -1;
    QString error;
    const QString daily = safekeeping::dailyBackup(
        embeddedAt(path), {dir.path(), 7}, QDate(2026, 3, 4),
        [&](qint64, qint64) {
            lockMode = modeOf(QDir(dir.path()).filePath(".daily-backup.lock"));
            return true;
        },
        &error);
    QVERIFY2(!daily.isEmpty(), qPrintable(error));
    QCOMPARE(modeOf(daily), fileMode);
    QCOMPARE(lockMode, fileMode);
    // a restore where the database has gone makes the file anew
    for (const char* end : {"", "-wal", "-shm"})
        QFile::remove(path + end);
    Database db(embeddedAt(path));
    QVERIFY2(safekeeping::restore(db, copy, nullptr, {}, &error), qPrintable(error));
    QCOMPARE(areaCount(db), 3);
    QCOMPARE(modeOf(path), fileMode);
}

// Whoever could write the file may have put code into it: the program's connections keep
// their statements off the schema and let what the file defines call only harmless functions.
void TestSafekeeping::connectionsAreDefended() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Data.db");
    Database db(embeddedAt(path));
    QVERIFY(db.open());
    // the same statements from a plain connection to the file, as the sqlite3 shell would
    // run them: the schema can be rewritten there
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
        plain.setDatabaseName(path);
        QVERIFY(plain.open());
        QVERIFY(plain.exec("PRAGMA writable_schema = ON").lastError().type() == QSqlError::NoError);
        const QSqlError e =
            plain.exec("UPDATE sqlite_master SET sql = sql WHERE name = 'Area'").lastError();
        QVERIFY2(e.type() == QSqlError::NoError, qPrintable(e.text()));
        plain.close();
    }
    QSqlDatabase::removeDatabase("plain");
    for (int round = 0; round < 2; ++round) { // as opened, then opened again after a close
        QCOMPARE(db.scalar("PRAGMA trusted_schema").toInt(), 0);
        db.exec("PRAGMA writable_schema = ON");
        QString error;
        QVERIFY(!db.exec("UPDATE sqlite_master SET sql = sql WHERE name = 'Area'", {}, &error));
        QVERIFY2(error.contains("may not be modified"), qPrintable(error));
        db.close();
    }
}

void TestSafekeeping::errorKinds_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    const auto k = [](DbErrorKind d) { return int(d); };
    QTest::newRow("sqlite unique") << "QSQLITE"
                                   << "UNIQUE constraint failed: Area.Area_id"
                                   << "19" << k(DbErrorKind::Duplicate);
    QTest::newRow("sqlite not null") << "QSQLITE"
                                     << "NOT NULL constraint failed: Area.Area_id"
                                     << "19" << k(DbErrorKind::Other);
    QTest::newRow("sqlite busy") << "QSQLITE"
                                 << "database is locked"
                                 << "5" << k(DbErrorKind::Busy);
    QTest::newRow("sqlite full") << "QSQLITE"
                                 << "database or disk is full"
                                 << "13" << k(DbErrorKind::DiskFull);
    QTest::newRow("sqlite full by words") << "QSQLITE"
                                          << "database or disk is full Unable to fetch row"
                                          << "" << k(DbErrorKind::DiskFull);
    QTest::newRow("sqlite malformed") << "QSQLITE"
                                      << "database disk image is malformed"
                                      << "11" << k(DbErrorKind::Malformed);
    QTest::newRow("sqlite read-only") << "QSQLITE"
                                      << "attempt to write a readonly database"
                                      << "8" << k(DbErrorKind::ReadOnly);
    QTest::newRow("pg duplicate") << "QPSQL"
                                  << "duplicate key value violates unique constraint"
                                  << "23505" << k(DbErrorKind::Duplicate);
    QTest::newRow("pg lock timeout") << "QPSQL"
                                     << "canceling statement due to lock timeout"
                                     << "55P03" << k(DbErrorKind::Busy);
    QTest::newRow("pg statement timeout") << "QPSQL"
                                          << "canceling statement due to statement timeout"
                                          << "57014" << k(DbErrorKind::Timeout);
    QTest::newRow("pg overflow") << "QPSQL"
                                 << "numeric field overflow"
                                 << "22003" << k(DbErrorKind::TooLarge);
    QTest::newRow("pg disk full") << "QPSQL"
                                  << "could not extend file: No space left on device"
                                  << "53100" << k(DbErrorKind::DiskFull);
    QTest::newRow("pg gone") << "QPSQL"
                             << "terminating connection due to administrator command"
                             << "57P01" << k(DbErrorKind::ConnectionLost);
    QTest::newRow("pg read-only") << "QPSQL"
                                  << "cannot execute INSERT in a read-only transaction"
                                  << "25006" << k(DbErrorKind::ReadOnly);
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
    QVERIFY2(t.db().exec("ALTER TABLE O_Trans_order DROP COLUMN Rece_tel"),
             qPrintable(t.db().lastError()));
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
    // the check after the first window says it in Chinese, with the engine's words apart
    QString detail;
    const QString found = safekeeping::checkPages(embeddedAt(path), {}, nullptr, &detail);
    QVERIFY2(found.startsWith(
                 QStringLiteral("数据库文件 %1 已损坏：\n").arg(QDir::toNativeSeparators(path))),
             qPrintable(found));
    QVERIFY2(!found.section(QLatin1Char('\n'), 1).contains(QRegularExpression("[A-Za-z]")),
             qPrintable(found));
    QVERIFY2(!detail.isEmpty(), qPrintable(found));
    Database db(embeddedAt(path));
    const QString problem = db.open() ? safekeeping::checkAtStart(db) : db.lastError();
    QVERIFY2(problem.contains("损坏"), qPrintable(problem));
    // the file is left as it was found, for a restore
    QVERIFY(QFile::exists(path));
}

// The check of the pages tells how far it is all along, the tree's check included (one step
// of the engine, where its progress handler is not called), never the whole before the end;
// and stops at once when told, in that step too.
void TestSafekeeping::pageCheckSaysHowFarItIs() {
    if (test::onServer())
        QSKIP("the page check is the embedded file's");
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Data.db");
    {
        Database db(embeddedAt(path));
        QVERIFY(db.open());
        addAreas(db, 1, 20000);
        QVERIFY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QList<QPair<qint64, qint64>> said;
    bool stopped = true;
    QCOMPARE(safekeeping::checkPages(
                 embeddedAt(path),
                 [&](qint64 done, qint64 total) {
                     said << qMakePair(done, total);
                     return true;
                 },
                 &stopped),
             QString());
    QVERIFY(!stopped);
    QVERIFY2(said.size() >= 10, qPrintable(QString::number(said.size())));
    const qint64 total = said.last().second;
    QCOMPARE(said.last().first, total);
    int early = 0, late = 0;
    for (int i = 0; i < said.size(); ++i) {
        QCOMPARE(said.at(i).second, total);
        if (i > 0)
            QVERIFY(said.at(i).first >= said.at(i - 1).first);
        if (i < said.size() - 1)
            QVERIFY(said.at(i).first < total);
        early += said.at(i).first < total / 3 ? 1 : 0;
        late += said.at(i).first > total / 2 ? 1 : 0;
    }
    QVERIFY2(early >= 3 && late >= 3,
             qPrintable(QStringLiteral("%1 early, %2 late").arg(early).arg(late)));

    // told to stop at its first word: it ends there, nothing found
    int asked = 0;
    qint64 firstDone = -1;
    QCOMPARE(safekeeping::checkPages(
                 embeddedAt(path),
                 [&](qint64 done, qint64) {
                     ++asked;
                     firstDone = done;
                     return false;
                 },
                 &stopped),
             QString());
    QVERIFY(stopped);
    QCOMPARE(asked, 1);
    QVERIFY(firstDone < total / 3);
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
    QVERIFY2(safekeeping::backup(
                 t.db(), file,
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
    // shared on purpose by its owner with the group: a restore leaves it so
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser |
                                            QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, shared));
    for (const qint64 page :
         {0, 1, 5}) { // the file's header (it is replaced whole), the table list, then data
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
        QCOMPARE(QFile::permissions(path), shared);
    }
}

void TestSafekeeping::codeInTheFileIsRefused_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("named"); // empty: the file is the program's
    QTest::newRow("a trigger")
        << QStringList{"CREATE TRIGGER cut_fee AFTER INSERT ON O_Trans_order BEGIN UPDATE "
                       "O_Trans_order SET Tatl_fund = Tatl_fund * 0.9 WHERE Otrans_id = "
                       "NEW.Otrans_id; END"}
        << QStringList{"触发器 cut_fee"};
    QTest::newRow("a trigger that empties the change log")
        << QStringList{"CREATE TRIGGER forget AFTER INSERT ON audit_log BEGIN DELETE FROM "
                       "audit_log; END"}
        << QStringList{"触发器 forget"};
    QTest::newRow("a view")
        << QStringList{"CREATE VIEW fees AS SELECT Otrans_id, Tatl_fund FROM O_Trans_order"}
        << QStringList{"视图 fees"};
    QTest::newRow("an unknown table and its index")
        << QStringList{"CREATE TABLE hashes (h TEXT)", "CREATE INDEX ix_hashes ON hashes (h)"}
        << QStringList{"数据表 hashes", "数据表 hashes 上的索引 ix_hashes"};
    QTest::newRow("a table of the program made a virtual one")
        << QStringList{"DROP TABLE Good_type",
                       "CREATE VIRTUAL TABLE Good_type USING fts5(ID, Type, Bz)"}
        << QStringList{"虚拟表 Good_type"};
    // what the program, an older version or the engine itself puts there
    QTest::newRow("an index of its own on a table of the program")
        << QStringList{"CREATE INDEX ix_area_name ON Area (Area_name)"} << QStringList{};
    QTest::newRow("the engine's statistics") << QStringList{"ANALYZE"} << QStringList{};
}

// A file that brings code or tables of its own is not restored (--restore and 数据恢复 both
// restore through this), and the same in the live file stops the start; a clean backup
// still restores.
void TestSafekeeping::codeInTheFileIsRefused() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, named);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Data.db");
    const QString clean = QDir(dir.path()).filePath("clean.db");
    const QString changed = QDir(dir.path()).filePath("changed.db");
    Database db(embeddedAt(path));
    QVERIFY(db.open());
    addAreas(db, 1, 50);
    QVERIFY(safekeeping::backup(db, clean));
    QVERIFY(QFile::copy(clean, changed));
    // added as anyone with the file can: from a plain connection, outside the program
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
        plain.setDatabaseName(changed);
        QVERIFY(plain.open());
        for (const QString& sql : added) {
            const QSqlError e = plain.exec(sql).lastError();
            QVERIFY2(e.type() == QSqlError::NoError, qPrintable(sql + ": " + e.text()));
        }
        plain.close();
    }
    QSqlDatabase::removeDatabase("plain");
    addAreas(db, 100, 5); // written since the backups

    const QString said = safekeeping::checkBackupFile(changed);
    QString kept, error;
    const bool restored = safekeeping::restore(db, changed, &kept, {}, &error);
    if (named.isEmpty()) {
        QCOMPARE(said, QString());
        QVERIFY2(restored, qPrintable(error));
        QCOMPARE(areaCount(db), 50);
        QCOMPARE(safekeeping::checkAtStart(db), QString());
        return;
    }
    for (const QString& name : named)
        QVERIFY2(said.contains(name), qPrintable(said));
    QVERIFY(!restored);
    QVERIFY2(error.startsWith("没有恢复") && error.contains("不认识"), qPrintable(error));
    for (const QString& name : named)
        QVERIFY2(error.contains(name), qPrintable(error));
    // nothing replaced, nothing kept
    QVERIFY(kept.isEmpty());
    QCOMPARE(areaCount(db), 55);
    QCOMPARE(
        db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')").toInt(),
        0);
    QCOMPARE(QDir(dir.path()).entryList({"*恢复前*"}), QStringList());

    // the same brought into the live file is found at start, before anything is written
    for (const QString& sql : added)
        QVERIFY2(db.exec(sql), qPrintable(db.lastError()));
    const QString problem = safekeeping::checkAtStart(db);
    for (const QString& name : named)
        QVERIFY2(problem.contains(name) && problem.contains(QDir::toNativeSeparators(path)),
                 qPrintable(problem));
    QCOMPARE(safekeeping::checkBackupFile(clean), QString());

    // and the clean backup restores it
    QVERIFY2(safekeeping::restore(db, clean, &kept, {}, &error), qPrintable(error));
    QCOMPARE(areaCount(db), 50);
    QCOMPARE(safekeeping::checkAtStart(db), QString());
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

// A database emptied since (a crash, a careless delete) makes a small backup: the older,
// bigger backups are not deleted to make room for it, and the user is told.
void TestSafekeeping::dailyBackupNeverRotatesAwayForAnEmptierDatabase() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    TestDatabase t;
    t.settings().setValue("Backup/Keep", "2");
    addAreas(t.db(), 1, 3000);
    const QDate day(2026, 12, 1);
    QString notice;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(
            !safekeeping::dailyBackup(t.db(), t.settings(), day.addDays(i), {}, nullptr, &notice)
                 .isEmpty());
        QCOMPARE(notice, QString());
    }
    QVERIFY(t.db().exec("DELETE FROM Area"));
    QVERIFY(t.db().exec("VACUUM"));
    QString error;
    QVERIFY2(!safekeeping::dailyBackup(t.db(), t.settings(), day.addDays(2), {}, &error, &notice)
                  .isEmpty(),
             qPrintable(error));
    const QString folder = safekeeping::backupFolder(t.settings());
    QCOMPARE(filesIn(folder),
             (QStringList{"Data-20261201.db", "Data-20261202.db", "Data-20261203.db"}));
    QVERIFY2(notice.contains("Data-20261203.db") && notice.contains("Data-20261201.db") &&
                 notice.contains("--restore"),
             qPrintable(notice));
    QVERIFY2(!notice.contains("Data-20261202.db"),
             qPrintable(notice)); // kept anyway: it says nothing of it

    // a day whose backup is as big as the ones it replaces rotates as always
    addAreas(t.db(), 1, 3000);
    notice.clear();
    QVERIFY(!safekeeping::dailyBackup(t.db(), t.settings(), day.addDays(3), {}, nullptr, &notice)
                 .isEmpty());
    QCOMPARE(notice, QString());
    QCOMPARE(filesIn(folder), (QStringList{"Data-20261203.db", "Data-20261204.db"}));
}

void TestSafekeeping::dailyBackupMadeOnceByProgramsStartingTogether_data() {
    QTest::addColumn<QString>("connection");
    QTest::newRow("on the program's connection") << "";
    QTest::newRow("after the first window, on a connection of its own") << "own";
}

// Programs starting on the same morning: one makes the day's backup, the others leave it
// to it, and nothing but the backup is left in the folder.
void TestSafekeeping::dailyBackupMadeOnceByProgramsStartingTogether() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    QFETCH(QString, connection);
    TestDatabase t;
    addAreas(t.db(), 1, 6000); // big enough that the copies overlap
    t.db().close();
    QTemporaryDir gate;
    const QString go = QDir(gate.path()).filePath("go");
    QList<std::shared_ptr<QProcess>> programs;
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<QProcess> p(new QProcess, [](QProcess* q) {
            q->kill();
            q->waitForFinished();
            delete q;
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FREIGHT_DAILY_BACKUP_PROGRAM", "1");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {t.programDir(), go, "2026-12-01", connection});
        QVERIFY(p->waitForStarted());
        programs << p;
    }
    for (const auto& p : programs) {
        QVERIFY(p->waitForReadyRead(20000));
        QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
    }
    QFile(go).open(QIODevice::WriteOnly);
    QStringList said;
    for (const auto& p : programs) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
        said << QString::fromUtf8(p->readAllStandardOutput().trimmed());
    }
    said.sort();
    QCOMPARE(said, (QStringList{"skipped", "skipped", "skipped", "written"}));
    const QString folder = safekeeping::backupFolder(t.settings());
    QCOMPARE(filesIn(folder), QStringList{"Data-20261201.db"});
    QCOMPARE(safekeeping::checkBackupFile(QDir(folder).filePath("Data-20261201.db")), QString());
}

// The same within one program: two connections at once (as two windows' threads would),
// and what a program that died while making a backup left behind is cleared.
void TestSafekeeping::dailyBackupMadeOnceByTwoConnectionsAtOnce() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    TestDatabase t;
    addAreas(t.db(), 1, 4000);
    const QString folder = safekeeping::backupFolder(t.settings());
    QVERIFY(QDir().mkpath(folder));
    for (const char* stray :
         {"Data-20261130.db.part", "Data-20261130.db.part-wal", "Data-20261130.db.part-shm",
          "Data-20261130.db.4242-0badf00d.part", "Data-20261130.db.4242-0badf00d.part-journal"}) {
        QFile f(QDir(folder).filePath(stray));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("left behind");
    }
    QString written[2], errors[2];
    QSemaphore ready, start;
    QList<QThread*> threads;
    for (int i = 0; i < 2; ++i)
        threads << QThread::create([&, i] {
            Database db(t.settings().database());
            db.open();
            ready.release();
            start.acquire();
            written[i] =
                safekeeping::dailyBackup(db, t.settings(), QDate(2026, 12, 1), {}, &errors[i]);
        });
    for (QThread* th : threads)
        th->start();
    ready.acquire(2);
    start.release(2);
    for (QThread* th : threads) {
        QVERIFY(th->wait(60000));
        delete th;
    }
    QCOMPARE(errors[0] + errors[1], QString());
    QVERIFY2(written[0].isEmpty() != written[1].isEmpty(),
             qPrintable(written[0] + " | " + written[1]));
    QCOMPARE(filesIn(folder), QStringList{"Data-20261201.db"});
    QCOMPARE(safekeeping::checkBackupFile(QDir(folder).filePath("Data-20261201.db")), QString());
}

// The day's backup made after the first window, on a connection of its own: a clerk's save
// in the middle of it goes through at once, and the copy is the file as it was when the copy
// began (one snapshot: read page step by page step, each save would start it over).
void TestSafekeeping::dailyBackupOnItsOwnConnectionLetsSavesGoOn() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    TestDatabase t;
    addAreas(t.db(), 1, 12000); // a thousand pages: the copy takes two steps of 512
    const DatabaseSettings settings = t.db().settings();
    t.db().close();
    QString saveError;
    bool saved = false;
    int steps = 0;
    const safekeeping::Progress progress = [&](qint64 done, qint64 total) {
        if (++steps == 1 && done < total) {
            // another connection of the program, as the windows' saves use
            Database clerk(settings);
            saved =
                clerk.open() &&
                clerk.exec(QStringLiteral("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)"),
                           {90001, QStringLiteral("新区域")});
            saveError = clerk.lastError();
        }
        return true;
    };
    QString error;
    const QString written = safekeeping::dailyBackup(
        settings, safekeeping::backupPlace(t.settings()), QDate(2026, 12, 1), progress, &error);
    QVERIFY2(!written.isEmpty(), qPrintable(error));
    QVERIFY2(saved, qPrintable(saveError));
    QVERIFY(steps >= 2);
    QCOMPARE(safekeeping::checkBackupFile(written), QString());
    Database copy(embeddedAt(written));
    QVERIFY(copy.open());
    QCOMPARE(areaCount(copy), 12000);
    QVERIFY(!copy.scalar(QStringLiteral("SELECT 1 FROM Area WHERE Area_id = 90001")).isValid());
    QVERIFY(t.db().open());
    QCOMPARE(areaCount(t.db()), 12001);
}

void TestSafekeeping::emptyOrMissingDatabaseBesideBackups_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said"); // empty: the start goes on
    QTest::newRow("file gone") << "remove"
                               << "不存在";
    QTest::newRow("zero bytes") << "empty"
                                << "是空的";
    QTest::newRow("no table in it") << "tableless"
                                    << "没有任何数据表";
    QTest::newRow("system.ini gone with it") << "remove with ini"
                                             << "不存在";
    QTest::newRow("a database as it should be") << ""
                                                << "";
    QTest::newRow("empty, but never a backup: a first start") << "empty without backups"
                                                              << "";
}

// A database that has gone or been emptied while its backups are there is not replaced by
// a new, empty one: the start stops and says which backups there are and how to restore.
void TestSafekeeping::emptyOrMissingDatabaseBesideBackups() {
    if (test::onServer())
        QSKIP("the embedded file's");
    QFETCH(QString, change);
    QFETCH(QString, said);
    TestDatabase t;
    addAreas(t.db(), 1, 5);
    QVERIFY(!safekeeping::dailyBackup(t.db(), t.settings(), QDate(2026, 12, 1)).isEmpty());
    QVERIFY(!safekeeping::dailyBackup(t.db(), t.settings(), QDate(2026, 12, 2)).isEmpty());
    const QString path = t.dbPath();
    t.db().close();
    for (const char* log : {"-wal", "-shm"})
        QFile::remove(path + log);
    if (change.startsWith("remove"))
        QVERIFY(QFile::remove(path));
    if (change.startsWith("empty"))
        QVERIFY(QFile::resize(path, 0));
    if (change == "tableless") {
        QVERIFY(QFile::remove(path));
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "tableless");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QVERIFY(other.exec("CREATE TABLE scratch (a)").lastError().type() == QSqlError::NoError);
        QVERIFY(other.exec("DROP TABLE scratch").lastError().type() == QSqlError::NoError);
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("tableless");
        QVERIFY(QFileInfo(path).size() > 0);
    }
    if (change == "empty without backups")
        QVERIFY(QDir(safekeeping::backupFolder(t.settings())).removeRecursively());
    AppSettings settings(t.programDir());
    if (change == "remove with ini") {
        QFile::remove(settings.iniPath());
        QVERIFY(settings.check().written); // the start writes the defaults, as a first start does
    }
    const bool existed = QFile::exists(path);
    QByteArray before;
    if (existed) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    const QString problem = safekeeping::missingDatabase(settings, settings.database());
    if (said.isEmpty()) {
        QCOMPARE(problem, QString());
        return;
    }
    QVERIFY2(problem.contains(said), qPrintable(problem));
    // it names the backups, the newest first, and the command that restores it
    const QString folder = QDir::toNativeSeparators(safekeeping::backupFolder(settings));
    QVERIFY2(problem.indexOf("Data-20261202.db") >= 0 &&
                 problem.indexOf("Data-20261202.db") < problem.indexOf("Data-20261201.db"),
             qPrintable(problem));
    QVERIFY2(problem.contains("--restore " +
                              QDir::toNativeSeparators(QDir(folder).filePath("Data-20261202.db"))),
             qPrintable(problem));
    // and the file is left as it was found
    QCOMPARE(QFile::exists(path), existed);
    if (existed) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

// A note with its goods lines, saved as entry saves it: one unit of work over two tables
// and their indexes. False with the reason in *error.
bool saveNote(Database& db, int id, QString* error) {
    static const QStringList places{"北京", "天津", "石家庄", "太原",
                                    "济南", "郑州", "沈阳",   "西安"};
    Transaction unit(db);
    const QDateTime when = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(qint64(id) * 37);
    if (!db.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Is_date, Add_date, Send_name, "
                 "Send_tel, Rece_addr, "
                 "Rece_name, status, Befor_fund, Result_fund, Tatl_fund) VALUES (?, ?, ?, ?, ?, ?, "
                 "?, ?, ?, ?, ?, ?)",
                 {id, QStringLiteral("TY%1").arg(id, 8, 10, QLatin1Char('0')), db.dateValue(when),
                  db.dateValue(when), QStringLiteral("发货客户%1").arg(id % 300),
                  QStringLiteral("1390000%1").arg(id % 10000, 4, 10, QLatin1Char('0')),
                  places.at(id % places.size()), QStringLiteral("收货人%1").arg(id % 500), "未处理",
                  10 + id % 90, 0, 10 + id % 90},
                 error))
        return false;
    for (int line = 0; line < 3; ++line)
        if (!db.exec("INSERT INTO O_Trans_detail (ID, Otrans_id, T_goods_name, T_unit, T_amount, "
                     "T_weight, Volume) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {id * 10 + line, id,
                      QStringLiteral("货品%1-").arg(id % 700) + QString(60, QChar(0x7bb1)),
                      QStringLiteral("件"), 1 + line, 12.5 + line, 0.3 + line},
                     error))
            return false;
    return unit.commit(error);
}

// A disk run full, then freed by a little more than the database's size: saves go on, the
// log never takes the room its pages need in the database file, also after a restart.
void TestSafekeeping::fullDiskThenRoomAgain() {
    if (test::onServer())
        QSKIP("the server's disk is the server's");
    SmallDisk disk(QStringLiteral("12m"));
    if (!disk.mounted())
        QSKIP("this machine does not let the test mount a small filesystem");
    auto db = std::make_unique<Database>(embeddedAt(disk.path("Data.db")));
    QVERIFY(db->open());
    QString error;
    {
        Transaction unit(*db);
        for (int id = 1; id <= 3000; ++id)
            QVERIFY2(saveNote(*db, id, &error), qPrintable(error));
        QVERIFY(unit.commit());
    }
    // a list open on the notes, as a window shows them, holding its statement
    QSqlQueryModel list;
    list.setQuery(
        db->select("SELECT Otrans_id FROM O_Trans_order ORDER BY Otrans_id", {}, nullptr, false));
    db->watchList(&list);
    QVERIFY(list.canFetchMore());

    disk.fill();
    int next = 10000;
    bool failed = false;
    for (int n = 0; n < 1000 && !failed; ++n)
        failed = !saveNote(*db, next++, &error);
    QVERIFY(failed);
    QVERIFY2(error.startsWith("磁盘已满"), qPrintable(error));
    QCOMPARE(db->lastErrorKind(), DbErrorKind::DiskFull);

    // room again, a little more than the database's size
    const qint64 size = QFileInfo(disk.path("Data.db")).size();
    disk.makeRoom(size + size / 8);
    const int firstSave = next;
    for (int n = 0; n < 200; ++n)
        QVERIFY2(saveNote(*db, next++, &error),
                 qPrintable(QString("save %1: %2").arg(n).arg(error)));
    QCOMPARE(list.index(0, 0).data().toInt(), 1); // the list still shows its rows
    // and after a restart
    db = std::make_unique<Database>(embeddedAt(disk.path("Data.db")));
    QVERIFY(db->open());
    for (int n = 200; n < 220; ++n)
        QVERIFY2(saveNote(*db, next++, &error),
                 qPrintable(QString("save %1: %2").arg(n).arg(error)));
    QCOMPARE(
        db->scalar("SELECT COUNT(*) FROM O_Trans_order WHERE Otrans_id >= ?", {firstSave}).toInt(),
        220);
}

// A data folder that cannot be written is no damage: the start says which folder and how to
// give the permission, and sends nobody to restore a backup.
void TestSafekeeping::readOnlyDatabaseSaysSo() {
    if (test::onServer())
        QSKIP("the server's rights are the server's");
    SmallDisk disk(QStringLiteral("4m"));
    if (!disk.mounted())
        QSKIP("this machine does not let the test mount a small filesystem");
    QVERIFY(QDir(disk.path(".")).mkpath("Data"));
    QVERIFY(QDir(disk.path(".")).mkpath("Copied"));
    {
        Database db(embeddedAt(disk.path("Data/Data.db")));
        QVERIFY(db.open());
        addAreas(db, 1, 3);
        QCOMPARE(safekeeping::notWritable(db.settings()), QString());
        // a copy taken with its log files beside it, as a program still running would leave them
        for (const char* end : {"", "-wal", "-shm"})
            QVERIFY(
                QFile::copy(disk.path("Data/Data.db") + end, disk.path("Copied/Data.db") + end));
    }
    QVERIFY(disk.remount(QStringLiteral("ro")));
    for (const char* folder : {"Data", "Copied"}) {
        const DatabaseSettings settings = embeddedAt(disk.path(QString(folder) + "/Data.db"));
        const QString before = safekeeping::notWritable(settings);
        QVERIFY2(before.contains(QDir::toNativeSeparators(disk.path(folder))) &&
                     before.contains("不能写入") && before.contains("不需要从备份恢复") &&
                     before.contains("remount,rw") && !before.contains("--restore"),
                 qPrintable(before));
        // where the file opens after all, the check at start says the same
        Database db(settings);
        if (db.open()) {
            bool restoreHelps = true;
            const QString problem = safekeeping::checkAtStart(db, 3000, &restoreHelps);
            QVERIFY2(!problem.isEmpty(),
                     "a database that cannot be written passes the start check");
            QVERIFY(!restoreHelps);
            QVERIFY2(problem.contains("不需要从备份恢复"), qPrintable(problem));
        }
    }
    QVERIFY(disk.remount(QStringLiteral("rw")));
}

QTEST_MAIN_WRAPPER(TestSafekeeping,
                   if (qEnvironmentVariableIsSet(
                           "FREIGHT_DAILY_BACKUP_PROGRAM")) return dailyBackupProgram(argc, argv);
                   QTEST_MAIN_SETUP())
#include "tst_safekeeping.moc"
