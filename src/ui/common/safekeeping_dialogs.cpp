/*
 * Runs the backup and restore commands as dialogs around the safekeeping core calls. Each command
 * asks for a file, runs the work under a modal progress window whose callback pumps events and
 * reports a cancel, then closes that window and says the outcome in a prompt. Backup names its
 * file from the current minute and uses .dump on a server and .db on the embedded file. Restore
 * works only on the embedded file: it checks the chosen backup, asks for confirmation and needs
 * the reading windows closed before it replaces the data. Engine errors go through refuse, which
 * keeps the engine's own words in the details.
 */
#include "ui/common/safekeeping_dialogs.h"
#include "ui/common/file_folders.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QProgressDialog>
#include <QStandardPaths>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/engine_words.h"
#include "core/db/safekeeping.h"
#include "ui/common/prompts.h"

namespace freight {

namespace {

// A progress window that shows itself once the work takes longer than a moment.
struct ProgressWindow {
    QProgressDialog dialog;
    ProgressWindow(QWidget* owner, const QString& text, bool cancellable)
        : dialog(text, QString(), 0, 100, owner) {
        dialog.setWindowTitle(QStringLiteral("请稍候"));
        dialog.setWindowModality(Qt::WindowModal);
        // Short operations end before the 800 ms delay, so no window flashes up for them.
        dialog.setMinimumDuration(800);
        // With auto-close on, reaching the maximum would close the dialog while work may still
        // run; the commands close it themselves once the call returns.
        dialog.setAutoClose(false);
        // Only backup passes true; with an empty cancel text the dialog shows no cancel button, so
        // a restore cannot be stopped.
        if (cancellable)
            dialog.setCancelButtonText(QStringLiteral("取消"));
    }
    safekeeping::Progress progress() {
        // The callback captures this, so it is only valid while the ProgressWindow lives; each
        // command uses it only inside the safekeeping call made while w is in scope.
        return [this](qint64 done, qint64 total) {
            if (total > 0) {
                dialog.setMaximum(100);
                // Example: done 30 of total 120 shows 25; the product is taken in qint64 before
                // the division.
                dialog.setValue(int(done * 100 / total));
            } else {
                dialog.setMaximum(0); // a server dump: no measure, only that it goes on
            }
            // Lets the dialog paint and take the cancel click, since the work runs on this same
            // thread.
            QApplication::processEvents();
            // Stays true until the cancel button has been pressed.
            return !dialog.wasCanceled();
        };
    }
};

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

void backupCommand(QWidget* owner, Database& db, const AppSettings& /*settings*/) {
    const bool server = !db.settings().isEmbedded();
    // The name carries the current time as yyyyMMdd-HHmm, with the extension dump on a server and
    // db on the embedded file.
    const QString name =
        QStringLiteral("freightdesk-备份-%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")),
                 server ? QStringLiteral("dump") : QStringLiteral("db"));
    const QString file = chooseSaveFile(owner, QStringLiteral("数据备份"), name,
                                        server ? QStringLiteral("服务器备份 (*.dump)")
                                               : QStringLiteral("数据库备份 (*.db)"));
    // An empty path means the save dialog was cancelled; nothing is written.
    if (file.isEmpty())
        return;
    ProgressWindow w(owner, QStringLiteral("正在备份数据库…"), true);
    QString error;
    const bool ok = safekeeping::backup(db, file, w.progress(), &error);
    // Closed before any prompt, so the modal progress window does not sit over the message.
    w.dialog.close();
    if (!ok) {
        ShowPrompt(owner, QStringLiteral("数据库没有备份：%1").arg(error), QStringLiteral("E"));
        return;
    }
    ShowPrompt(owner, QStringLiteral("数据库已备份到 %1").arg(shown(file)), QStringLiteral("I"));
}

namespace {
// An error box in the program's words; what the engine said in its own stays behind 详细信息.
void refuse(QWidget* owner, const QString& text) {
    QStringList engine;
    // inOwnWords gives the program's wording and fills engine with the engine's lines; when engine
    // stays empty the prompt carries no detail text.
    const QString said = inOwnWords(text, &engine);
    PromptSeam::current().show(Prompt{PromptKind::Error, promptTitle(PromptKind::Error), said,
                                      owner, PromptButtons::Default,
                                      engine.isEmpty() ? QString()
                                                       : QStringLiteral("数据库引擎的原话：") +
                                                             engine.join(QStringLiteral("\n"))});
}
} // namespace

bool restoreCommand(QWidget* owner, Database& db, const AppSettings& settings,
                    bool (*closeWindows)(QWidget*)) {
    // A server database is restored outside the program; the prompt names the database to give
    // pg_restore, and nothing is changed.
    if (!db.settings().isEmbedded()) {
        ShowPrompt(owner,
                   QStringLiteral("服务器上的数据库由服务器恢复：pg_restore --clean --dbname=%1 "
                                  "备份文件（见 README）。")
                       .arg(db.settings().name),
                   QStringLiteral("I"));
        return false;
    }
    const QString file = PromptSeam::current().openFileName(
        owner, QStringLiteral("数据恢复"), safekeeping::backupFolder(settings),
        QStringLiteral("数据库备份 (*.db);;所有文件 (*)"));
    if (file.isEmpty())
        return false;
    // An empty string means the file passed the check; anything else is the reason it failed, said
    // before the data is touched.
    const QString problem = safekeeping::checkBackupFile(file);
    if (!problem.isEmpty()) {
        refuse(owner, QStringLiteral("没有恢复：%1。现在的数据没有改动。").arg(problem));
        return false;
    }
    if (!ShowPrompt(
            owner,
            QStringLiteral(
                "用备份 %1 替换现在的全部数据吗？\n现在的数据库会先另存一份，打开的窗口会关闭。")
                .arg(shown(file)),
            QStringLiteral("Q")))
        return false;
    // A null closeWindows skips this step; a false return means a window stayed open, and the
    // restore stops before the database is touched.
    if (closeWindows && !closeWindows(owner)) {
        ShowPrompt(owner, QStringLiteral("还有窗口没有关闭，没有恢复。"), QStringLiteral("W"));
        return false;
    }
    ProgressWindow w(owner, QStringLiteral("正在恢复数据库…"), false);
    QString kept, error;
    // kept receives the path of the saved copy of the old database and may stay empty; the message
    // names the copy only when it is set.
    const bool ok = safekeeping::restore(db, file, &kept, w.progress(), &error);
    w.dialog.close();
    if (!ok) {
        refuse(owner, error);
        return false;
    }
    ShowPrompt(owner,
               kept.isEmpty() ? QStringLiteral("数据库已从 %1 恢复。").arg(shown(file))
                              : QStringLiteral("数据库已从 %1 恢复。原来的数据库另存为 %2。")
                                    .arg(shown(file), shown(kept)),
               QStringLiteral("I"));
    // True tells the caller that the data was replaced.
    return true;
}

} // namespace freight
