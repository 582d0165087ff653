#include "ui/app/program_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/safekeeping.h"
#include "core/db/start_work.h"
#include "ui/common/prompts.h"
#include "ui/common/station_choice.h"

namespace freight {

using safekeeping::StartWork;

ProgramStart::ProgramStart(Database& db, AppSettings& settings, TF_Main::Options options, QObject* parent)
    : QObject(parent), m_db(db), m_settings(settings), m_options(options) {}

ProgramStart::~ProgramStart() {
    // the work's thread ends before the window and the mark go
    delete m_work;
    m_work = nullptr;
}

QString ProgramStart::wayOut() const {
    if (!m_db.settings().isEmbedded())
        return QStringLiteral("请用服务器的备份恢复数据库（pg_restore，见 README）。");
    return QStringLiteral("请从备份恢复：在终端运行\n  %1 --restore 备份文件\n每天第一次启动时的自动备份在 %2。")
        .arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
             QDir::toNativeSeparators(safekeeping::backupFolder(m_settings)));
}

bool ProgramStart::stop(const QString& problem) {
    ShowPrompt(nullptr, QStringLiteral("%1\n\n程序没有启动，数据没有改动。%2").arg(problem, wayOut()), QStringLiteral("E"));
    return false;
}

// a problem whose message says the way out itself
bool ProgramStart::stopSaying(const QString& problem) {
    ShowPrompt(nullptr, QStringLiteral("%1\n\n程序没有启动。").arg(problem), QStringLiteral("E"));
    return false;
}

bool ProgramStart::start() {
    const DatabaseSettings& dbSettings = m_db.settings();
    // An embedded file that has gone, or is empty, while backups of it exist (moved away, a
    // mistyped Path, a file emptied by a crash) is not silently replaced by a new, empty
    // database; nor when system.ini has gone with it.
    if (const QString missing = safekeeping::missingDatabase(m_settings, dbSettings); !missing.isEmpty())
        return stopSaying(missing);
    // a folder or file this user cannot write is no damage: the way out is a permission
    if (const QString locked = safekeeping::notWritable(dbSettings); !locked.isEmpty())
        return stopSaying(locked);
    bool restoreHelps = true;
    if (!dbSettings.isEmbedded()) {
        // a station keeps no password of the server: the login connects as the person, with
        // their own password, and the server says what they may do
    } else if (!m_db.open()) {
        // an embedded file that does not open is damaged or unreadable: nothing is started on it
        return stop(m_db.lastError());
    } else {
        // Its pages are read after the first window (a big file takes seconds, far more on a
        // cold disk), and only when not checked within the day or not closed cleanly since.
        m_mark = std::make_unique<safekeeping::OpenMark>(dbSettings);
        m_checkDue = safekeeping::pageCheckDue(dbSettings, QDateTime::currentDateTimeUtc());
        // a database without the program's tables, or with code of its own in it: stop
        // before anything is written
        if (const QString problem = safekeeping::checkAtStart(m_db, 0, &restoreHelps); !problem.isEmpty())
            return restoreHelps ? stop(problem) : stopSaying(problem);
        // the accounts of people, where an older database has none yet
        QString accountsError;
        if (!users::prepare(m_db, m_settings, nullptr, &accountsError))
            return stop(accountsError);
        chooseStationAtStart(m_db, m_settings);
    }

    QApplication::setWindowIcon(QIcon(QDir(m_settings.programDir()).filePath(QStringLiteral("程序图片/关于.png"))));
    m_window = std::make_unique<TF_Main>(m_db, m_settings, m_options);
    if (dbSettings.isEmbedded()) {
        // the check and the backup begin once the window is on the screen
        m_window->installEventFilter(this);
        QTimer::singleShot(1000, this, &ProgramStart::startWork); // a window never painted still gets them
    }
    // fill the screen even where no window manager maximises for us
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_window->setGeometry(screen->availableGeometry());
    m_window->showMaximized();
    return true;
}

bool ProgramStart::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_window.get() && e->type() == QEvent::Paint) {
        m_window->removeEventFilter(this);
        QTimer::singleShot(0, this, &ProgramStart::startWork);
    }
    return QObject::eventFilter(watched, e);
}

void ProgramStart::startWork() {
    if (m_work || !m_window)
        return;
    m_work = new StartWork(m_db.settings(), safekeeping::backupPlace(m_settings), QDate::currentDate(), m_checkDue, this);

    // the status line: what runs, how far, and a way to stop it
    m_panel = new QWidget(m_window->statusBar());
    m_panel->setObjectName(QStringLiteral("stBar_safekeeping"));
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel(m_panel);
    m_text->setObjectName(QStringLiteral("lbl_Safekeeping"));
    m_cancel = new QToolButton(m_panel);
    m_cancel->setObjectName(QStringLiteral("btn_StopSafekeeping"));
    m_cancel->setText(QStringLiteral("取消"));
    m_cancel->setToolTip(QStringLiteral("停止检查（或备份）；下次启动时再做"));
    row->addWidget(m_text);
    row->addWidget(m_cancel);
    m_window->statusBar()->addWidget(m_panel);
    m_panel->hide();
    connect(m_cancel, &QToolButton::clicked, m_work, &StartWork::cancel);

    const auto stepText = [](StartWork::Step step) {
        return step == StartWork::Checking ? QStringLiteral("正在检查数据库文件…") : QStringLiteral("正在做今天的自动备份…");
    };
    connect(m_work, &StartWork::stepStarted, this, [this, stepText](StartWork::Step step) {
        m_text->setText(stepText(step));
        m_panel->show();
    });
    connect(m_work, &StartWork::progress, this, [this, stepText](StartWork::Step step, qint64 done, qint64 total) {
        if (total > 0)
            m_text->setText(QStringLiteral("%1 %2%").arg(stepText(step)).arg(done * 100 / total));
    });
    connect(m_work, &StartWork::damaged, this, &ProgramStart::stopForDamage);
    connect(m_work, &StartWork::finished, this,
            [this](const QString& written, const QString& error, const QString& notice, bool cancelled) {
                m_cancel->hide();
                if (cancelled)
                    m_text->setText(QStringLiteral("已取消：下次启动时再检查和备份"));
                else if (!written.isEmpty())
                    m_text->setText(QStringLiteral("今天的自动备份已完成"));
                if (cancelled || !written.isEmpty()) {
                    m_panel->show();
                    QTimer::singleShot(10000, m_panel, &QWidget::hide);
                } else {
                    m_panel->hide();
                }
                if (!error.isEmpty())
                    ShowPrompt(m_window.get(), QStringLiteral("今天的自动备份没有完成：%1\n程序照常工作。").arg(error),
                               QStringLiteral("W"));
                if (!notice.isEmpty())
                    ShowPrompt(m_window.get(), notice, QStringLiteral("W"));
            });
    m_work->start();
}

void ProgramStart::stopForDamage(const QString& problem) {
    // nothing more is done on a damaged file: every window stops taking input while the
    // user reads why, then the program ends
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        w->setEnabled(false);
    ShowPrompt(nullptr, QStringLiteral("%1\n\n程序已停止。%2").arg(problem, wayOut()), QStringLiteral("E"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->hide();
    ProgramExit::request(1);
}

} // namespace freight
