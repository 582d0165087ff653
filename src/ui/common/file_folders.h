#pragma once

#include <QString>

class QWidget;

namespace freight {

class AppSettings;

// Where the program's file dialogs open: the folder last used in any of them, else the
// documents folder (made when it is missing, so that the dialog does not fall back to the
// home or the working folder), else the home folder.
QString dialogFolder();
// The folder of a file the user chose in a dialog: the next dialog opens there.
void rememberDialogFolder(const QString& chosenFile);
// Keeps the last folder in these settings too ([Files] LastFolder), so that the next start
// opens there; nullptr: for this run only.
void keepDialogFolderIn(AppSettings* settings);

// A file to write: the dialog opens in dialogFolder() offering fileName; the chosen file's
// folder is remembered. Empty when the user cancels.
QString chooseSaveFile(QWidget* owner, const QString& caption, const QString& fileName,
                       const QString& filter);
// A file to read, likewise.
QString chooseOpenFile(QWidget* owner, const QString& caption, const QString& filter);

} // namespace freight
