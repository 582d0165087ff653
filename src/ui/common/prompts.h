#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QEvent;
class QWidget;

namespace freight {

// Every message box and question of the program passes through one seam. The program uses
// message boxes; tests install a scripted seam that records each prompt and answers questions.
enum class PromptKind { Question, Warning, Error, Information };

enum class PromptButtons { Default, OkCancel };

struct Prompt {
    PromptKind kind;
    QString title;
    QString text;
    QWidget* owner;
    // Default: Yes and No for a question, OK for the others.
    PromptButtons buttons = PromptButtons::Default;
    // Shown on request under the text (the engine's own words behind a message, say).
    QString detail = {};
};

class PromptSeam {
public:
    virtual ~PromptSeam() = default;
    // Shows the prompt; for a question returns true for Yes (or OK). Other kinds return true.
    virtual bool show(const Prompt& prompt) = 0;

    // Where to save a file: the chosen path, or empty when the user cancels.
    virtual QString saveFileName(QWidget* owner, const QString& caption, const QString& suggested,
                                 const QString& filter);
    // One of the items, chosen from a list; empty when the user cancels.
    virtual QString chooseItem(QWidget* owner, const QString& title, const QString& label,
                               const QStringList& items);
    // Which file to read: the chosen path, or empty when the user cancels.
    virtual QString openFileName(QWidget* owner, const QString& caption, const QString& folder,
                                 const QString& filter);
    // Opens a file with the desktop's default application.
    virtual bool openFile(const QString& path);
    // Where a document goes: empty for a print preview on screen, or the path of a PDF file.
    virtual QString printTarget(const QString& title);

    // The seam in use; the message-box seam unless one was installed.
    static PromptSeam& current();
    // Installs a seam (nullptr restores the message boxes).
    static void install(std::shared_ptr<PromptSeam> seam);
};

class MessageBoxSeam : public PromptSeam {
public:
    bool show(const Prompt& prompt) override;
};

// A message box chosen by a kind letter ("Q", "W", "E", "I", any case; any other letter
// gives the information box). Returns true for Yes on a question, true for the others.
bool ShowPrompt(QWidget* owner, const QString& text, const QString& kind);
PromptKind promptKindFromLetter(const QString& kind);
QString promptTitle(PromptKind kind);

// An information box, then the focus to the field it is about (when there is one).
void informAndFocus(QWidget* owner, const QString& text, QWidget* focus);

// Whether a focus-out event is the user leaving a field for another field of the window (Tab,
// Backtab, a click, a jump by the program): a message box or another window taking the
// focus is not leaving, and neither is the focus moving while the program returns it to a
// field whose rule failed, nor a field losing the focus because it was disabled (取消).
bool userLeftField(const QWidget* field, const QEvent* focusOut);
// Puts the focus back into a field whose leave rule failed, once the current event is done.
void returnFocusTo(QWidget* field);

// The number check with its message shown (owned by the application window).
bool CheckNumberText(const QString& text, int totalDigits, int decimalDigits);

// Empties a window's entry controls. Mode "T" keeps read-only edits (used when a window is
// created), mode "F" empties them too (a new record, an empty list). Find edits are emptied
// and typed-in combo boxes lose their selection in either mode.
void ClearEntryControls(QWidget* window, const QString& mode);

// Ending the program. The program quits its event loops; tests install a recorder so that
// a login that ends the program does not end the test.
class ProgramExit {
public:
    static void request(int code = 0);
    static void install(std::function<void(int)> handler); // empty restores the default
};

} // namespace freight
