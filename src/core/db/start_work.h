#pragma once

#include <QDate>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/safekeeping.h"

namespace freight::safekeeping {

// What the embedded file needs once the first window is up, in a thread of its own and on
// connections of its own: the quick check of its pages where one is due, then the day's
// backup where none has been made. The program works meanwhile; the signals arrive in the
// thread that made the object.
class StartWork : public QObject {
    Q_OBJECT
public:
    enum Step { Checking, BackingUp };
    Q_ENUM(Step)

    StartWork(const DatabaseSettings& db, const BackupPlace& place, const QDate& today,
              bool checkPages, QObject* parent = nullptr);
    // Stops the work and waits for its thread.
    ~StartWork() override;

    void start();
    // Stops what is running and leaves the rest: the check is due again at the next start,
    // and the day's backup too.
    void cancel();
    bool isRunning() const;
    bool isFinished() const { return m_finished; }

    // Tests: the check takes at least this long, as on a big file, its figure rising to half.
    static void setCheckDelayForTests(int ms);
    // Tests: the backup takes at least this long once it has begun.
    static void setBackupDelayForTests(int ms);

signals:
    void stepStarted(freight::safekeeping::StartWork::Step step);
    void progress(freight::safekeeping::StartWork::Step step, qint64 done, qint64 total);
    // The check found the pages damaged: the problem as checkAtStart says it, and the
    // engine's own words for a detail. Nothing else runs after it.
    void damaged(const QString& problem, const QString& detail);
    // All done: the day's backup file (empty when none was made), why it failed, and what
    // the user should know about older backups; cancelled is the step the user stopped
    // (what came after it was not begun either), or -1.
    void finished(const QString& backupFile, const QString& backupError, const QString& notice,
                  int cancelled);

private:
    void run();

    DatabaseSettings m_db;
    BackupPlace m_place;
    QDate m_today;
    bool m_checkPages;
    std::atomic<bool> m_cancel{false};
    bool m_finished = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace freight::safekeeping
