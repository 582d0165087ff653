/*
 * Locks the program behind a dialog that only the logged-in user's password reopens. unlock passes
 * the typed text to users::confirmPassword; on failure it clears the field, keeps the refusal text
 * and the end of any wait, and calls showWait. showWait joins that text with a countdown, and its
 * one-second timer calls it again until the wait ends. closeEvent and the empty reject keep the
 * dialog up until a success sets m_open.
 */
#include "ui/app/lock_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/auth/session.h"
#include "core/auth/users.h"
#include "core/db/database.h"
#include "ui/common/session.h"

namespace freight {

LockDialog::LockDialog(Database& db, const Session& session, AppSettings& settings, int idleMinutes,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_db(db),
      m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("dlg_Lock"));
    setWindowTitle(QStringLiteral("程序已锁定"));
    // Application-modal, so no other window of the program takes input while locked.
    setWindowModality(Qt::ApplicationModal);
    const Actor& person = session.person();
    // Falls back to the login when the account has no display name.
    const QString who = person.displayName.isEmpty() ? person.login : person.displayName;
    auto* text = new QLabel(QStringLiteral("%1 分钟没有操作，程序已锁定。\n请输入用户 %2 "
                                           "的密码继续；打开的窗口和未保存的内容都还在。")
                                .arg(idleMinutes)
                                .arg(who),
                            this);
    m_pass = new QLineEdit(this);
    m_pass->setObjectName(QStringLiteral("edt_PASS"));
    m_pass->setEchoMode(QLineEdit::Password);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_message->hide();
    m_waitClock = new QTimer(this);
    m_waitClock->setInterval(1000);
    connect(m_waitClock, &QTimer::timeout, this, &LockDialog::showWait);
    auto* ok = new QPushButton(QStringLiteral("解锁"), this);
    ok->setObjectName(QStringLiteral("btn_OK"));
    ok->setDefault(true);
    // Enter presses the default button: one check per Enter, each failure counted once
    connect(ok, &QPushButton::clicked, this, &LockDialog::unlock);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("用户密码"), this));
    row->addWidget(m_pass);
    row->addWidget(ok);
    auto* top = new QVBoxLayout(this);
    top->addWidget(text);
    top->addLayout(row);
    top->addWidget(m_message);
    m_pass->setFocus();
}

void LockDialog::unlock() {
    // Returns before confirmPassword, so an empty Enter is never counted as a failed try.
    if (m_pass->text().isEmpty()) {
        m_pass->setFocus(); // nothing typed yet is no try
        return;
    }
    const users::SignIn s = users::confirmPassword(m_db, m_session, m_settings, m_pass->text());
    if (!s.ok) {
        m_pass->clear();
        // refused while waiting, the password was not looked at: only the wait is said
        m_said = s.refusal.isEmpty() ? QStringLiteral("密码不对，请再输入。") : QString();
        m_waitUntil =
            s.waitSeconds > 0 ? QDateTime::currentDateTime().addSecs(s.waitSeconds) : QDateTime();
        showWait();
        m_pass->setFocus();
        return;
    }
    m_waitClock->stop();
    // Set before accept so closeEvent lets the dialog close.
    m_open = true;
    accept();
}

void LockDialog::showWait() {
    const qint64 leftMs =
        m_waitUntil.isValid() ? QDateTime::currentDateTime().msecsTo(m_waitUntil) : 0;
    QString text = m_said;
    if (leftMs > 0) {
        // Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2, and 1 ms gives
        // 1, so the countdown never shows 0 while a wait remains.
        const QString wait = users::waitMessage(int((leftMs + 999) / 1000));
        text = m_said.isEmpty() ? wait : m_said + QLatin1Char('\n') + wait;
        // Each tick comes back here, and the else branch stops the clock once the wait is over.
        if (!m_waitClock->isActive())
            m_waitClock->start();
    } else {
        m_waitClock->stop();
    }
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void LockDialog::closeEvent(QCloseEvent* e) {
    // Closing from the title bar or the system is refused until a password succeeded.
    if (m_open)
        e->accept();
    else
        e->ignore();
}

} // namespace freight
