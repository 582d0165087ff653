/*
 * Routes every prompt and file choice through PromptSeam::current(), an OutageGate. During an
 * outage the gate drops non-question messages about the lost connection; otherwise it forwards to
 * the installed seam, or to a message-box seam when none is installed. The base seam supplies Qt's
 * file and item dialogs, and MessageBoxSeam builds the boxes. Beside these sit helpers for kind
 * letters, focus-leave checks for field rules, number checks, emptying a window's entry controls
 * and a replaceable program exit.
 */
#include "ui/common/prompts.h"

#include "ui/common/outage_notice.h"

#include <QTimer>

#include <QFocusEvent>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>

#include "core/text/number_check.h"

namespace freight {

namespace {
// Empty until install is called; while it is empty, the gate falls back to the message-box seam.
std::shared_ptr<PromptSeam>& installedSeam() {
    static std::shared_ptr<PromptSeam> seam;
    return seam;
}
std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

namespace {
// Every prompt passes here on its way to the seam in use: during an outage of the server its
// one message says it all, and the windows' own messages about the lost connection are held
// back, whichever way a window asks.
class OutageGate : public PromptSeam {
public:
    // The installed seam is looked up on each call, so a seam installed or removed later takes
    // effect at once, although the gate itself is made only once.
    PromptSeam& inner() {
        static MessageBoxSeam boxes;
        if (auto& s = installedSeam())
            return *s;
        return boxes;
    }
    bool show(const Prompt& prompt) override {
        // A held-back message counts as acknowledged and returns true; questions always pass,
        // since their answer is needed.
        if (prompt.kind != PromptKind::Question && outageNotice::holdsBack(prompt.text))
            return true;
        return inner().show(prompt);
    }
    QString saveFileName(QWidget* owner, const QString& caption, const QString& suggested,
                         const QString& filter) override {
        return inner().saveFileName(owner, caption, suggested, filter);
    }
    QString chooseItem(QWidget* owner, const QString& title, const QString& label,
                       const QStringList& items) override {
        return inner().chooseItem(owner, title, label, items);
    }
    QString openFileName(QWidget* owner, const QString& caption, const QString& folder,
                         const QString& filter) override {
        return inner().openFileName(owner, caption, folder, filter);
    }
    bool openFile(const QString& path) override { return inner().openFile(path); }
    QString printTarget(const QString& title) override { return inner().printTarget(title); }
};
} // namespace

PromptSeam& PromptSeam::current() {
    static OutageGate gate;
    return gate;
}

void PromptSeam::install(std::shared_ptr<PromptSeam> seam) {
    installedSeam() = std::move(seam);
}

QString PromptSeam::saveFileName(QWidget* owner, const QString& caption, const QString& suggested,
                                 const QString& filter) {
    return QFileDialog::getSaveFileName(owner, caption, suggested, filter);
}

QString PromptSeam::chooseItem(QWidget* owner, const QString& title, const QString& label,
                               const QStringList& items) {
    bool ok = false;
    // Item 0 is preselected and the list is not editable; ok is false on cancel, which returns an
    // empty string rather than the preselected item.
    const QString item = QInputDialog::getItem(owner, title, label, items, 0, false, &ok);
    return ok ? item : QString();
}

QString PromptSeam::openFileName(QWidget* owner, const QString& caption, const QString& folder,
                                 const QString& filter) {
    return QFileDialog::getOpenFileName(owner, caption, folder, filter);
}

bool PromptSeam::openFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString PromptSeam::printTarget(const QString&) {
    // The base seam always answers with a preview on screen.
    return {};
}

bool MessageBoxSeam::show(const Prompt& p) {
    QMessageBox box(p.owner);
    box.setWindowTitle(p.title);
    box.setText(p.text);
    if (!p.detail.isEmpty())
        box.setDetailedText(p.detail);
    // wide enough for its title on the window frame, however short the text; a long text
    // still widens and wraps the box as usual (the box lays itself out anew with its buttons)
    const auto widen = [&box] {
        // The spacer spans every column in a new bottom row, so the box is at least 280 pixels
        // wide; it is added after the buttons are set, since the box relays itself out around
        // them.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(280, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    };
    // OkCancel overrides the kind's buttons: a question gets the question icon and every other
    // kind the information icon. The result is true only for OK, so closing the box or pressing
    // Escape gives false.
    if (p.buttons == PromptButtons::OkCancel) {
        box.setIcon(p.kind == PromptKind::Question ? QMessageBox::Question
                                                   : QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        widen();
        return box.exec() == QMessageBox::Ok;
    }
    switch (p.kind) {
    case PromptKind::Question:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Yes is the default, so Enter answers yes; the &Y and &N mnemonics answer from the
        // keyboard.
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        widen();
        return box.exec() == QMessageBox::Yes;
    case PromptKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    // Warnings, errors and information all end here with a single OK button; however the box is
    // closed, the result is true.
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    widen();
    box.exec();
    return true;
}

PromptKind promptKindFromLetter(const QString& kind) {
    // Spaces and case are ignored: " w " gives Warning, and an empty or unknown letter gives
    // Information.
    const QString k = kind.trimmed().toUpper();
    if (k == QLatin1String("Q"))
        return PromptKind::Question;
    if (k == QLatin1String("W"))
        return PromptKind::Warning;
    if (k == QLatin1String("E"))
        return PromptKind::Error;
    return PromptKind::Information;
}

QString promptTitle(PromptKind kind) {
    switch (kind) {
    case PromptKind::Warning:
        return QStringLiteral("警告信息");
    case PromptKind::Error:
        return QStringLiteral("错误信息");
    case PromptKind::Question:
    case PromptKind::Information:
        break;
    }
    // Questions share the information title.
    return QStringLiteral("提示信息");
}

bool ShowPrompt(QWidget* owner, const QString& text, const QString& kind) {
    const PromptKind k = promptKindFromLetter(kind);
    const bool answer = PromptSeam::current().show(Prompt{k, promptTitle(k), text, owner});
    // A non-question reports true even if the seam returned false.
    return k == PromptKind::Question ? answer : true;
}

void informAndFocus(QWidget* owner, const QString& text, QWidget* focus) {
    ShowPrompt(owner, text, QStringLiteral("I"));
    if (focus)
        focus->setFocus();
}

namespace {
// True only while returnFocusTo moves the focus, so the focus-out this causes in another field is
// not taken as the user leaving it.
bool g_returningFocus = false;
}

bool userLeftField(const QWidget* field, const QEvent* e) {
    // A field that is disabled by the time it loses the focus is not being left by the user.
    if (e->type() != QEvent::FocusOut || g_returningFocus || !field->isEnabled())
        return false;
    const Qt::FocusReason r = static_cast<const QFocusEvent*>(e)->reason();
    // a click on the window's frame or toolbar (the frame takes the focus) is no field being
    // left: 取消 must still be clickable while a field holds a wrong number
    if (r == Qt::MouseFocusReason && qobject_cast<QMdiSubWindow*>(QApplication::focusWidget()))
        return false;
    // Only these four reasons count. The focus moving because another window or a popup became
    // active gives a different reason and returns false.
    return r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason ||
           r == Qt::OtherFocusReason;
}

void returnFocusTo(QWidget* field) {
    // Deferred by a zero timer so the focus change now under way finishes first. With field as the
    // context object, the call is dropped if the field is destroyed in the meantime.
    QTimer::singleShot(0, field, [field] {
        // the field that loses the focus now is not being left by the user: two bad fields
        // would otherwise hand the focus back and forth for ever
        g_returningFocus = true;
        field->setFocus();
        g_returningFocus = false;
    });
}

bool CheckNumberText(const QString& text, int totalDigits, int decimalDigits) {
    const NumberCheck r = checkNumberText(text, totalDigits, decimalDigits);
    if (r == NumberCheck::Ok)
        return true;
    // No owner is passed in, so the box goes over whichever window is active.
    ShowPrompt(QApplication::activeWindow(), numberCheckMessage(r), QStringLiteral("I"));
    return false;
}

void ClearEntryControls(QWidget* window, const QString& mode) {
    if (!window)
        return;
    // Only T, trimmed and in any case, keeps read-only contents; every other mode, F or anything
    // else, empties them too.
    const bool keepReadOnly = mode.trimmed().toUpper() == QLatin1String("T");
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // the line edits inside combo boxes, spin boxes and date pickers are theirs, not ours
            QWidget* p = edit->parentWidget();
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
                continue;
            // Find edits are recognised by class name through the meta-object system and are
            // emptied even when read-only.
            const bool findEdit = edit->inherits("freight::TQVRFINDEDIT");
            if (findEdit || !keepReadOnly || !edit->isReadOnly())
                edit->clear();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            if (!keepReadOnly || !memo->isReadOnly())
                memo->clear();
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            if (!keepReadOnly || !rich->isReadOnly())
                rich->clear();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Combo boxes that are not editable keep their selection.
            if (combo->isEditable()) {
                combo->setCurrentIndex(-1);
                // The selection is dropped first, and then the edit text, which may hold typed
                // text that matches no item.
                combo->clearEditText();
            }
        }
    }
}

void ProgramExit::request(int code) {
    // An installed handler replaces the exit entirely; QCoreApplication::exit is then not called.
    if (auto& h = exitHandler()) {
        h(code);
        return;
    }
    // Asks the running event loop to return with code; control comes back to whoever started that
    // loop.
    QCoreApplication::exit(code);
}

void ProgramExit::install(std::function<void(int)> handler) {
    exitHandler() = std::move(handler);
}

} // namespace freight
