#pragma once

#include <QByteArray>
#include <QString>

namespace freight {

// Pinyin initials used as search codes (goods PYM, client Client_py): ASCII is kept as it is,
// each first-level GB2312 character gives the upper-case initial of its reading, other
// characters follow the zone bounds (symbols give "A", second-level characters nothing).
QString GetPinyinInitials(const QString& text);
// The same over text already encoded as GBK.
QString pinyinInitialsGbk(const QByteArray& gbk);

// Unicode text to GBK bytes (glibc iconv); characters GBK lacks become "?".
QByteArray toGbk(const QString& text);
// GBK bytes to Unicode text; undecodable bytes are dropped.
QString fromGbk(const QByteArray& gbk);

} // namespace freight
