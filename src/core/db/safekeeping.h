#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace freight {

class AppSettings;
class Database;
struct DatabaseSettings;

// Keeping the data safe: the checks at start, backups and restores.
namespace safekeeping {

// Told how far a long piece of work is (done of total); false asks it to stop.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// What a database that has just opened is missing against the program's tables and fields
// ("数据表 X" or "数据表 X 的字段 a、b"); empty when nothing is missing.
QStringList missingSchema(Database& db);

// The checks at start: the embedded file's pages (a quick check that stops after
// budgetMs on a big file and then counts as passed; with 0 the pages are left to
// checkPages after the first window), that it holds no triggers, views or
// tables the program does not know (named), that it can be written, and the tables and
// fields on either engine. Empty when all is well, otherwise the message for the
// user. *restoreHelps says whether a backup is the way out: false for a file or folder that
// merely cannot be written (the message then says how to put that right).
QString checkAtStart(Database& db, int budgetMs = 3000, bool* restoreHelps = nullptr);

// Where the embedded database's folder, file or log files cannot be written by this user
// (a read-only folder or disk, another owner): the message naming it, that nothing is
// damaged, and how to give the permission. Empty when all can be written.
QString notWritable(const DatabaseSettings& db);

// A consistent copy of the database while the program goes on reading it. The embedded
// file is copied through the engine's online backup into `file` (written beside it first
// and renamed when complete and checked); a server database is dumped with pg_dump.
bool backup(Database& db, const QString& file, const Progress& progress = {},
            QString* error = nullptr);

// Whether a file is a whole database of this program: its pages, its tables and fields, and
// nothing of its own beside them (a trigger, a view, a table the program does not know: a
// file must not bring code that runs when data is written). Empty when it is, otherwise why
// not, naming what it found.
QString checkBackupFile(const QString& file);

// Replaces the embedded database with a backup file, after checking the file (checkBackupFile,
// and once more in the read that copies it). The database
// as it was is first kept as a dated copy beside it (*keptCopy; empty when there was none).
// A database too damaged to be read is kept file by file and replaced whole. The connection is
// closed for the restore and opens again on next use; windows reading the database should be closed
// first. Only for the embedded engine; a server is restored with pg_restore.
bool restore(Database& db, const QString& file, QString* keptCopy = nullptr,
             const Progress& progress = {}, QString* error = nullptr);

// The folder of the automatic backups ([Backup] Folder, "Data/Backup" by default) and how
// many of them are kept ([Backup] Keep, 7 by default).
QString backupFolder(const AppSettings& settings);
int backupsKept(const AppSettings& settings);

// The daily backups there are, newest first.
QStringList dailyBackups(const AppSettings& settings);

// Where an embedded file has gone, is empty (0 bytes) or holds no table at all while daily
// backups of it exist (moved away, a mistyped Path, a file emptied by a crash or a copy
// gone wrong), the problem for the user, naming the backups and how to restore one; a new,
// empty database is not made in its place. Empty when the file holds tables, or when
// nothing says a database ever was.
QString missingDatabase(const AppSettings& settings, const DatabaseSettings& db);

// The quick check of every page of the embedded file, on a connection of its own: it runs
// in a thread of its own while the program works. progress(done, total) hears about every
// tenth of a second roughly how many of the file's pages have been read; false from it stops
// the check (*stopped, and nothing was found). Empty when the pages are whole, otherwise the
// problem as checkAtStart says it, in the program's words; *detail then holds the engine's own.
QString checkPages(const DatabaseSettings& db, const Progress& progress = {},
                   bool* stopped = nullptr, QString* detail = nullptr);

// How a file was left, kept beside it: "<file>.checked" holds when its pages were last found
// whole, and each program that has it open holds a mark "<file>.open-<pid>-<n>" that goes
// when it ends. Beside the file rather than in system.ini, because it is the state of that
// file: a --database run, several program folders on one file, and a file copied or put back
// without its marks (then it is checked again) all stay right, and the engine writes its
// log files in that folder anyway.
//
// Taking the mark finds the marks of programs on this computer that ended without closing
// the file (their process has gone or is a zombie, its id now belongs to a program started
// later than the mark says, or the computer was started again since): the file was
// not closed cleanly, and its last check no longer counts. The mark goes with the object.
class OpenMark {
public:
    explicit OpenMark(const DatabaseSettings& db);
    ~OpenMark();
    OpenMark(const OpenMark&) = delete;
    OpenMark& operator=(const OpenMark&) = delete;
    // Whether a program had left the file open without closing it.
    bool othersLeftOpen() const { return m_othersLeftOpen; }

private:
    QString m_path;
    bool m_othersLeftOpen = false;
};

// Whether the pages are to be checked at this start: no whole check on record within the
// last day (a file left open by a program that ended has none: see OpenMark).
bool pageCheckDue(const DatabaseSettings& db, const QDateTime& now);
// Records a check that found the pages whole; an invalid time forgets the last one (damage
// found, so that the next start checks again).
void recordPageCheck(const DatabaseSettings& db, const QDateTime& when);

// Where the daily backups go and how many stay, read once from the settings (so that a
// thread of its own never reads them).
struct BackupPlace {
    QString folder;
    int keep = 7;
};
BackupPlace backupPlace(const AppSettings& settings);

// On the first start of a day: a backup of the embedded database named after the day
// into the backup folder, then only the newest backupsKept() of them stay. Returns the file
// written, or an empty string when there was nothing to do (or *error on failure).
// Programs starting at the same time leave the day's backup to the first of them. An older
// backup far bigger than the day's is not deleted to make room for it: it stays, and
// *notice says so (the data may have been lost since).
QString dailyBackup(Database& db, const AppSettings& settings, const QDate& today,
                    const Progress& progress = {}, QString* error = nullptr,
                    QString* notice = nullptr);
// The same on a connection of its own, for a thread of its own: the file is read in one
// snapshot through the online backup, while saves go on.
QString dailyBackup(const DatabaseSettings& db, const BackupPlace& place, const QDate& today,
                    const Progress& progress = {}, QString* error = nullptr,
                    QString* notice = nullptr);

} // namespace safekeeping
} // namespace freight
