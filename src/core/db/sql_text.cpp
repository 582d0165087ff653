/*
 * Finds pieces of SQL text by plain string search rather than by parsing, and builds the bound
 * values for IN lists and LIKE. Keywords are found at their first occurrence in the upper-cased
 * text. The clause helpers return upper case, while GetTableFromSQL keeps the original case.
 */
#include "core/db/sql_text.h"

namespace freight {

// Example "select * from client\n": FROM is at 9, so start is 14 and end is 20, which gives
// "client". A space, ')' or carriage return ends the name sooner.
QString GetTableFromSQL(const QString& sql) {
    const int at = int(sql.toUpper().indexOf(QLatin1String("FROM")));
    if (at < 0)
        return {};
    // from the second character after FROM (one separator skipped) up to, but not
    // including, the last character of the text
    const int start = at + 5;
    const int end = int(sql.size()) - 1;
    if (start >= end)
        return {};
    QString t = sql.mid(start, end - start);
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char(')') || c == QLatin1Char('\r')) {
            t.truncate(i);
            break;
        }
    }
    return t;
}

namespace {
int skipBlanks(const QString& s, int from) {
    while (from < s.size() && s.at(from) == QLatin1Char(' '))
        ++from;
    return from;
}
} // namespace

// Example "select a from t where x = 1" gives "T ", keeping the blank before WHERE. Only spaces
// after FROM are skipped.
QString GetFromClause(const QString& sql) {
    const QString s = sql.toUpper().trimmed();
    const int at = int(s.indexOf(QLatin1String("FROM")));
    if (at < 0)
        return {};
    const int start = skipBlanks(s, at + 4);
    const int where = int(s.indexOf(QLatin1String("WHERE"), start));
    return where < 0 ? s.mid(start) : s.mid(start, where - start);
}

QString GetWhereClause(const QString& sql) {
    const QString s = sql.toUpper().trimmed();
    const int at = int(s.indexOf(QLatin1String("WHERE")));
    if (at < 0)
        return {};
    const int start = skipBlanks(s, at + 5);
    const int order = int(s.indexOf(QLatin1String("ORDER"), start));
    return order < 0 ? s.mid(start) : s.mid(start, order - start);
}

// Walks back from the first ".COLUMN" to a space, comma or '('. For "select c.name from client c"
// with "name", the result is "C".
QString GetColumnQualifier(const QString& sql, const QString& column) {
    const QString s = sql.toUpper().trimmed();
    const QString c = column.toUpper().trimmed();
    const int at = int(s.indexOf(QLatin1Char('.') + c));
    if (at < 0)
        return {};
    int begin = at;
    while (begin > 0) {
        const QChar ch = s.at(begin - 1);
        if (ch == QLatin1Char(' ') || ch == QLatin1Char(',') || ch == QLatin1Char('('))
            break;
        --begin;
    }
    return s.mid(begin, at - begin);
}

QString GetListItem(const QString& delimiter, const QString& list, int n) {
    if (delimiter.isEmpty() || n < 0)
        return {};
    QString text = list;
    // The added closing delimiter lets the last piece be found like the others: "," over "a,b,c"
    // gives "c" for n = 2 and empty for n = 3.
    if (!text.endsWith(delimiter))
        text += delimiter;
    int piece = 0;
    int start = 0;
    for (;;) {
        const int at = int(text.indexOf(delimiter, start));
        if (at < 0)
            return {};
        if (piece == n)
            return text.mid(start, at - start);
        ++piece;
        start = at + int(delimiter.size());
    }
}

QString LookupFieldCaption(const QString& column, const QString&) {
    return column.trimmed().toUpper();
}

QString LookupFieldAggregate(const QString&, const QString&) {
    return {};
}

QString placeholders(qsizetype n) {
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

QVariantList idValues(const QList<qint64>& ids) {
    QVariantList v;
    v.reserve(ids.size());
    for (qint64 id : ids)
        v << id;
    return v;
}

QString likePattern(const QString& typed) {
    QString r;
    for (QChar c : typed) {
        if (c == QLatin1Char('\\'))
            r += QLatin1Char('\\');
        r += c;
    }
    // Only backslashes are escaped, so "a_b" becomes "%a_b%" with _ still a wildcard, and "%x"
    // gets no added %.
    return typed.startsWith(QLatin1Char('%')) ? r : QLatin1Char('%') + r + QLatin1Char('%');
}

// Each %, _ and backslash is escaped: "5%" becomes "%5\%%".
QString likeContaining(const QString& text) {
    QString r = QStringLiteral("%");
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            r += QLatin1Char('\\');
        r += c;
    }
    return r + QLatin1Char('%');
}

} // namespace freight
