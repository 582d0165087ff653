#include "ui/common/modal.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace freight {

namespace {
ModalDriver& driver() {
    static ModalDriver d;
    return d;
}

// Ends the loop when the window hides (closing it hides it first).
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* w, QEventLoop* loop) : m_loop(loop) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
};
} // namespace

void setModalDriver(ModalDriver d) {
    driver() = std::move(d);
}

void runModal(QWidget* window) {
    if (!window)
        return;
    QPointer<QWidget> w(window);
    w->setWindowFlag(Qt::Window, true);
    w->setWindowModality(Qt::ApplicationModal);
    if (driver()) {
        w->show();
        driver()(*w);
        if (w && w->isVisible())
            w->close();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->exec();
        return;
    }
    QEventLoop loop;
    HideWatcher watch(window, &loop);
    w->show();
    // the keys go to the window that waits for them, not to the one it was opened from
    w->raise();
    w->activateWindow();
    if (w->isVisible())
        loop.exec();
}

} // namespace freight
