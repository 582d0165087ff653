#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "ui/common/prompts.h"

namespace freight::test {

// Records every prompt and answers questions from a script (then with the default answer),
// so that no test can hang on a modal box.
class ScriptedPrompts : public PromptSeam {
public:
    bool show(const Prompt& prompt) override;

    QList<Prompt> prompts;
    QList<bool> answers;      // answers to the next questions, in order
    bool defaultAnswer = false;

    QStringList texts() const;
    QString lastText() const { return prompts.isEmpty() ? QString() : prompts.last().text; }
};

// Installs a scripted prompt seam and an exit recorder for the lifetime of a test.
class UiHarness {
public:
    UiHarness();
    ~UiHarness();
    ScriptedPrompts& prompts() { return *m_prompts; }
    QList<int> exitRequests;

private:
    std::shared_ptr<ScriptedPrompts> m_prompts;
};

// The program folder of the build, with the pictures and the animation the build draws.
QString builtProgramDir();
// Copies the pictures and the animation of the built program folder into dir.
void copyProgramAssets(const QString& dir);

} // namespace freight::test
