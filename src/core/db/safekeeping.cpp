#include "core/db/safekeeping.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/engine_words.h"
#include "core/db/schema.h"

namespace freight::safekeeping {

namespace {

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The engine's handle of the program's embedded connection.
sqlite3* handleOf(Database& db) {
    if (!db.settings().isEmbedded() || !db.ensureOpen())
        return nullptr;
    const QVariant v = db.connection().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

// A file opened directly through the engine, closed with the object. Defended as the
// program's own connections are (see Database::open): a file being checked, copied or
// restored is someone else's until the check has passed.
struct RawFile {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    RawFile(const QString& path, int flags, const char* vfs = nullptr) {
        rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, vfs);
        if (db)
            sqlite3_busy_timeout(db, 5000);
        int defensive = 0, trusted = 1;
        if (rc == SQLITE_OK &&
            (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
             sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr) !=
                 SQLITE_OK ||
             sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted) != SQLITE_OK ||
             defensive != 1 || trusted != 0)) {
            rc = SQLITE_ERROR;
            undefended = true;
        }
    }
    ~RawFile() { sqlite3_close(db); }
    QString message() const {
        if (undefended)
            return QStringLiteral("SQLite 没有以防护模式打开它（defensive、trusted_schema）");
        return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    }
    bool undefended = false;
};

// The rows of a statement's first column; false with the engine's words on an error.
bool rows(sqlite3* db, const char* sql, QStringList* out, QString* error) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(db)));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        *out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(db)));
    return true;
}

struct Deadline {
    QElapsedTimer clock;
    qint64 budgetMs = -1;
    bool passed = false;
};

int stopAtDeadline(void* p) {
    auto* d = static_cast<Deadline*>(p);
    if (d->budgetMs >= 0 && d->clock.elapsed() > d->budgetMs)
        d->passed = true;
    return d->passed ? 1 : 0;
}

// How far a check on a connection of its own has read, and whether to go on. The engine
// checks the pages' tree in one step of its program, where its progress handler is never
// called: the pages it reads from the file say how far it is, counted by a thin layer over
// the engine's own file access (the "freight-watch" VFS) in the thread that runs the check.
struct Watch {
    const Progress* progress = nullptr;
    qint64 pageSize = 4096;
    qint64 estimate = 1; // the pages the check is expected to read
    qint64 read = 0;     // the pages read so far
    qint64 askedAt = -1; // the pages read when Progress was last asked
    bool betweenSteps = false;
    bool stopped = false;
    sqlite3* db = nullptr;
};
thread_local Watch* t_watch = nullptr;

// Tells the check's Progress how far it is (never 100 before the end), and stops the engine
// where it is when asked to: sqlite3_interrupt also ends the tree step.
void askWatch(Watch* w) {
    if (w->stopped || !w->progress || !*w->progress)
        return;
    // every 64 pages read, and between the steps of the rows' checks
    if (w->read - w->askedAt < 64 && w->askedAt >= 0 && !w->betweenSteps)
        return;
    w->askedAt = w->read;
    const qint64 total = qMax<qint64>(w->estimate, 1);
    if (!(*w->progress)(qMin(w->read, total - 1), total)) {
        w->stopped = true;
        sqlite3_interrupt(w->db);
    }
}

struct WatchedFile {
    sqlite3_file base;
    sqlite3_file* real; // the engine's own file, right behind this struct
    bool mainDb;
};
sqlite3_vfs* g_rootVfs = nullptr;
sqlite3_vfs g_watchVfs;
sqlite3_io_methods g_watchMethods;

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<WatchedFile*>(f)->real;
}

int watchedRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    const int rc = realOf(f)->pMethods->xRead(realOf(f), buf, amount, offset);
    if (Watch* w = t_watch; w && reinterpret_cast<WatchedFile*>(f)->mainDb) {
        w->read += qMax<qint64>(1, amount / w->pageSize);
        askWatch(w);
    }
    return rc;
}

int watchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* wf = reinterpret_cast<WatchedFile*>(f);
    wf->real = reinterpret_cast<sqlite3_file*>(wf + 1);
    wf->mainDb = flags & SQLITE_OPEN_MAIN_DB;
    wf->base.pMethods = nullptr;
    const int rc = g_rootVfs->xOpen(g_rootVfs, name, wf->real, flags, outFlags);
    if (rc == SQLITE_OK && wf->real->pMethods)
        wf->base.pMethods = &g_watchMethods;
    else if (wf->real->pMethods)
        wf->real->pMethods->xClose(wf->real);
    return rc;
}

// The VFS of the check: the default one, with its page reads counted.
const char* watchVfs() {
    static std::once_flag made;
    std::call_once(made, [] {
        g_rootVfs = sqlite3_vfs_find(nullptr);
        g_watchVfs = *g_rootVfs;
        g_watchVfs.pNext = nullptr;
        g_watchVfs.zName = "freight-watch";
        g_watchVfs.szOsFile = int(sizeof(WatchedFile)) + g_rootVfs->szOsFile;
        g_watchVfs.xOpen = watchedOpen;
        auto& m = g_watchMethods;
        m.iVersion = 3;
        m.xClose = [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); };
        m.xRead = watchedRead;
        m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
            return realOf(f)->pMethods->xTruncate(realOf(f), n);
        };
        m.xSync = [](sqlite3_file* f, int fl) { return realOf(f)->pMethods->xSync(realOf(f), fl); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return realOf(f)->pMethods->xFileSize(realOf(f), n);
        };
        m.xLock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); };
        m.xUnlock = [](sqlite3_file* f, int l) {
            return realOf(f)->pMethods->xUnlock(realOf(f), l);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* a) {
            return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
        };
        m.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
        };
        m.xShmMap = [](sqlite3_file* f, int i, int sz, int ext, void volatile** p) {
            return realOf(f)->pMethods->iVersion >= 2
                       ? realOf(f)->pMethods->xShmMap(realOf(f), i, sz, ext, p)
                       : SQLITE_IOERR;
        };
        m.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
            return realOf(f)->pMethods->iVersion >= 2
                       ? realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl)
                       : SQLITE_IOERR;
        };
        m.xShmBarrier = [](sqlite3_file* f) {
            if (realOf(f)->pMethods->iVersion >= 2)
                realOf(f)->pMethods->xShmBarrier(realOf(f));
        };
        m.xShmUnmap = [](sqlite3_file* f, int del) {
            return realOf(f)->pMethods->iVersion >= 2
                       ? realOf(f)->pMethods->xShmUnmap(realOf(f), del)
                       : SQLITE_OK;
        };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            if (realOf(f)->pMethods->iVersion >= 3)
                return realOf(f)->pMethods->xFetch(realOf(f), o, n, p);
            *p = nullptr;
            return SQLITE_OK;
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return realOf(f)->pMethods->iVersion >= 3
                       ? realOf(f)->pMethods->xUnfetch(realOf(f), o, p)
                       : SQLITE_OK;
        };
        sqlite3_vfs_register(&g_watchVfs, 0);
    });
    return g_watchVfs.zName;
}

// Between the steps of the engine's program (the rows' own checks after the tree's).
int watchCheck(void* p) {
    auto* w = static_cast<Watch*>(p);
    w->betweenSteps = true;
    askWatch(w);
    w->betweenSteps = false;
    return w->stopped ? 1 : 0;
}

// The engine's quick check of every page; stops after budgetMs (then nothing was found).
// Empty when fine, otherwise the first problems it names.
QString quickCheck(sqlite3* db, qint64 budgetMs) {
    Deadline d;
    d.budgetMs = budgetMs;
    d.clock.start();
    sqlite3_progress_handler(db, 10000, budgetMs >= 0 ? stopAtDeadline : nullptr, &d);
    QStringList found;
    QString error;
    const bool ok = rows(db, "PRAGMA quick_check(5)", &found, &error);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (!ok)
        return d.passed ? QString() : error;
    if (found == QStringList{QStringLiteral("ok")})
        return {};
    return found.join(QLatin1Char('\n'));
}

// The tables and fields of the program that a file lacks.
QStringList missingIn(sqlite3* db) {
    QStringList missing;
    for (const TableDef& t : schema::tables()) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT * FROM %1 WHERE 0").arg(t.name).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            if (!t.addedLater) // made at start where an older file lacks it
                missing << QStringLiteral("数据表 %1").arg(t.name);
            continue;
        }
        QStringList have;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            have << QString::fromUtf8(sqlite3_column_name(st, i)).toLower();
        sqlite3_finalize(st);
        QStringList fields;
        for (const FieldDef& f : t.fields)
            if (!have.contains(f.name.toLower()))
                fields << f.name;
        if (!fields.isEmpty())
            missing << QStringLiteral("数据表 %1 的字段 %2")
                           .arg(t.name, fields.join(QStringLiteral("、")));
    }
    return missing;
}

// What a file holds that the program never makes there: triggers and views (statements that
// run of themselves when data is read or written: three added triggers once took a tenth of
// every imported note's freight and its change log row, unseen), tables it does not know and
// indexes on those, and a known table made a virtual one (a module's code behind it). The
// engine's own tables (sqlite_sequence, sqlite_stat1, …) and their indexes are its business;
// any index on a table of the program is the program's, whatever an older version named it.
// Named for the user ("触发器 x"); false with the engine's words where the list is unreadable.
bool foreignObjects(sqlite3* db, QStringList* found, QString* error) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY CASE type WHEN 'trigger' "
            "THEN 0 WHEN 'view' THEN 1 WHEN 'table' THEN 2 ELSE 3 END, name",
            -1, &st, nullptr) != SQLITE_OK)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(db)));
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
    };
    const auto engines = [](const QString& name) {
        return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString type = text(0), name = text(1), table = text(2);
        if (type == QLatin1String("trigger"))
            *found << QStringLiteral("触发器 %1").arg(name);
        else if (type == QLatin1String("view"))
            *found << QStringLiteral("视图 %1").arg(name);
        else if (type == QLatin1String("table")) {
            if (engines(name))
                continue;
            if (!schema::findTable(name))
                *found << QStringLiteral("数据表 %1").arg(name);
            else if (text(3).simplified().startsWith(QLatin1String("CREATE VIRTUAL"),
                                                     Qt::CaseInsensitive))
                *found << QStringLiteral("虚拟表 %1").arg(name);
        } else if (type == QLatin1String("index")) {
            if (!engines(name) && !engines(table) && !schema::findTable(table))
                *found << QStringLiteral("数据表 %1 上的索引 %2").arg(table, name);
        } else {
            *found << QStringLiteral("%1 %2").arg(type, name);
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(db)));
    return true;
}

// Why a file with such things is not worked on, after what it names.
QString foreignText(const QStringList& found) {
    return QStringLiteral(
               "含有本程序不认识的%1。它们不是本程序建立的，可能在读写数据时暗中改动或删除数据")
        .arg(found.join(QStringLiteral("、")));
}

// A file whose pages the check found damaged, and what it found: said in the program's
// words, the engine's own (in English) kept as the detail where one is wanted, else after them.
QString damagedText(const QString& location, const QString& found, QString* detail = nullptr) {
    const QString engine = found.trimmed();
    QString said = engineWords(engine);
    if (said.isEmpty()) {
        // the rows of the quick check: one line per problem, under a heading per database
        qsizetype problems = 0;
        for (const QString& line : engine.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("***")))
                ++problems;
        said = problems > 0 ? QStringLiteral("检查发现 %1 处数据页或索引对不上").arg(problems)
                            : QStringLiteral("检查时出错");
    }
    if (detail)
        *detail = engine;
    else
        said += QStringLiteral("（%1）").arg(engine);
    return QStringLiteral("数据库文件 %1 已损坏：\n%2。").arg(location, said);
}

// Copies one open database into another page by page, giving way to other users.
bool copyPages(sqlite3* to, sqlite3* from, const Progress& progress, QString* error) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(to)));
    QElapsedTimer waiting;
    int rc;
    bool stopped = false;
    for (;;) {
        rc = sqlite3_backup_step(b, 512);
        if (rc == SQLITE_OK || rc == SQLITE_DONE) {
            waiting.invalidate();
            const int total = sqlite3_backup_pagecount(b);
            if (progress && !progress(total - sqlite3_backup_remaining(b), total)) {
                stopped = rc != SQLITE_DONE;
                break;
            }
            if (rc == SQLITE_DONE)
                break;
        } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting.isValid())
                waiting.start();
            if (waiting.elapsed() > 10000)
                break;
            QThread::msleep(20);
        } else {
            break;
        }
    }
    sqlite3_backup_finish(b);
    if (stopped)
        return fail(error, QStringLiteral("已取消"));
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return fail(error, QStringLiteral("数据库正被其他用户使用，请稍后再试"));
    if (rc != SQLITE_DONE)
        return fail(error, QString::fromUtf8(sqlite3_errstr(rc)));
    return true;
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A file's size as people read it.
QString sizeText(qint64 bytes) {
    return QLocale(QLocale::Chinese)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A piece of work in progress and the log files the engine may have made beside it.
void removeWithLogs(const QString& file) {
    for (const char* end : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(end));
}

// Replaces `to` by `from` in one step, so that nobody ever sees a half-written backup under
// the real name, nor no file at all.
bool replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), ec);
    return !ec;
}

// How many tables a database file holds; -1 where it cannot be read as one (then opening
// it says what is wrong). Read only: the file is left as it is.
int tableCount(const QString& path) {
    RawFile f(path, SQLITE_OPEN_READONLY);
    if (f.rc != SQLITE_OK)
        return -1;
    QStringList n;
    QString why;
    if (!rows(f.db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", &n, &why) ||
        n.isEmpty())
        return -1;
    return n.first().toInt();
}

// The name of the user this program runs as, for advice on permissions.
QString userName() {
#ifdef Q_OS_UNIX
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
}

// Why this user cannot write a file or folder; empty when it can.
QString whyNotWritable(const QString& path) {
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    if (errno == EROFS)
        return QStringLiteral("它在只读挂载的磁盘上");
    const QFileInfo fi(path);
    if (fi.ownerId() != ::geteuid())
        return QStringLiteral("它属于用户 %1，用户 %2 没有写它的权限").arg(fi.owner(), userName());
    return QStringLiteral("用户 %1 没有写它的权限").arg(userName());
#else
    return QFileInfo(path).isWritable() ? QString() : QStringLiteral("没有写它的权限");
#endif
}

bool backupServer(Database& db, const QString& file, const Progress& progress, QString* error) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (exe.isEmpty())
        return fail(
            error,
            QStringLiteral(
                "没有找到 pg_dump（Debian 软件包 postgresql-client），服务器数据库无法备份"));
    const DatabaseSettings& s = db.settings();
    const QString part = file + QStringLiteral(".part");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // the password as the program itself has it, never on the command line; pg_dump never asks
    if (!s.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), s.password);
    if (!s.passwordFile.isEmpty())
        env.insert(QStringLiteral("PGPASSFILE"), s.passwordFile);
    // pg_dump checks the server's certificate as the program's own connection does: against
    // the CA file of Database/SslRootCert (already resolved to a full path), not the default
    // one in the home folder, which a station set up for verify-full does not have
    if (!s.sslMode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), s.sslMode);
    if (!s.sslRootCert.isEmpty())
        env.insert(QStringLiteral("PGSSLROOTCERT"), s.sslRootCert);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    // a database with a login per person keeps row-level security on; its reading policies
    // let every row through, and pg_dump refuses to read such a table without being told so
    p.start(exe, {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                  QStringLiteral("--enable-row-security"), QStringLiteral("--host=") + s.host,
                  QStringLiteral("--port=") + QString::number(s.port),
                  QStringLiteral("--username=") + s.user, QStringLiteral("--file=") + part,
                  QStringLiteral("--dbname=") + s.name});
    if (!p.waitForStarted())
        return fail(error, QStringLiteral("pg_dump 无法启动：%1").arg(p.errorString()));
    // (waitForFinished says false too for a dump that has already ended)
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(200)) {
        if (progress && !progress(0, 0)) {
            p.kill();
            p.waitForFinished();
            QFile::remove(part);
            return fail(error, QStringLiteral("已取消"));
        }
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(part);
        return fail(error, QStringLiteral("pg_dump 失败：%1")
                               .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    }
    QFile::remove(file);
    if (!QFile::rename(part, file))
        return fail(error, QStringLiteral("无法写入 %1").arg(shown(file)));
    QFile::setPermissions(file, privateFileMode(QFileInfo(file).absolutePath()));
    return true;
}

} // namespace

QStringList missingSchema(Database& db) {
    QStringList missing;
    for (const TableDef& t : schema::tables()) {
        QSqlQuery q = db.select(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(t.name));
        if (!q.isActive()) {
            if (!t.addedLater)
                missing << QStringLiteral("数据表 %1").arg(t.name);
            continue;
        }
        const QSqlRecord r = q.record();
        QStringList fields;
        for (const FieldDef& f : t.fields)
            if (r.indexOf(f.name) < 0)
                fields << f.name;
        if (!fields.isEmpty())
            missing << QStringLiteral("数据表 %1 的字段 %2")
                           .arg(t.name, fields.join(QStringLiteral("、")));
    }
    return missing;
}

QString checkAtStart(Database& db, int budgetMs, bool* restoreHelps) {
    if (restoreHelps)
        *restoreHelps = true;
    if (!db.ensureOpen())
        return db.lastError();
    if (db.settings().isEmbedded()) {
        if (sqlite3* h = handleOf(db)) {
            const QString damage = budgetMs == 0 ? QString() : quickCheck(h, budgetMs);
            if (!damage.isEmpty())
                return damagedText(db.location(), damage);
            // before anything is written: a trigger would run at the first save
            QStringList foreign;
            QString why;
            if (!foreignObjects(h, &foreign, &why))
                return QStringLiteral("数据库文件 %1 的表目录无法读取：%2").arg(db.location(), why);
            if (!foreign.isEmpty())
                return QStringLiteral(
                           "数据库 %1 %2，程序不在它上面工作。\n如果它们是有意加上的，请先删除它们"
                           "（sqlite3 的 DROP TRIGGER、DROP VIEW、DROP TABLE）。")
                    .arg(db.location(), foreignText(foreign));
        }
        // A file that cannot be written is found now, not at the first save. The engine opens
        // such a file for reading only, and even begins a write on it without a word.
        sqlite3* h = handleOf(db);
        const bool readOnly = h && sqlite3_db_readonly(h, "main") == 1;
        if (readOnly || !db.begin()) {
            if (!readOnly && db.lastErrorKind() != DbErrorKind::ReadOnly)
                return QStringLiteral("数据库 %1 不能写入：%2").arg(db.location(), db.lastError());
            // nothing is damaged: a backup is no way out, a permission is
            if (restoreHelps)
                *restoreHelps = false;
            const QString where = notWritable(db.settings());
            return !where.isEmpty()
                       ? where
                       : QStringLiteral(
                             "数据库 %1 不能写入。\n数据没有损坏，不需要从备份恢复。请让用户 %2 "
                             "能写"
                             "这个文件和它所在的文件夹，然后再启动。")
                             .arg(db.location(), userName());
        }
        db.rollback();
    }
    const QStringList missing = missingSchema(db);
    if (!missing.isEmpty())
        return QStringLiteral("数据库 %1 缺少程序要用的%2。")
            .arg(db.location(), missing.join(QStringLiteral("，")));
    return {};
}

namespace {

// The embedded file, open on `source`, copied into `file` through the online backup.
bool backupFrom(sqlite3* source, const QString& sourcePath, const QString& file,
                const Progress& progress, QString* error) {
    const QString target = QFileInfo(file).absoluteFilePath();
    if (QFileInfo(target) == QFileInfo(sourcePath))
        return fail(error, QStringLiteral("备份不能写在数据库文件本身上"));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail(
            error,
            QStringLiteral("无法建立文件夹 %1").arg(shown(QFileInfo(target).absolutePath())));
    // a name of its own, so that two programs backing up at the same time never write into
    // one file (nor delete the other's)
    const QString part = QStringLiteral("%1.%2-%3.part")
                             .arg(target)
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    {
        // a copy of everyone's data is as private as the database: its owner's only, or the
        // group's of a shared folder, whatever the umask
        const QFileDevice::Permissions mode = privateFileMode(QFileInfo(target).absolutePath());
        QFile create(part);
        if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode))
            return fail(error,
                        QStringLiteral("无法写入 %1：%2").arg(shown(target), create.errorString()));
        create.setPermissions(mode);
    }
    QString why;
    bool ok = false;
    {
        RawFile copy(part, SQLITE_OPEN_READWRITE);
        if (copy.rc != SQLITE_OK) {
            why = copy.message();
        } else if (copyPages(copy.db, source, progress, &why)) {
            // one self-contained file without a log beside it, checked before it takes the name
            QStringList mode;
            if (!rows(copy.db, "PRAGMA journal_mode=DELETE", &mode, &why) ||
                mode.value(0).compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
                if (why.isEmpty())
                    why = QStringLiteral("journal_mode %1").arg(mode.value(0));
            } else {
                why = quickCheck(copy.db, -1);
                ok = why.isEmpty();
            }
        }
    }
    if (!ok) {
        removeWithLogs(part);
        return fail(error, QStringLiteral("备份没有完成（%1）").arg(why));
    }
    if (!replaceFile(part, target)) {
        removeWithLogs(part);
        return fail(error, QStringLiteral("无法写入 %1").arg(shown(target)));
    }
    return true;
}

} // namespace

bool backup(Database& db, const QString& file, const Progress& progress, QString* error) {
    if (!db.settings().isEmbedded())
        return backupServer(db, file, progress, error);
    sqlite3* source = handleOf(db);
    if (!source)
        return fail(error,
                    db.lastError().isEmpty() ? QStringLiteral("数据库没有打开") : db.lastError());
    return backupFrom(source, db.settings().path, file, progress, error);
}

QString checkBackupFile(const QString& file) {
    const QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile())
        return QStringLiteral("文件 %1 不存在").arg(shown(file));
    if (fi.size() == 0)
        return QStringLiteral("文件 %1 是空的").arg(shown(file));
    RawFile f(file, SQLITE_OPEN_READONLY);
    if (f.rc != SQLITE_OK)
        return QStringLiteral("无法打开 %1（%2）").arg(shown(file), f.message());
    QStringList tables;
    QString why;
    if (!rows(f.db, "SELECT name FROM sqlite_master WHERE type = 'table'", &tables, &why))
        return QStringLiteral("%1 不是本程序的数据库文件（%2）").arg(shown(file), why);
    const QString damage = quickCheck(f.db, -1);
    if (!damage.isEmpty())
        return QStringLiteral("%1 已损坏（%2）").arg(shown(file), damage);
    QStringList foreign;
    if (!foreignObjects(f.db, &foreign, &why))
        return QStringLiteral("%1 不是本程序的数据库文件（%2）").arg(shown(file), why);
    if (!foreign.isEmpty())
        return QStringLiteral("%1 %2，不能用它恢复").arg(shown(file), foreignText(foreign));
    const QStringList missing = missingIn(f.db);
    if (!missing.isEmpty())
        return QStringLiteral("%1 不是本程序的数据库文件：缺少%2")
            .arg(shown(file), missing.join(QStringLiteral("，")));
    return {};
}

bool restore(Database& db, const QString& file, QString* keptCopy, const Progress& progress,
             QString* error) {
    if (!db.settings().isEmbedded())
        return fail(error, QStringLiteral("服务器上的数据库请用 pg_restore 恢复（见 README）"));
    const QString problem = checkBackupFile(file);
    if (!problem.isEmpty())
        return fail(error, QStringLiteral("没有恢复：%1。").arg(problem));
    const QFileInfo live(db.settings().path);
    if (QFileInfo(file) == live)
        return fail(error, QStringLiteral("没有恢复：这就是正在使用的数据库文件。"));
    // the database as it is now stays beside it, dated
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = live.absoluteDir().filePath(
        QStringLiteral("%1-恢复前-%2.db").arg(live.completeBaseName(), stamp));
    for (int n = 2; QFile::exists(kept); ++n) // two restores within a second keep both
        kept = live.absoluteDir().filePath(
            QStringLiteral("%1-恢复前-%2-%3.db").arg(live.completeBaseName(), stamp).arg(n));
    QString why;
    const bool hadOne = live.exists();
    const QString livePath = live.absoluteFilePath();
    const QString logPath = livePath + QStringLiteral("-wal");
    if (hadOne && !backup(db, kept, {}, &why)) {
        // a damaged database cannot be read page by page: its files are kept as they are
        db.close();
        if (!QFile::copy(livePath, kept) ||
            (QFile::exists(logPath) && !QFile::copy(logPath, kept + QStringLiteral("-wal"))))
            return fail(error, QStringLiteral("没有恢复：现在的数据库无法另存（%1）。").arg(why));
        QFile::setPermissions(kept, privateFileMode(live.absolutePath()));
    }
    db.close();
    // The restored database has the permissions the live file had: its owner's only as the
    // program makes it, or shared as someone chose to share it. A file made anew is private.
    const QFileDevice::Permissions mode =
        hadOne ? QFile::permissions(livePath) : privateFileMode(live.absolutePath());
    if (!hadOne) {
        QDir().mkpath(live.absolutePath());
        QFile create(livePath);
        if (create.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode))
            create.setPermissions(mode); // whatever the umask
    }
    bool copied = false;
    {
        RawFile source(file, SQLITE_OPEN_READONLY);
        if (source.rc != SQLITE_OK)
            return fail(error, QStringLiteral("没有恢复：%1").arg(source.message()));
        // Checked again in the read that copies it, so that what was checked is what comes in
        // (the file may have changed since), before one page of the live file is written.
        QStringList foreign;
        why.clear();
        if (sqlite3_exec(source.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            !foreignObjects(source.db, &foreign, &why))
            return fail(error, QStringLiteral("没有恢复：%1 无法读取（%2）。现在的数据库保持原样。")
                                   .arg(shown(file), why.isEmpty() ? source.message() : why));
        if (!foreign.isEmpty())
            return fail(error,
                        QStringLiteral("没有恢复：%1 %2，不能用它恢复。现在的数据库保持原样。")
                            .arg(shown(file), foreignText(foreign)));
        RawFile target(livePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // through the engine, so that other programs on the file see the change at once
        copied = target.rc == SQLITE_OK && copyPages(target.db, source.db, progress, &why);
        sqlite3_exec(source.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (!copied) {
        // the file is too damaged for the engine to write into: it is replaced whole, by a
        // copy checked as the backup was before it takes the name
        const QString fresh = livePath + QStringLiteral(".restoring");
        QFile::remove(fresh);
        if (!QFile::copy(file, fresh))
            return fail(error, QStringLiteral("没有恢复（%1）。现在的数据库保持原样。").arg(why));
        QFile::setPermissions(fresh, mode);
        if (const QString problem = checkBackupFile(fresh); !problem.isEmpty()) {
            removeWithLogs(fresh);
            return fail(error, QStringLiteral("没有恢复：%1。现在的数据库保持原样。").arg(problem));
        }
        QFile::remove(logPath);
        QFile::remove(livePath + QStringLiteral("-shm"));
        QFile::remove(livePath);
        if (!QFile::rename(fresh, livePath))
            return fail(error, QStringLiteral("没有恢复：无法写入 %1。原来的数据库另存为 %2。")
                                   .arg(shown(livePath), shown(kept)));
    }
    if (keptCopy)
        *keptCopy = hadOne ? kept : QString();
    return db.ensureOpen() || fail(error, db.lastError());
}

QString backupFolder(const AppSettings& settings) {
    return settings.resolve(
        settings.value(QStringLiteral("Backup/Folder"), QStringLiteral("Data/Backup")));
}

int backupsKept(const AppSettings& settings) {
    bool ok = false;
    const int n = settings.value(QStringLiteral("Backup/Keep"), QStringLiteral("7")).toInt(&ok);
    return ok && n > 0 ? n : 7;
}

namespace {

// The daily backups in a folder, newest first.
QStringList dailyBackupsIn(const QString& folderPath) {
    const QDir folder(folderPath);
    QStringList files;
    for (const QString& name : folder.entryList({QStringLiteral("Data-\?\?\?\?\?\?\?\?.db")},
                                                QDir::Files, QDir::Name | QDir::Reversed))
        files << folder.filePath(name);
    return files;
}

// The day's backup into place.folder, made by `copy`; see dailyBackup.
QString dailyBackupWith(const BackupPlace& place, const QDate& today,
                        const std::function<bool(const QString& file, QString* error)>& copy,
                        QString* error, QString* notice) {
    QDir folder(place.folder);
    const QString name =
        QStringLiteral("Data-%1.db").arg(today.toString(QStringLiteral("yyyyMMdd")));
    if (folder.exists(name))
        return {};
    if (!QDir().mkpath(folder.absolutePath())) {
        fail(error, QStringLiteral("无法建立备份文件夹 %1").arg(shown(folder.absolutePath())));
        return {};
    }
    // Programs started at the same time: the first makes the day's backup, the others leave
    // it to it. The lock goes with its holder, also when that program dies (then it is stale).
    QLockFile lock(folder.filePath(QStringLiteral(".daily-backup.lock")));
    lock.setStaleLockTime(10 * 60 * 1000); // longer than any backup takes
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError)
            fail(error,
                 QStringLiteral("无法在备份文件夹 %1 里写入").arg(shown(folder.absolutePath())));
        return {};
    }
    // made with the umask's mode: as private as the program's other files there
    QFile::setPermissions(folder.filePath(QStringLiteral(".daily-backup.lock")),
                          privateFileMode(folder.absolutePath()));
    if (folder.exists(name)) // made by another program while this one came to the lock
        return {};
    // what a program that died while making a daily backup left behind
    for (const QString& stray :
         folder.entryList({QStringLiteral("Data-\?\?\?\?\?\?\?\?.db.part*"),
                           QStringLiteral("Data-\?\?\?\?\?\?\?\?.db.*.part*")},
                          QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(stray));
    const QString path = folder.filePath(name);
    if (!copy(path, error))
        return {};
    // The oldest go, but never a backup far bigger than today's in favour of it: the data
    // may have been lost since, and that backup is the one to restore.
    const qint64 size = QFileInfo(path).size();
    const QStringList old = dailyBackupsIn(place.folder);
    QStringList held;
    for (int i = place.keep; i < old.size(); ++i) {
        if (QFileInfo(old.at(i)).size() > 2 * size)
            held << old.at(i);
        else
            QFile::remove(old.at(i));
    }
    if (!held.isEmpty() && notice) {
        QStringList named;
        for (const QString& f : std::as_const(held))
            named << QStringLiteral("%1（%2）")
                         .arg(QFileInfo(f).fileName(), sizeText(QFileInfo(f).size()));
        *notice =
            QStringLiteral(
                "今天的自动备份 %1 只有 %2，比以前的备份小得多：数据库里的数据可能丢失了。\n"
                "所以较早的备份 %3 没有按设置（只留 %4 个）删除，仍在 %5。\n"
                "要恢复其中一个，请在终端运行 %6 --restore 备份文件；"
                "如果数据确是有意删掉的，可以自己删除这些旧备份。")
                .arg(name, sizeText(size), named.join(QStringLiteral("、")))
                .arg(place.keep)
                .arg(shown(folder.absolutePath()), shown(QCoreApplication::applicationFilePath()));
    }
    return path;
}

} // namespace

BackupPlace backupPlace(const AppSettings& settings) {
    return {backupFolder(settings), backupsKept(settings)};
}

QString dailyBackup(Database& db, const AppSettings& settings, const QDate& today,
                    const Progress& progress, QString* error, QString* notice) {
    if (!db.settings().isEmbedded())
        return {};
    return dailyBackupWith(
        backupPlace(settings), today,
        [&](const QString& file, QString* why) { return backup(db, file, progress, why); }, error,
        notice);
}

QString dailyBackup(const DatabaseSettings& db, const BackupPlace& place, const QDate& today,
                    const Progress& progress, QString* error, QString* notice) {
    if (!db.isEmbedded())
        return {};
    const auto copy = [&](const QString& file, QString* why) {
        RawFile source(db.path, SQLITE_OPEN_READWRITE);
        if (source.rc != SQLITE_OK)
            return fail(why, source.message());
        // One snapshot for the whole copy: a page step on its own read would begin the copy
        // again after every save of another connection, and a big file would never finish
        // while clerks work. In WAL mode the saves go on meanwhile.
        QStringList n;
        if (sqlite3_exec(source.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            !rows(source.db, "SELECT COUNT(*) FROM sqlite_master", &n, why))
            return fail(why, why && !why->isEmpty() ? *why : source.message());
        const bool ok = backupFrom(source.db, db.path, file, progress, why);
        sqlite3_exec(source.db, "COMMIT", nullptr, nullptr, nullptr);
        return ok;
    };
    return dailyBackupWith(place, today, copy, error, notice);
}

QStringList dailyBackups(const AppSettings& settings) {
    return dailyBackupsIn(backupFolder(settings));
}

QString checkPages(const DatabaseSettings& db, const Progress& progress, bool* stopped,
                   QString* detail) {
    if (stopped)
        *stopped = false;
    if (detail)
        detail->clear();
    if (!db.isEmbedded())
        return {};
    const QString location = QDir::toNativeSeparators(db.path);
    RawFile f(db.path, SQLITE_OPEN_READWRITE, watchVfs());
    if (f.rc != SQLITE_OK)
        return damagedText(location, f.message(), detail);
    // a small cache, so that the pages read from the file say how far the check has come
    sqlite3_exec(f.db, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
    QStringList count, size;
    QString why;
    if (!rows(f.db, "PRAGMA page_count", &count, &why) ||
        !rows(f.db, "PRAGMA page_size", &size, &why))
        return damagedText(location, why, detail);
    Watch w;
    w.progress = &progress;
    w.pageSize = qMax<qint64>(512, size.value(0).toLongLong());
    // The tree's check reads every page once; the rows' checks after it read the tables'
    // pages again, most of a file: the figure moves on through both and stops short of the end.
    w.estimate = qMax<qint64>(1, count.value(0).toLongLong() * 7 / 4);
    w.db = f.db;
    QStringList found;
    t_watch = &w;
    if (progress)
        sqlite3_progress_handler(f.db, 1000, watchCheck, &w);
    const bool ok = rows(f.db, "PRAGMA quick_check(5)", &found, &why);
    sqlite3_progress_handler(f.db, 0, nullptr, nullptr);
    t_watch = nullptr;
    if (w.stopped) {
        if (stopped)
            *stopped = true;
        return {};
    }
    if (!ok)
        return damagedText(location, why, detail);
    if (found != QStringList{QStringLiteral("ok")})
        return damagedText(location, found.join(QLatin1Char('\n')), detail);
    if (progress)
        progress(w.estimate, w.estimate);
    return {};
}

namespace {

// The files beside the embedded file that say how it was left.
QString checkedMark(const DatabaseSettings& db) {
    return db.path + QStringLiteral(".checked");
}
QString openMarkPattern(const DatabaseSettings& db) {
    return QFileInfo(db.path).fileName() + QStringLiteral(".open-*");
}

// This computer's present boot: a mark from an earlier one was left by a program that never
// ended (a power cut, a crash of the system).
QString bootId() {
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// What the system says of a process: whether it is there and not yet ended (a zombie, "Z",
// has ended: its parent just has not asked yet), and when it started, in clock ticks since
// the boot (field 22 of /proc/<pid>/stat). False where the system has no such process.
bool processState(qint64 pid, bool* alive, QByteArray* started) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // the name in brackets may hold spaces and brackets itself: the fields follow the last ')'
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    if (fields.size() < 20)
        return false;
    *alive = fields.at(0) != "Z" && fields.at(0) != "X" && fields.at(0) != "x";
    *started = fields.at(19); // field 22 of the whole line: the state is field 3
    return true;
}

// This program's start, as a mark records it.
QByteArray ownStart() {
    bool alive = false;
    QByteArray started;
    return processState(QCoreApplication::applicationPid(), &alive, &started) ? started
                                                                              : QByteArray();
}

// Whether the program that wrote a mark still runs: the process of that id is there, has
// not ended, and is the one that started when the mark says (an id is given again to
// another program after a while). Without /proc, whether a process of that id is there.
bool processRuns(qint64 pid, const QString& startedAt) {
    bool alive = false;
    QByteArray started;
    if (processState(pid, &alive, &started))
        return alive && (startedAt.isEmpty() || startedAt.toLatin1() == started);
    if (QFileInfo::exists(QStringLiteral("/proc/self/stat")))
        return false; // /proc is there and knows no such process
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace

OpenMark::OpenMark(const DatabaseSettings& db) {
    if (!db.isEmbedded())
        return;
    const QFileInfo fi(db.path);
    const QDir folder = fi.absoluteDir();
    const QString host = QSysInfo::machineHostName(), boot = bootId();
    const qint64 self = QCoreApplication::applicationPid();
    // the marks of programs that ended without closing the file
    for (const QString& name :
         folder.entryList({openMarkPattern(db)}, QDir::Files | QDir::Hidden)) {
        QFile f(folder.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList said = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        f.close();
        const qint64 pid = said.value(0).toLongLong();
        if (said.value(1) != host)
            continue; // another computer's program: it says for itself when it ends
        if (said.value(2) == boot && pid != self && processRuns(pid, said.value(3)))
            continue;
        m_othersLeftOpen = true;
        QFile::remove(f.fileName());
    }
    // what was checked before that is no longer known to be whole
    if (m_othersLeftOpen)
        QFile::remove(checkedMark(db));
    m_path =
        folder.filePath(QStringLiteral("%1.open-%2-%3")
                            .arg(fi.fileName())
                            .arg(self)
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile mark(m_path);
    if (mark.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  privateFileMode(folder.absolutePath())))
        mark.write(QStringLiteral("%1\n%2\n%3\n%4\n")
                       .arg(self)
                       .arg(host, boot, QString::fromLatin1(ownStart()))
                       .toUtf8());
    else
        m_path.clear();
}

OpenMark::~OpenMark() {
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

bool pageCheckDue(const DatabaseSettings& db, const QDateTime& now) {
    if (!db.isEmbedded())
        return false;
    QFile f(checkedMark(db));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QDateTime checked =
        QDateTime::fromString(QString::fromLatin1(f.readAll().trimmed()), Qt::ISODate);
    // a clock set back is no reason to trust an old check
    return !checked.isValid() || checked > now || checked.secsTo(now) >= 24 * 3600;
}

void recordPageCheck(const DatabaseSettings& db, const QDateTime& when) {
    if (!db.isEmbedded())
        return;
    const QString path = checkedMark(db);
    if (!when.isValid()) {
        QFile::remove(path);
        return;
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate,
               privateFileMode(QFileInfo(path).absolutePath())))
        f.write(when.toUTC().toString(Qt::ISODate).toLatin1());
}

QString missingDatabase(const AppSettings& settings, const DatabaseSettings& db) {
    if (!db.isEmbedded())
        return {};
    const QStringList backups = dailyBackups(settings);
    if (backups.isEmpty())
        return {};
    const QFileInfo fi(db.path);
    QString state;
    if (!fi.exists())
        state = QStringLiteral("不存在");
    else if (!fi.isFile())
        return {}; // opening it says what it is
    else if (fi.size() == 0)
        state = QStringLiteral("是空的（0 字节）");
    else if (tableCount(fi.absoluteFilePath()) == 0)
        state = QStringLiteral("里没有任何数据表");
    else
        return {};
    QStringList named;
    for (int i = 0; i < backups.size() && i < 3; ++i)
        named << QStringLiteral("  %1（%2）")
                     .arg(QFileInfo(backups.at(i)).fileName(),
                          sizeText(QFileInfo(backups.at(i)).size()));
    if (backups.size() > 3)
        named << QStringLiteral("  ……共 %1 个").arg(backups.size());
    const QString program = shown(QCoreApplication::applicationFilePath());
    QString text = QStringLiteral("数据库文件 %1 %2，但备份文件夹 %3 里有它以前的备份：\n%4\n"
                                  "程序没有在它的位置新建一个空数据库，数据没有改动。\n")
                       .arg(shown(db.path), state, shown(backupFolder(settings)),
                            named.join(QLatin1Char('\n')));
    if (!fi.exists())
        text += QStringLiteral(
            "如果文件被移走了，或 system.ini 的 [Database] Path 写错了，请改正后再启动。\n");
    text += QStringLiteral("要恢复最新的备份，请在终端运行：\n  %1 --restore "
                           "%2\n要从空数据库重新开始，先运行 %1 --init。")
                .arg(program, shown(backups.first()));
    return text;
}

QString notWritable(const DatabaseSettings& db) {
    if (!db.isEmbedded())
        return {};
    const QFileInfo fi(db.path);
    // the folder takes the engine's log files beside the database; a folder still to be made
    // is made in the nearest one there is
    QString folder = fi.absolutePath();
    while (!QFileInfo(folder).exists() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    QString path = folder, why = whyNotWritable(folder);
    for (const char* end : {"", "-wal", "-shm"}) {
        if (!why.isEmpty())
            break;
        path = fi.absoluteFilePath() + QLatin1String(end);
        if (QFileInfo::exists(path))
            why = whyNotWritable(path);
    }
    if (why.isEmpty())
        return {};
    const bool isFolder = path == folder;
    const QString what =
        isFolder ? QStringLiteral("数据库所在的文件夹") : QStringLiteral("数据库文件");
    QString fix;
    if (why.startsWith(QStringLiteral("它在只读")))
        fix = QStringLiteral("请把这块磁盘重新挂载为可写（例如 mount -o remount,rw "
                             "它的挂载点），或把程序文件夹放到可写的磁盘上。");
    else if (why.startsWith(QStringLiteral("它属于用户")))
        fix = QStringLiteral("请把它交给运行本程序的用户，例如在终端运行：\n  sudo chown %1%2 '%3'")
                  .arg(isFolder ? QStringLiteral("-R ") : QString(), userName(), shown(path));
    else
        fix =
            QStringLiteral("请给它加上写权限，例如在终端运行：\n  chmod u+w '%1'").arg(shown(path));
    return QStringLiteral(
               "%1 %2 不能写入：%3。\n数据没有损坏，不需要从备份恢复。%4\n然后再启动程序。")
        .arg(what, shown(path), why, fix);
}

} // namespace freight::safekeeping
