#pragma once

#include <QList>
class QWidget;
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "ui/common/prompts.h"

namespace freight::test {

// Records every prompt and answers questions from a script (then with the default answer),
// so that no test can hang on a modal box.
class ScriptedPrompts : public PromptSeam {
public:
    bool show(const Prompt& prompt) override;

    QList<Prompt> prompts;
    QList<bool> answers; // answers to the next questions, in order
    bool defaultAnswer = false;

    QString saveFileName(QWidget*, const QString& caption, const QString& suggested,
                         const QString&) override;
    QString openFileName(QWidget*, const QString&, const QString& folder, const QString&) override {
        offeredOpenFolder = folder;
        return openPath;
    }
    QString chooseItem(QWidget*, const QString&, const QString&,
                       const QStringList& items) override {
        offeredItems = items;
        return chosenItem;
    }
    bool openFile(const QString& path) override;
    QString printTarget(const QString& title) override;

    QStringList texts() const;
    // Files: where "save as" goes (empty: the user cancels), what was opened, what was printed.
    QString savePath;
    QString suggestedSavePath;
    QString openPath;          // the file chosen to read (empty: the user cancels)
    QString offeredOpenFolder; // where the dialog to read a file opened
    QStringList offeredItems;
    QString chosenItem; // the item chosen from a list (empty: the user cancels)
    QStringList openedFiles;
    bool desktopOpensFiles = true; // false: no application is there to open a saved file
    QString printDir;              // PDFs of printed documents go here
    QStringList printedFiles;
    QString lastText() const { return prompts.isEmpty() ? QString() : prompts.last().text; }
};

// Installs a scripted prompt seam and an exit recorder for the lifetime of a test.
class UiHarness {
public:
    UiHarness();
    ~UiHarness();
    ScriptedPrompts& prompts() { return *m_prompts; }
    QList<int> exitRequests;

    QString filesDir() const { return m_files.path(); }

private:
    QTemporaryDir m_files;
    std::shared_ptr<ScriptedPrompts> m_prompts;
};

// Types text into a widget as a person does: Latin characters as key presses, Chinese ones
// as the input method commits them.
void typeText(QWidget* widget, const QString& text);

// With FREIGHT_KEEP_OUTPUT=dir set, saves a picture of the widget there for a person to
// look at; does nothing otherwise.
void saveShot(QWidget* widget, const QString& name);

// The program folder of the build, with the pictures and the animation the build draws.
QString builtProgramDir();
// Copies the pictures, the animation and the report libraries of the built program folder into dir.
void copyProgramAssets(const QString& dir);

} // namespace freight::test
