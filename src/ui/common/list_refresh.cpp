/*
 * Decides when a window's list is read again. A commit, a regained connection and the window's
 * activation all call schedule, which merges them into one queued run. run skips the read when the
 * window has just read itself, is hidden or is not browsing. It postpones the read while the
 * window is wholly covered, until its MDI frame activates.
 */
#include "ui/common/list_refresh.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "core/db/database.h"
#include "ui/common/outage_notice.h"

namespace freight {

ListRefresher::ListRefresher(QWidget* window, Database& db, std::function<bool()> browsing,
                             std::function<void()> reload)
    : QObject(window), m_window(window), m_browsing(std::move(browsing)),
      m_reload(std::move(reload)) {
    // Each commit schedules, but a burst of them queues only one run.
    connect(&db, &Database::dataCommitted, this, &ListRefresher::schedule);
    // after an outage the list is read again by itself
    connect(&db, &Database::connectionBack, this, &ListRefresher::schedule);
    outageNotice::watch(db);
    window->installEventFilter(this);
}

bool ListRefresher::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_window && e->type() == QEvent::WindowActivate)
        schedule();
    return QObject::eventFilter(watched, e);
}

void ListRefresher::justRead() {
    // Only a read made while a refresh is pending counts; outside one it is ignored.
    if (m_pending)
        m_read = true;
}

void ListRefresher::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    // A fresh schedule forgets any earlier justRead.
    m_read = false;
    // after the event that committed: the saving window finishes its own work first
    QTimer::singleShot(0, this, &ListRefresher::run);
}

void ListRefresher::run() {
    m_pending = false;
    // std::exchange clears the flag as it is tested, so one justRead cancels exactly one run.
    if (std::exchange(m_read, false))
        return;
    if (!m_window->isVisible() || !m_browsing())
        return;
    // An empty visible region means other windows cover this one; the read waits and m_stale marks
    // it as owed.
    if (m_window->visibleRegion().isEmpty()) {
        m_stale = true;
        followFrame();
        return;
    }
    m_stale = false;
    m_reload();
}

void ListRefresher::followFrame() {
    if (m_following)
        return;
    // Walks up to the nearest QMdiSubWindow and connects once; with no such frame, only a later
    // activation or commit brings the owed read.
    for (QWidget* w = m_window->parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) {
            m_following = true;
            connect(frame, &QMdiSubWindow::aboutToActivate, this, [this] {
                if (m_stale)
                    schedule();
            });
            return;
        }
}

} // namespace freight
