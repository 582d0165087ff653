/*
 * Builds a modal dialog in which the logged-in person changes their own password. In Own mode it
 * asks for the old password; in Forced mode it uses the one given to the constructor instead. save
 * first compares the two new entries, then passes the old and new passwords to
 * users::changeOwnPassword through the session's trail. A refusal is shown in red under the
 * fields, and the dialog accepts only when the change succeeds.
 */
#include "ui/app/password_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/auth/session.h"
#include "core/auth/users.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "ui/common/session.h"

namespace freight {

// m_old stays null in Forced mode, and both save and the initial focus rely on that null to fall
// back to m_knownOld and m_new.
PasswordDialog::PasswordDialog(Database& db, const Session& session, Mode mode,
                               const QString& oldPassword, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session), m_knownOld(oldPassword) {
    setObjectName(QStringLiteral("dlg_Password"));
    setWindowTitle(QStringLiteral("修改密码"));
    setModal(true);
    auto* form = new QFormLayout;
    // Each call masks the field and appends it as a labelled row, so the rows appear in call order
    // with the old password first when it is asked for.
    auto edit = [&](const char* name, const QString& caption) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(180);
        form->addRow(caption, e);
        return e;
    };
    auto* intro = new QLabel(
        mode == Forced
            ? QStringLiteral("用户 %1 首次登录或密码已被重设，请先设置自己的新密码。")
                  .arg(session.person().displayName)
            : QStringLiteral("用户 %1 修改自己的密码。").arg(session.person().displayName),
        this);
    intro->setWordWrap(true);
    if (mode == Own)
        m_old = edit("edt_OldPass", QStringLiteral("原密码"));
    m_new = edit("edt_NewPass", QStringLiteral("新密码"));
    m_again = edit("edt_NewPass2", QStringLiteral("再输一次"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_message->setWordWrap(true);
    m_message->hide();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btn_OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btn_Cancel"));
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    // the dialog grows with its wrapped words (a long refusal under the fields) instead of
    // squeezing the fields and cutting the words
    top->setSizeConstraint(QLayout::SetMinimumSize);
    intro->setMinimumWidth(340); // the words on two lines at most
    m_message->setMinimumWidth(340);
    top->addWidget(intro);
    top->addLayout(form);
    top->addWidget(m_message);
    top->addLayout(buttons);
    (m_old ? m_old : m_new)->setFocus();
}

void PasswordDialog::save() {
    // Because the layout keeps SetMinimumSize, adjustSize grows the dialog to fit the wrapped
    // message. Selecting the field's text lets the next keystrokes replace it.
    auto say = [this](const QString& text, QLineEdit* focus) {
        m_message->setText(text);
        m_message->show();
        adjustSize();
        focus->selectAll();
        focus->setFocus();
    };
    // A mismatch is caught here before any database call, with focus on the second entry.
    if (m_new->text() != m_again->text())
        return say(QStringLiteral("两次输入的新密码不一样。"), m_again);
    QString error;
    // the trail names this dialog, not the window behind it
    const bool changed =
        users::changeOwnPassword(m_db, m_session.at(windowTitle()),
                                 m_old ? m_old->text() : m_knownOld, m_new->text(), &error);
    if (!changed)
        return say(error, m_old && error.startsWith(QStringLiteral("原密码")) ? m_old : m_new);
    accept();
}

} // namespace freight
