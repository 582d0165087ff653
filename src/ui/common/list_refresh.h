#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace freight {

class Database;

// Keeps a window's list current: after any unit of work of the program commits, and when the
// window comes to the front (another program may have written), the list is read again,
// once for a burst of commits and only while the window is shown and browsing. A window
// wholly behind others (the program's windows open maximized, one over the other) is not
// read after each save but once, when it comes to the front: on a far server every reading
// costs the clerk time. The reload keeps the window's filters and its current row where that
// row still exists.
class ListRefresher : public QObject {
    Q_OBJECT
public:
    ListRefresher(QWidget* window, Database& db, std::function<bool()> browsing,
                  std::function<void()> reload);
    // The window has just read its list itself (after its own save): the reading the save's
    // commit asked for is not done a second time.
    void justRead();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void schedule();
    void run();
    // Reads the list again when the window's frame in the main window comes to the front.
    void followFrame();

    QWidget* m_window;
    std::function<bool()> m_browsing;
    std::function<void()> m_reload;
    bool m_pending = false;
    bool m_stale = false;     // a save came while the window was behind
    bool m_read = false;      // read by the window itself since the commit
    bool m_following = false; // its frame's activation is followed
};

} // namespace freight
