#include "support/ui_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace freight::test {

bool ScriptedPrompts::show(const Prompt& prompt) {
    prompts << prompt;
    if (prompt.kind != PromptKind::Question)
        return true;
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

QStringList ScriptedPrompts::texts() const {
    QStringList t;
    for (const Prompt& p : prompts)
        t << p.text;
    return t;
}

UiHarness::UiHarness() : m_prompts(std::make_shared<ScriptedPrompts>()) {
    PromptSeam::install(m_prompts);
    ProgramExit::install([this](int code) { exitRequests << code; });
}

UiHarness::~UiHarness() {
    PromptSeam::install(nullptr);
    ProgramExit::install({});
}

QString builtProgramDir() { return QStringLiteral(FREIGHT_PROGRAM_DIR); }

void copyProgramAssets(const QString& dir) {
    const QDir src(builtProgramDir());
    QDirIterator it(src.filePath(QStringLiteral("程序图片")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = QDir(dir).filePath(src.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
    QFile::copy(src.filePath(QStringLiteral("Login.avi")), QDir(dir).filePath(QStringLiteral("Login.avi")));
}

} // namespace freight::test
