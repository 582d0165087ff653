#include "core/db/start_work.h"

#include <QDateTime>
#include <QElapsedTimer>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace freight::safekeeping {

namespace {
std::atomic<int> g_checkDelayMs{0};
std::atomic<int> g_backupDelayMs{0};
} // namespace

void StartWork::setCheckDelayForTests(int ms) {
    g_checkDelayMs = ms;
}
void StartWork::setBackupDelayForTests(int ms) {
    g_backupDelayMs = ms;
}

StartWork::StartWork(const DatabaseSettings& db, const BackupPlace& place, const QDate& today,
                     bool checkPages, QObject* parent)
    : QObject(parent), m_db(db), m_place(place), m_today(today), m_checkPages(checkPages) {
    connect(this, &StartWork::finished, this, [this] { m_finished = true; });
    connect(this, &StartWork::damaged, this, [this] { m_finished = true; });
}

StartWork::~StartWork() {
    cancel();
    if (m_thread)
        m_thread->wait();
}

void StartWork::start() {
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("start-safekeeping"));
    m_thread->start();
}

void StartWork::cancel() {
    m_cancel = true;
}

bool StartWork::isRunning() const {
    return m_thread && m_thread->isRunning();
}

void StartWork::run() {
#ifdef Q_OS_LINUX
    // the windows come first: reading a whole file gives way to the clerk's clicks
    setpriority(PRIO_PROCESS, gettid(), 10);
#endif
    if (m_checkPages) {
        emit stepStarted(Checking);
        QElapsedTimer slow;
        slow.start();
        for (qint64 said = 0; slow.elapsed() < g_checkDelayMs && !m_cancel;) {
            QThread::msleep(10);
            if (slow.elapsed() - said >= 100) { // its figure moves as a big file's would
                said = slow.elapsed();
                emit progress(Checking, said, 2 * qint64(g_checkDelayMs.load()));
            }
        }
        bool stopped = m_cancel;
        QElapsedTimer told; // the window hears ten times a second, not at every step
        told.start();
        QString problem, detail;
        if (!stopped)
            problem = checkPages(
                m_db,
                [&](qint64 done, qint64 total) {
                    if (told.hasExpired(100)) {
                        emit progress(Checking, done, total);
                        told.start();
                    }
                    return !m_cancel;
                },
                &stopped, &detail);
        if (!problem.isEmpty()) {
            // the next start checks again, whatever an earlier check said
            recordPageCheck(m_db, {});
            emit damaged(problem, detail);
            return;
        }
        if (stopped) {
            emit finished({}, {}, {}, Checking);
            return;
        }
        recordPageCheck(m_db, QDateTime::currentDateTimeUtc());
    }
    if (m_cancel) {
        emit finished({}, {}, {}, BackingUp); // the check itself was done
        return;
    }
    QString error, notice;
    bool told = false; // said once the copy begins: most starts find the day's backup made
    QElapsedTimer said;
    const QString written = dailyBackup(
        m_db, m_place, m_today,
        [&](qint64 done, qint64 total) {
            if (!told) {
                emit stepStarted(BackingUp);
                QElapsedTimer slow;
                slow.start();
                while (slow.elapsed() < g_backupDelayMs && !m_cancel)
                    QThread::msleep(10);
            }
            told = true;
            if (!said.isValid() || said.hasExpired(100) || done == total) {
                emit progress(BackingUp, done, total);
                said.start();
            }
            return !m_cancel;
        },
        &error, &notice);
    // a 取消 that came as the last pages were copied leaves the backup made
    const bool stopped = m_cancel && written.isEmpty();
    emit finished(written, stopped ? QString() : error, notice, stopped ? int(BackingUp) : -1);
}

} // namespace freight::safekeeping
