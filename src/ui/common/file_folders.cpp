/*
 * Decides where file dialogs open and remembers the folder of each chosen file, in one memory
 * shared for the whole run and, once keepDialogFolderIn has supplied settings, in those settings
 * too. chooseSaveFile and chooseOpenFile ask through the current prompt seam, starting in
 * dialogFolder() and remembering what comes back.
 */
#include "ui/common/file_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/db/app_settings.h"
#include "ui/common/prompts.h"

namespace freight {

namespace {
const QString kKey = QStringLiteral("Files/LastFolder");

// One instance for the run, reached through memory(); settings stays null until keepDialogFolderIn
// sets it.
struct Memory {
    QString folder;
    AppSettings* settings = nullptr;
};
Memory& memory() {
    static Memory m;
    return m;
}

bool usable(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}
} // namespace

QString dialogFolder() {
    Memory& m = memory();
    // The folder chosen in this run wins over the stored one; either is passed over once it no
    // longer exists as a folder.
    if (usable(m.folder))
        return m.folder;
    if (m.settings) {
        const QString kept = m.settings->value(kKey);
        if (usable(kept))
            return kept;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath is tried only when the documents folder is missing; if it cannot be made, the home
    // folder is returned instead.
    if (!documents.isEmpty() && (usable(documents) || QDir().mkpath(documents)))
        return documents;
    return QDir::homePath();
}

void rememberDialogFolder(const QString& chosenFile) {
    // A cancelled dialog gives an empty path, which leaves the remembered folder as it was.
    if (chosenFile.isEmpty())
        return;
    Memory& m = memory();
    m.folder = QFileInfo(chosenFile).absolutePath();
    if (m.settings)
        m.settings->setValue(kKey, m.folder);
}

void keepDialogFolderIn(AppSettings* settings) {
    memory().settings = settings;
}

QString chooseSaveFile(QWidget* owner, const QString& caption, const QString& fileName,
                       const QString& filter) {
    const QString path = PromptSeam::current().saveFileName(
        owner, caption, QDir(dialogFolder()).filePath(fileName), filter);
    rememberDialogFolder(path);
    return path;
}

QString chooseOpenFile(QWidget* owner, const QString& caption, const QString& filter) {
    const QString path = PromptSeam::current().openFileName(owner, caption, dialogFolder(), filter);
    rememberDialogFolder(path);
    return path;
}

} // namespace freight
