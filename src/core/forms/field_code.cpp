/*
 * Parses the number codes that bound edits carry and checks post codes and e-mail addresses; each
 * function works only on the text it is given and touches no database.
 */
#include "core/forms/field_code.h"

namespace freight {

FieldCode FieldCode::parse(int code) {
    FieldCode c;
    c.code = code;
    const QString t = QString::number(code);
    // A code counts as required unless it is 0 or its decimal text starts with "0" or "2"; for
    // example, 10008888 starts with "1", so it is required.
    c.required = code != 0 && !t.startsWith(QLatin1Char('0')) && !t.startsWith(QLatin1Char('2'));
    c.isKey = code == 10008888;
    c.keepsText = code == -1;
    if (code == 0 || t.size() < 4)
        return c;
    // Characters 3 and 4 pick the filter. For example, 11900200 gives "90", the number filter, and
    // characters 5 and 6 give "02", so two decimals.
    const QString p = t.mid(2, 2);
    if (p == QLatin1String("90")) {
        c.filter = Filter::Number;
        c.decimals = t.mid(4, 2).toInt();
    } else if (p == QLatin1String("10")) {
        c.filter = Filter::YesNo;
    } else if (p == QLatin1String("20")) {
        c.filter = Filter::RON;
    }
    return c;
}

bool postCodeValid(const QString& text) {
    return text.size() == 6;
}

QString postCodeProblem(const QString& caption, const QString& text) {
    if (postCodeValid(text))
        return {};
    if (text.trimmed().isEmpty())
        return QStringLiteral("%1必须填写（6 位）").arg(caption);
    return caption + QStringLiteral("不对");
}

bool emailValid(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    const int at = int(t.indexOf(QLatin1Char('@')));
    // The first "@" must have a character before it and one after it: "a@b" passes, while "@b" and
    // "a@" fail.
    return at >= 1 && at < t.size() - 1;
}

} // namespace freight
