#pragma once

#include <QString>
#include <QStringList>

namespace freight {

// The database engine's common error texts (SQLite's own, in English) in the program's
// words: the Chinese for a known text, empty for one not known.
QString engineWords(const QString& raw);

// A message with each known engine text in it put in the program's words; the engine's
// texts so replaced are added to *originals, as they were, for a detail to show.
QString inOwnWords(const QString& message, QStringList* originals = nullptr);

} // namespace freight
