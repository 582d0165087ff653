#include "core/text/pinyin.h"

#include <iconv.h>

#include <cerrno>

namespace freight {

namespace {

struct Bound {
    char letter;
    int bound;
};

// Where each initial ends in the first level of GB2312, which is ordered by pinyin: a
// character takes the letter of the first bound greater than its zone-and-position number.
// Each bound is the first code of the next letter, so the last character of every letter
// (怖 bù, 错 cuò, 过 guò, 座 zuò ...) keeps its own initial. I, U and V share the bound of
// the letter before them and never occur; codes from 5590 on (the second level) give none.
constexpr Bound kBounds[] = {
    {'A', 1637}, {'B', 1833}, {'C', 2078}, {'D', 2274}, {'E', 2302}, {'F', 2433}, {'G', 2594},
    {'H', 2787}, {'I', 2787}, {'J', 3106}, {'K', 3212}, {'L', 3472}, {'M', 3635}, {'N', 3722},
    {'O', 3730}, {'P', 3858}, {'Q', 4027}, {'R', 4086}, {'S', 4390}, {'T', 4558}, {'U', 4558},
    {'V', 4558}, {'W', 4684}, {'X', 4925}, {'Y', 5249}, {'Z', 5590},
};

} // namespace

namespace {
// Converts with iconv; an unconvertible input character becomes the replacement.
QByteArray convert(const char* to, const char* from, const QByteArray& input,
                   const char* replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(input.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // skip one whole input character (UTF-8 or GBK) and stand the replacement in for it
            int skip = 1;
            const unsigned char lead = static_cast<unsigned char>(*in);
            if (qstrcmp(from, "UTF-8") == 0) {
                if (lead >= 0xF0)
                    skip = 4;
                else if (lead >= 0xE0)
                    skip = 3;
                else if (lead >= 0xC0)
                    skip = 2;
            } else if (lead > 0x7F) {
                skip = 2;
            }
            skip = int(qMin(size_t(skip), inLeft));
            in += skip;
            inLeft -= size_t(skip);
            for (const char* r = replacement; *r && outLeft > 0; ++r, --outLeft)
                *outPtr++ = *r;
        } else {
            break; // E2BIG cannot happen with the room given
        }
    }
    iconv_close(cd);
    out.truncate(int(outPtr - out.data()));
    return out;
}
} // namespace

QByteArray toGbk(const QString& text) {
    return convert("GBK", "UTF-8", text.toUtf8(), "?");
}

QString fromGbk(const QByteArray& gbk) {
    return QString::fromUtf8(convert("UTF-8", "GBK", gbk, ""));
}

QString pinyinInitialsGbk(const QByteArray& gbk) {
    QString result;
    const int n = int(gbk.size());
    int i = 0;
    while (i < n) {
        const int first = static_cast<unsigned char>(gbk.at(i));
        if (first <= 0x7F) {
            result += QLatin1Char(char(first));
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // a lone lead byte at the end is dropped
        const int second = static_cast<unsigned char>(gbk.at(i + 1));
        i += 2;
        if (second <= 0x7F) {
            result += QLatin1Char(char(second));
            continue;
        }
        const int code = (first - 160) * 100 + (second - 160);
        for (const Bound& b : kBounds) {
            if (b.bound > code) {
                result += QLatin1Char(b.letter);
                break;
            }
        }
    }
    return result;
}

QString GetPinyinInitials(const QString& text) {
    return pinyinInitialsGbk(toGbk(text));
}

} // namespace freight
