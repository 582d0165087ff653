/*
 * Maps SQLite's fixed English error texts to Chinese. engineWords answers only when the whole
 * trimmed text matches an entry, while inOwnWords rewrites each known text found as a whole word
 * inside a longer message and collects the English it replaced. Both walk kWords in order, so a
 * text that contains another must come before it.
 */
#include "core/db/engine_words.h"

#include <QRegularExpression>

namespace freight {

namespace {
struct Words {
    const char* engine;
    const char* own;
};
// the texts of sqlite3_errstr() a clerk meets, longest first where one holds another
const Words kWords[] = {
    {"file is not a database", "文件不是数据库"},
    {"file is encrypted or is not a database", "文件加了密或不是数据库"},
    {"database disk image is malformed", "数据库文件已损坏"},
    {"unable to open database file", "无法打开数据库文件"},
    {"database table is locked", "数据表正被其他程序使用"},
    {"database is locked", "数据库正被其他程序使用"},
    {"attempt to write a readonly database", "数据库只能读，不能写"},
    {"database or disk is full", "数据库或磁盘已满"},
    {"disk I/O error", "读写磁盘出错"},
    {"out of memory", "内存不足"},
    {"access permission denied", "没有访问权限"},
    {"authorization denied", "没有授权"},
    {"database schema has changed", "数据库结构已改变"},
    {"string or blob too big", "数据太长"},
    {"SQL logic error", "SQL 语句错误"},
    {"no such table", "没有这个数据表"},
    {"interrupted", "操作被中断"},
    {"unknown error", "未知错误"},
};
} // namespace

QString engineWords(const QString& raw) {
    const QString t = raw.trimmed();
    // The comparison is case-insensitive over the whole string; an unknown text gives an empty
    // string, so the caller can fall back to the engine's own words.
    for (const Words& w : kWords)
        if (t.compare(QLatin1String(w.engine), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(w.own);
    return {};
}

QString inOwnWords(const QString& message, QStringList* originals) {
    QString said = message;
    for (const Words& w : kWords) {
        const QString engine = QString::fromLatin1(w.engine);
        // whole words only: "interrupted" inside a longer English word is not this text
        const QRegularExpression re(
            QStringLiteral("(?<![A-Za-z])%1(?![A-Za-z])").arg(QRegularExpression::escape(engine)),
            QRegularExpression::CaseInsensitiveOption);
        QRegularExpressionMatch m = re.match(said);
        if (!m.hasMatch())
            continue;
        // Only the spelling of the first match is kept, and a text already collected is not added
        // twice.
        if (originals && !originals->contains(m.captured(0)))
            *originals << m.captured(0);
        // Every occurrence is replaced, so later entries search the text that is already
        // translated, and a shorter entry inside a longer one no longer finds it there.
        said.replace(re, QString::fromUtf8(w.own));
    }
    return said;
}

} // namespace freight
