#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace freight {

class Database;

// Keeps a window's list current: after any unit of work of the program commits, and when the
// window comes to the front (another program may have written), the list is read again,
// once for a burst of commits and only while the window is shown and browsing. The reload
// keeps the window's filters and its current row where that row still exists.
class ListRefresher : public QObject {
    Q_OBJECT
public:
    ListRefresher(QWidget* window, Database& db, std::function<bool()> browsing, std::function<void()> reload);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void schedule();
    void run();

    QWidget* m_window;
    std::function<bool()> m_browsing;
    std::function<void()> m_reload;
    bool m_pending = false;
};

} // namespace freight
