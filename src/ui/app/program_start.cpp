#include "ui/app/program_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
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
#include "ui/app/login_window.h"
#include "ui/common/prompts.h"
#include "ui/common/station_choice.h"

namespace freight {

using safekeeping::StartWork;

ProgramStart::ProgramStart(Database& db, AppSettings& settings, TF_Main::Options options,
                           QObject* parent)
    : QObject(parent), m_db(db), m_settings(settings), m_options(options) {}

ProgramStart::~ProgramStart() {
    qApp->removeEventFilter(this);
    // the work's thread ends before the window and the mark go
    delete m_work;
    m_work = nullptr;
}

QString ProgramStart::wayOut() const {
    if (!m_db.settings().isEmbedded())
        return QStringLiteral("请用服务器的备份恢复数据库（pg_restore，见 README）。");
    const QString folder = QDir::toNativeSeparators(safekeeping::backupFolder(m_settings));
    // a folder that was never made holds nothing to restore: no pointing at it
    const QString backups =
        safekeeping::dailyBackups(m_settings).isEmpty()
            ? QStringLiteral("还没有自动备份（每天第一次启动时做，放在 %1）：请用另外保存的备份。")
                  .arg(folder)
            : QStringLiteral("每天第一次启动时的自动备份在 %1。").arg(folder);
    return QStringLiteral("请从备份恢复：在终端运行\n  %1 --restore 备份文件\n%2")
        .arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), backups);
}

bool ProgramStart::stop(const QString& problem) {
    ShowPrompt(nullptr,
               QStringLiteral("%1\n\n程序没有启动，数据没有改动。%2").arg(problem, wayOut()),
               QStringLiteral("E"));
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
    if (const QString missing = safekeeping::missingDatabase(m_settings, dbSettings);
        !missing.isEmpty())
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
        if (const QString problem = safekeeping::checkAtStart(m_db, 0, &restoreHelps);
            !problem.isEmpty())
            return restoreHelps ? stop(problem) : stopSaying(problem);
        // the accounts of people, where an older database has none yet
        QString accountsError;
        if (!users::prepare(m_db, m_settings, nullptr, &accountsError))
            return stop(accountsError);
        chooseStationAtStart(m_db, m_settings);
    }

    QApplication::setWindowIcon(
        QIcon(QDir(m_settings.programDir()).filePath(QStringLiteral("程序图片/关于.png"))));
    m_window = std::make_unique<TF_Main>(m_db, m_settings, m_options);
    if (dbSettings.isEmbedded()) {
        // the check and the backup begin once the window is on the screen
        m_window->installEventFilter(this);
        QTimer::singleShot(1000, this,
                           &ProgramStart::startWork); // a window never painted still gets them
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
    } else if (e->type() == QEvent::Show && m_work && !m_work->isFinished()) {
        // a login that comes while the work runs shows it too, with its 取消
        if (auto* login = qobject_cast<TF_logon*>(watched))
            addStatusLine(login);
    }
    return QObject::eventFilter(watched, e);
}

void ProgramStart::addStatusLine(QWidget* owner) {
    for (const StatusLine& line : std::as_const(m_lines))
        if (line.panel && line.panel->window() == owner)
            return;
    StatusLine line;
    line.panel = new QWidget;
    line.panel->setObjectName(QStringLiteral("stBar_safekeeping"));
    auto* row = new QHBoxLayout(line.panel);
    row->setContentsMargins(0, 0, 0, 0);
    line.text = new QLabel(line.panel);
    line.text->setObjectName(QStringLiteral("lbl_Safekeeping"));
    // room for the widest figure, so that the 取消 beside it stays where it is
    const QFontMetrics fm(line.text->font());
    int widest = 0;
    for (const QString& t :
         {QStringLiteral("正在检查数据库文件… 100%"), QStringLiteral("正在做今天的自动备份… 100%")})
        widest = qMax(widest, fm.horizontalAdvance(t));
    line.text->setMinimumWidth(widest + fm.averageCharWidth());
    line.cancel = new QToolButton(line.panel);
    line.cancel->setObjectName(QStringLiteral("btn_StopSafekeeping"));
    line.cancel->setText(QStringLiteral("取消"));
    line.cancel->setToolTip(QStringLiteral("停止检查（或备份）；下次启动时再做"));
    row->addWidget(line.text);
    row->addWidget(line.cancel);
    row->addStretch();
    connect(line.cancel, &QToolButton::clicked, m_work, &StartWork::cancel);
    if (auto* login = qobject_cast<TF_logon*>(owner))
        login->addStatusLine(line.panel);
    else
        m_window->statusBar()->addWidget(line.panel);
    m_lines << line;
    showStatus(m_status, m_cancellable);
}

void ProgramStart::showStatus(const QString& text, bool cancellable) {
    m_status = text;
    m_cancellable = cancellable;
    for (const StatusLine& line : std::as_const(m_lines)) {
        if (!line.panel)
            continue;
        line.text->setText(text);
        line.cancel->setVisible(cancellable);
        line.panel->setVisible(!text.isEmpty());
    }
}

void ProgramStart::startWork() {
    if (m_work || !m_window)
        return;
    const safekeeping::BackupPlace place = safekeeping::backupPlace(m_settings);
    m_backupDue = !QFileInfo::exists(
        QDir(place.folder)
            .filePath(QStringLiteral("Data-%1.db")
                          .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))));
    m_work = new StartWork(m_db.settings(), place, QDate::currentDate(), m_checkDue, this);
    m_hideStatus = new QTimer(this);
    m_hideStatus->setSingleShot(true);
    m_hideStatus->setInterval(10000);
    connect(m_hideStatus, &QTimer::timeout, this, [this] { showStatus({}, false); });

    // the status line: what runs, how far, and a way to stop it; the login shows it too
    addStatusLine(m_window.get());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<TF_logon*>(w); login && login->isVisible())
            addStatusLine(login);
    qApp->installEventFilter(this);

    const auto stepText = [](StartWork::Step step) {
        return step == StartWork::Checking ? QStringLiteral("正在检查数据库文件…")
                                           : QStringLiteral("正在做今天的自动备份…");
    };
    connect(m_work, &StartWork::stepStarted, this,
            [this, stepText](StartWork::Step step) { showStatus(stepText(step), true); });
    connect(m_work, &StartWork::progress, this,
            [this, stepText](StartWork::Step step, qint64 done, qint64 total) {
                if (total > 0)
                    showStatus(QStringLiteral("%1 %2%").arg(stepText(step)).arg(done * 100 / total),
                               true);
            });
    connect(m_work, &StartWork::damaged, this, &ProgramStart::stopForDamage);
    connect(
        m_work, &StartWork::finished, this,
        [this](const QString& written, const QString& error, const QString& notice, int cancelled) {
            qApp->removeEventFilter(this);
            // say what was stopped: the check (and the backup after it, where one was due), or the
            // backup
            if (cancelled == StartWork::Checking)
                showStatus(m_backupDue ? QStringLiteral("已取消：下次启动时再检查和备份")
                                       : QStringLiteral("已取消：下次启动时再检查数据库文件"),
                           false);
            else if (cancelled == StartWork::BackingUp)
                showStatus(QStringLiteral("已取消：今天的自动备份下次启动时再做"), false);
            else if (!written.isEmpty())
                showStatus(QStringLiteral("今天的自动备份已完成"), false);
            else
                showStatus({}, false);
            if (!m_status.isEmpty())
                m_hideStatus->start();
            if (!error.isEmpty())
                ShowPrompt(m_window.get(),
                           QStringLiteral("今天的自动备份没有完成：%1\n程序照常工作。").arg(error),
                           QStringLiteral("W"));
            if (!notice.isEmpty())
                ShowPrompt(m_window.get(), notice, QStringLiteral("W"));
        });
    m_work->start();
}

void ProgramStart::stopForDamage(const QString& problem, const QString& detail) {
    // nothing more is done on a damaged file: every window stops taking input while the
    // user reads why, then the program ends; the check's line goes, it has said its piece
    qApp->removeEventFilter(this);
    showStatus({}, false);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        w->setEnabled(false);
    PromptSeam::current().show({PromptKind::Error, promptTitle(PromptKind::Error),
                                QStringLiteral("%1\n\n程序已停止。%2").arg(problem, wayOut()),
                                nullptr, PromptButtons::Default, detail});
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->hide();
    ProgramExit::request(1);
}

} // namespace freight
