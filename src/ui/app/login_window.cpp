#include "ui/app/login_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/auth/login_account.h"
#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "ui/app/password_dialog.h"
#include "ui/common/animation_label.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"

namespace freight {

TF_logon::TF_logon(AppSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_settings(settings) {
    setObjectName(QStringLiteral("F_logon"));
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);

    m_animation = new AnimationLabel(this);
    m_animation->setObjectName(QStringLiteral("Animate1"));
    m_animation->setFixedSize(160, 120);

    auto* userLabel = new QLabel(QStringLiteral("用户名"), this);
    userLabel->setObjectName(QStringLiteral("Label1"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edt_USER"));
    userLabel->setBuddy(m_user);
    m_user->setAccessibleName(userLabel->text());

    auto* passLabel = new QLabel(QStringLiteral("用户密码"), this);
    passLabel->setObjectName(QStringLiteral("Label2"));
    m_pass = new QLineEdit(this);
    m_pass->setObjectName(QStringLiteral("edt_PASS"));
    m_pass->setEchoMode(QLineEdit::Password);
    m_pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    passLabel->setBuddy(m_pass);
    m_pass->setAccessibleName(passLabel->text());

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btn_OK"));
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("btn_Cancel"));
    ok->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TF_logon::check);
    connect(cancelButton, &QPushButton::clicked, this, &TF_logon::cancel);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    // a long reason (a server that cannot be reached, a refused certificate) wraps under the
    // fields instead of widening the window past the screen and its buttons
    m_message->setWordWrap(true);
    m_message->hide();
    m_waitClock = new QTimer(this);
    m_waitClock->setInterval(1000);
    connect(m_waitClock, &QTimer::timeout, this, &TF_logon::showWait);

    auto* form = new QGridLayout;
    form->addWidget(userLabel, 0, 0);
    form->addWidget(m_user, 0, 1);
    form->addWidget(passLabel, 1, 0);
    form->addWidget(m_pass, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancelButton);
    auto* right = new QVBoxLayout;
    right->addStretch();
    right->addLayout(form);
    right->addWidget(m_message);
    right->addSpacing(12);
    right->addLayout(buttons);
    right->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_animation);
    top->addSpacing(12);
    top->addLayout(right);
    m_rows = new QVBoxLayout(this);
    m_rows->addLayout(top);
    m_user->setMinimumWidth(160);
    m_message->setMaximumWidth(qMax(form->sizeHint().width(), buttons->sizeHint().width()));

    setTabOrder(m_user, m_pass);
    setTabOrder(m_pass, ok);
    setTabOrder(ok, cancelButton);

    // every key passes the window first
    for (QWidget* w : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_pass),
                       static_cast<QWidget*>(ok), static_cast<QWidget*>(cancelButton)})
        w->installEventFilter(this);
}

void TF_logon::addStatusLine(QWidget* line) {
    line->setParent(this);
    m_rows->addWidget(line);
}

void TF_logon::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // once per login: shown again after the idle lock, it goes on as it was
    if (m_shown)
        return;
    m_shown = true;
    m_attempt = 1;
    // The user name is offered; the password never is.
    m_user->setText(LoginAccount(m_settings).userName().toLower());
    m_pass->clear();
    m_pass->setFocus();
    m_said.clear();
    showWait(); // a wait still running stays said
    m_animation->play(QDir(m_settings.programDir()).filePath(QStringLiteral("Login.avi")), 10);
}

void TF_logon::check() {
    const users::SignIn s = users::signIn(m_db, m_settings, m_user->text(), m_pass->text());
    if (s.ok) {
        const Actor& who = s.actor;
        if (m_db && m_session)
            m_session->setPerson(who);
        // a password set by someone else (or the built-in one) is replaced before any work
        if (s.mustChange && m_db) {
            Session person(who);
            PasswordDialog change(*m_db, person, PasswordDialog::Forced, m_pass->text(), this);
            if (change.exec() != QDialog::Accepted) {
                users::signOut(*m_db, m_session ? *m_session : person);
                m_pass->clear();
                m_pass->setFocus();
                say(QStringLiteral("必须先修改密码才能登录"));
                return;
            }
        }
        m_mayClose = true;
        m_animation->stop();
        m_waitClock->stop();
        emit loginSucceeded(who.login);
        accept();
        close();
        return;
    }
    if (!s.refusal.isEmpty() && (s.waitSeconds > 0 || s.retry)) {
        // refused before the password was looked at (a wait, or a server that cannot be
        // reached): no try used up, nothing typed lost
        say(s.retry ? s.refusal : QString(), s.waitSeconds);
        m_pass->setFocus();
        return;
    }
    refuse(s.refusal, s.waitSeconds);
}

void TF_logon::say(const QString& text, int waitSeconds) {
    m_said = text;
    m_waitUntil = waitSeconds > 0 ? QDateTime::currentDateTime().addSecs(waitSeconds) : QDateTime();
    showWait();
}

void TF_logon::showWait() {
    // the wait is the database's to enforce (a try before its end is refused there); this
    // only says how long it still is
    const qint64 leftMs =
        m_waitUntil.isValid() ? QDateTime::currentDateTime().msecsTo(m_waitUntil) : 0;
    QString text = m_said;
    if (leftMs > 0) {
        const QString wait = users::waitMessage(int((leftMs + 999) / 1000)).chopped(1);
        text = m_said.isEmpty() ? wait : m_said + QStringLiteral("；") + wait;
        if (!m_waitClock->isActive())
            m_waitClock->start();
    } else {
        m_waitClock->stop();
    }
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void TF_logon::refuse(const QString& why, int waitSeconds) {
    if (m_attempt == 3) {
        ShowPrompt(this, QStringLiteral("您没权使用本系统!"), QStringLiteral("I"));
        ++m_attempt;
        endProgram();
        return;
    }
    m_user->clear();
    m_pass->clear();
    m_user->setFocus();
    ++m_attempt;
    say(QStringLiteral("%1，还可以再试 %2 次")
            .arg(why.isEmpty() ? QStringLiteral("用户名或密码错误")
                               : why.chopped(why.endsWith(QStringLiteral("。")) ? 1 : 0))
            .arg(4 - m_attempt),
        waitSeconds);
}

void TF_logon::cancel() {
    endProgram();
}

void TF_logon::endProgram() {
    // windows with unsaved work ask first; kept open, the program goes on and so does the login
    if (m_beforeExit && !m_beforeExit()) {
        m_attempt = 1;
        m_said.clear();
        showWait();
        m_pass->setFocus();
        return;
    }
    m_mayClose = true;
    m_animation->stop();
    ProgramExit::request(0);
    QDialog::reject();
    close();
}

void TF_logon::reject() {
    // Esc does not close the login: it ends with a login or with the program.
    if (m_mayClose)
        QDialog::reject();
}

void TF_logon::closeEvent(QCloseEvent* e) {
    if (m_mayClose)
        e->accept();
    else
        e->ignore();
}

bool TF_logon::handleKey(QKeyEvent* ke) {
    if (ke->key() == Qt::Key_F4 && ke->modifiers() == Qt::AltModifier)
        return true; // Alt+F4 does not close the login
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
        // Enter walks through the edits; on a button it presses the button
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
            b->click();
            return true;
        }

        focusNextChild();
        return true;
    }
    return false;
}

bool TF_logon::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(e)))
        return true;
    return QDialog::eventFilter(watched, e);
}

} // namespace freight
