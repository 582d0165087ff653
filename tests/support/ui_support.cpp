/*
 * Lets UI tests run without a person. ScriptedPrompts stands in for every dialog: it records each
 * prompt, answers questions from its script, and returns scripted file paths and list choices.
 * UiHarness installs one into PromptSeam, along with a recorder for ProgramExit, when it is built,
 * and removes both when it is destroyed. typeText and saveShot drive widgets and capture them, and
 * copyProgramAssets copies the built program's asset folders into a test folder.
 */
#include "support/ui_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

namespace freight::test {

bool ScriptedPrompts::show(const Prompt& prompt) {
    prompts << prompt;
    // Only questions take an answer from the script; any other kind of prompt is just recorded and
    // counts as accepted.
    if (prompt.kind != PromptKind::Question)
        return true;
    // Answers are used in order, and once the list runs out every further question gets
    // defaultAnswer.
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

QString ScriptedPrompts::saveFileName(QWidget*, const QString&, const QString& suggested,
                                      const QString&) {
    suggestedSavePath = suggested;
    return savePath;
}

bool ScriptedPrompts::openFile(const QString& path) {
    openedFiles << path;
    return desktopOpensFiles;
}

QString ScriptedPrompts::printTarget(const QString& title) {
    // The number in the name is how many files were printed before, so two prints with the same
    // title get different files, printed-0-title.pdf and then printed-1-title.pdf; an empty
    // printDir falls back to the system temp folder.
    const QString path =
        QDir(printDir.isEmpty() ? QDir::tempPath() : printDir)
            .filePath(QStringLiteral("printed-%1-%2.pdf").arg(printedFiles.size()).arg(title));
    printedFiles << path;
    return path;
}

QStringList ScriptedPrompts::texts() const {
    QStringList t;
    for (const Prompt& p : prompts)
        t << p.text;
    return t;
}

UiHarness::UiHarness() : m_prompts(std::make_shared<ScriptedPrompts>()) {
    // Prints go into the harness's own temporary folder by default, so they disappear with it
    // unless the destructor copies them out.
    m_prompts->printDir = m_files.path();
    PromptSeam::install(m_prompts);
    ProgramExit::install([this](int code) { exitRequests << code; });
}

UiHarness::~UiHarness() {
    // FREIGHT_KEEP_OUTPUT=dir keeps the printed documents for a person to look at
    const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT");
    // The copy has to happen here, in the destructor body, because m_files and the printed PDFs
    // are removed only after it.
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        for (const QString& f : m_prompts->printedFiles)
            QFile::copy(f, QDir(keep).filePath(QFileInfo(f).fileName()));
    }
    // Clearing both seams stops later code from reaching a harness that no longer exists.
    PromptSeam::install(nullptr);
    ProgramExit::install({});
}

void typeText(QWidget* widget, const QString& text) {
    QString pending;
    auto commit = [&] {
        if (pending.isEmpty())
            return;
        QInputMethodEvent e;
        e.setCommitString(pending);
        QCoreApplication::sendEvent(widget, &e);
        pending.clear();
    };
    // ASCII characters become key clicks, and each run of other characters is sent as one input
    // method commit; for example, "京A" commits "京" and then clicks A.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            // Pending non-ASCII text is committed first so characters arrive in the order they
            // were typed.
            commit();
            QTest::keyClick(widget, char(ch.unicode()));
        } else {
            pending += ch;
        }
    }
    commit();
}

void saveShot(QWidget* widget, const QString& name) {
    const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT");
    if (keep.isEmpty() || !widget)
        return;
    QDir().mkpath(keep);
    QCoreApplication::processEvents(); // let pending layouts settle
    widget->grab().save(QDir(keep).filePath(name + QStringLiteral(".png")));
}

QString builtProgramDir() {
    return QStringLiteral(FREIGHT_PROGRAM_DIR);
}

void copyProgramAssets(const QString& dir) {
    const QDir src(builtProgramDir());
    QStringList files;
    // Both spellings of the library folder are searched; a folder that does not exist adds
    // nothing.
    for (const char* folder : {"程序图片", "程序模板", "Dll_Com", "dll_com"}) {
        QDirIterator it(src.filePath(QString::fromUtf8(folder)), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    for (const QString& from : files) {
        const QString to = QDir(dir).filePath(src.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
    QFile::copy(src.filePath(QStringLiteral("Login.avi")),
                QDir(dir).filePath(QStringLiteral("Login.avi")));
}

} // namespace freight::test
