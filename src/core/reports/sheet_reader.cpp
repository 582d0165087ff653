/*
 * Reads a shipment list from a .xlsx workbook or a CSV text into a SheetTable, within fixed limits
 * of size, rows, columns and characters. readSheet picks a reader by the file's first bytes, and
 * both readers hand each row to a Collector, which drops blank rows, finds the title row among the
 * first rows and keeps the rest. A shared Reading carries progress, cancellation and the first
 * error that stopped the read. The xlsx path streams each zip part through ZipXml, which caps the
 * inflated bytes and, through PieceGuard, the length of any XML piece; shared strings and date
 * styles are read before the sheet, and merged ranges are filled in last, once the titles are
 * known. SheetTable keeps each row as one separator-joined string, together with its cell types
 * and its row number in the file.
 */
#include "core/reports/sheet_reader.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <new>
#include <zip.h>

namespace freight {

using namespace sheetlimits;

namespace {
// This control character joins a kept row's cells into one string. addRow turns any such character
// inside a cell into a space, so splitting on it gives back the same cells.
const QChar kSeparator(0x1f); // between the cells of a kept row

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024));
}

// A column as spreadsheets name it: 0 is A, 26 is AA.
QString columnName(int column) {
    QString name;
    // Works in bijective base 26, taking the last letter first. For column 27, c is 28, (28-1)%26
    // is 1 giving B, then c becomes (28-1)/26 = 1 giving A, so the name is "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

bool isBlankRow(const QStringList& cells) {
    for (const QString& c : cells)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

QString cellTooLong(int fileRow, int column) {
    return QStringLiteral("第 %1 行 %2 列超过 %3 个字（表格一格的上限），没有读入。")
        .arg(fileRow)
        .arg(columnName(column))
        .arg(kCellChars);
}

QString tooManyColumns(int fileRow) {
    return QStringLiteral("第 %1 行在 %2 列之后还有内容：发货清单最多 %3 列，没有读入。")
        .arg(fileRow)
        .arg(columnName(kColumns - 1))
        .arg(kColumns);
}

// One read: how far it has come, whether to go on, and the first reason it stopped.
struct Reading {
    ReadProgress progress;
    // Counts what has been read so far, in the reader's own unit (characters for CSV, inflated
    // bytes for xlsx). total is only an estimate and may be 0 or too small, which is why advance
    // caps done at total.
    qint64 done = 0;
    qint64 total = 0;
    QString error;

    bool stopped() const { return !error.isEmpty(); }
    // Keeps only the first reason, so a later failure reported while unwinding cannot hide what
    // stopped the read. It always returns false, so a reader can return its result directly.
    bool failWith(const QString& why) {
        if (error.isEmpty())
            error = why;
        return false;
    }
    // A call with 0 bytes only polls the progress callback. A callback that returns false stops
    // the read with the cancelled message.
    bool advance(qint64 bytes) {
        done += bytes;
        if (progress && !progress(qMin(done, total), total))
            return failWith(readCancelledMessage());
        return !stopped();
    }
};

// Keeps the rows: the titles first (see readSheet), then every non-blank row, each within
// the limits of a cell, of the columns and of the whole table.
struct Collector {
    SheetTable* out;
    int maxRows;
    QStringList knownTitles;
    Reading& reading;
    bool haveHeaders = false;
    bool tooMany = false;
    // Total characters of the rows added, each cell counted with one extra for its separator. It
    // is checked against kTableChars before a row is kept.
    qint64 chars = 0;
    struct Pending {
        QStringList cells;
        int fileRow;
        QByteArray types;
    };
    QList<Pending> pending; // rows read while the titles are still looked for

    // With no known titles, the first non-blank row is the title row. Otherwise at least two
    // trimmed cells must match known titles, so a heading above the titles that holds one such
    // word does not count.
    bool looksLikeTitles(const QStringList& cells) const {
        if (knownTitles.isEmpty())
            return true;
        int known = 0;
        for (const QString& c : cells)
            known += knownTitles.contains(c.trimmed()) ? 1 : 0;
        return known >= 2;
    }
    void takeTitles(QStringList cells) {
        for (QString& c : cells)
            c = c.trimmed();
        out->headers = cells;
        haveHeaders = true;
    }
    bool keep(const QStringList& cells, int fileRow, const QByteArray& types) {
        // Past maxRows the row is not kept and only tooMany is set. reading.error stays empty, so
        // readSheet reports the row limit rather than an error.
        if (out->rowCount() >= maxRows) {
            tooMany = true;
            return false;
        }
        out->addRow(cells, fileRow, types);
        return true;
    }
    // No row looked like titles: the first one is taken as them after all.
    bool settle() {
        // Called at the twentieth held row and again when a read ends. Once titles exist it does
        // nothing, so a second call is harmless.
        if (haveHeaders || pending.isEmpty())
            return true;
        takeTitles(pending.takeFirst().cells);
        // The held rows are copied first, because pending is cleared before keep runs.
        const auto rest = pending;
        pending.clear();
        for (const Pending& p : rest)
            if (!keep(p.cells, p.fileRow, p.types))
                return false;
        return true;
    }
    // False when the reading is to stop: too many rows, or a limit passed (reading.error).
    bool add(QStringList cells, int fileRow, const QByteArray& types = {}) {
        // Empty trailing cells are dropped before the blank, column and size checks, so a row
        // padded with empty cells past kColumns is still accepted.
        while (!cells.isEmpty() && cells.constLast().trimmed().isEmpty())
            cells.removeLast();
        if (isBlankRow(cells))
            return true;
        if (cells.size() > kColumns)
            return reading.failWith(tooManyColumns(fileRow));
        qint64 n = 0;
        for (int i = 0; i < cells.size(); ++i) {
            if (cells[i].size() > kCellChars)
                return reading.failWith(cellTooLong(fileRow, i));
            // Each cell is checked against kCellChars, and its length plus one for the separator
            // adds to this row's share of the table limit.
            n += cells[i].size() + 1;
        }
        chars += n;
        if (chars > kTableChars)
            return reading.failWith(
                QStringLiteral("文件的文字超过 %1 个字，请分成几个文件导入。").arg(kTableChars));
        if (!haveHeaders) {
            // A title row found after held rows discards them as headings above it.
            if (looksLikeTitles(cells)) {
                pending.clear(); // a heading above the titles
                takeTitles(cells);
                return true;
            }
            pending.append({cells, fileRow, types});
            // Up to 19 rows are held while no row looks like titles. The twentieth makes settle
            // take the first held row as the titles and keep the rest, so a file without
            // recognised titles still reads.
            return pending.size() < 20 || settle();
        }
        return keep(cells, fileRow, types);
    }
};

// --- CSV ---------------------------------------------------------------------------------

QString decodeText(const QByteArray& bytes) {
    QByteArray b = bytes;
    // A UTF-8 byte order mark is dropped first, so it neither lands in the first title cell nor
    // counts as a decoding error.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    if (!utf8.hasError())
        return text;
    // UTF-8 with a few damaged bytes stays UTF-8, its bad bytes marked (U+FFFD) for the
    // rows that hold them; Chinese in GBK read as UTF-8 is mostly bad bytes
    qsizetype bad = 0, wide = 0;
    for (QChar ch : std::as_const(text)) {
        if (ch == QChar::ReplacementCharacter)
            ++bad;
        else if (ch.unicode() > 0x7F)
            ++wide;
    }
    // Keeps UTF-8 while non-ASCII characters outnumber replacement marks at least eight to one.
    // For example, 80 Chinese characters with 10 bad marks stay UTF-8, but 40 with 10 are decoded
    // again as GB18030.
    if (wide >= 8 * bad)
        return text;
    // the Chinese Windows encoding (GB18030 reads GBK and GB2312 too)
    QStringDecoder gbk("GB18030");
    // If GB18030 is not available, the UTF-8 text with its replacement marks is used as it is.
    return gbk.isValid() ? QString(gbk.decode(b)) : text;
}

bool readCsv(const QByteArray& bytes, Collector& c, Reading& reading) {
    const QString text = decodeText(bytes);
    // A NUL character marks binary content, and the file is refused before any row is collected.
    if (text.contains(QChar(0)))
        return reading.failWith(QStringLiteral("文件不是表格：含有二进制内容。"));
    // Progress for CSV counts characters of the decoded text, not bytes of the file.
    reading.total = text.size();
    // the separator the first line uses most: comma, tab or semicolon
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    // Only the first line, and at most its first 65536 characters, decides the separator.
    const QString first = text.left(qMin<qsizetype>(eol < 0 ? text.size() : eol, 65536));
    QChar sep = QLatin1Char(',');
    int best = int(first.count(sep));
    // Ties keep the comma, and tab beats semicolon on a tie. For example, "a;b;c,d" has one comma
    // and two semicolons, so the semicolon is used.
    for (QChar s : {QLatin1Char('\t'), QLatin1Char(';')})
        if (first.count(s) > best) {
            sep = s;
            best = int(first.count(s));
        }
    QStringList cells;
    QString cell;
    bool quoted = false;
    // fileRow follows every line break, including those inside quoted cells. rowStart is the line
    // a record began on; it is used in messages and kept as that row's file row.
    int fileRow = 1;
    int rowStart = 1;
    // a cell ends: kept unless it is an empty one past the last column
    auto endCell = [&]() {
        if (cells.size() >= kColumns) {
            if (!cell.trimmed().isEmpty())
                return reading.failWith(tooManyColumns(rowStart));
        } else {
            cells << cell;
        }
        cell.clear();
        return true;
    };
    auto grow = [&](QChar ch) {
        // The check comes before the character is appended, so no cell ever grows past kCellChars.
        if (cell.size() >= kCellChars)
            return reading.failWith(cellTooLong(rowStart, int(cells.size())));
        cell += ch;
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Polls progress once every 65536 characters, at i = 65535, 131071 and so on.
        if ((i & 0xFFFF) == 0xFFFF && !reading.advance(0x10000))
            return false;
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // Inside quotes, a doubled quote is one literal quote and a single quote ends the
                // quoting. Any characters after the closing quote, up to the separator, join the
                // same cell.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    if (!grow(QLatin1Char('"')))
                        return false;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == QLatin1Char('\n'))
                    ++fileRow;
                if (!grow(ch))
                    return false;
            }
            continue;
        }
        // A quote opens quoting only at the start of a cell; anywhere else it is kept as an
        // ordinary character.
        if (ch == QLatin1Char('"') && cell.isEmpty()) {
            quoted = true;
        } else if (ch == sep) {
            if (!endCell())
                return false;
        } else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            // A CR LF pair ends one row, and so does a lone CR or a lone LF.
            if (ch == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (!endCell())
                return false;
            // A false from add with no error means the row limit was reached. Reading stops and
            // returns true, leaving readSheet to report tooMany.
            if (!c.add(cells, rowStart))
                return !reading.stopped();
            cells.clear();
            ++fileRow;
            rowStart = fileRow;
        } else if (!grow(ch)) {
            return false;
        }
    }
    // The last record need not end with a line break. Its add result is not needed here, because
    // the stop and tooMany are checked afterwards.
    if (!cell.isEmpty() || !cells.isEmpty()) {
        if (!endCell())
            return false;
        c.add(cells, rowStart);
    }
    return !reading.stopped();
}

// --- XLSX --------------------------------------------------------------------------------

// Bounds each piece of a part's XML (a text, a tag, a comment, a CDATA section) before Qt's
// reader gathers it whole: no spreadsheet writes a piece longer than kTokenBytes, and a
// hostile one would otherwise be held in memory at any length, and slowly.
class PieceGuard {
public:
    // One character-level state machine runs across calls, so a piece split between two 64 KiB
    // chunks is still measured whole. m_len counts the current piece, or the text run since the
    // last '>', and feeding fails once it passes kTokenBytes.
    bool feed(const char* p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            const char c = p[i];
            ++m_len;
            switch (m_state) {
            case Text:
                if (c == '<')
                    start(Open);
                break;
            case Open:
                // After '<', a '!' begins a comment, CDATA or declaration, a '?' begins a
                // processing instruction, and anything else begins a tag, whose first character is
                // already checked for quotes.
                m_state = c == '!' ? Bang : c == '?' ? Pi : Tag;
                if (m_state == Tag)
                    tag(c);
                break;
            case Bang:
                // After "<!", a '-' leads on to a comment only if another '-' follows, '[' is
                // CDATA, and anything else is a declaration.
                m_state = c == '-' ? BangDash : c == '[' ? CData : Decl;
                break;
            case BangDash:
                m_state = c == '-' ? Comment : Decl;
                break;
            case Tag:
                tag(c);
                break;
            case Comment:
                // A comment ends at "-->" and CDATA at "]]>", each matched using the two
                // characters before the '>'.
                if (c == '>' && m_prev1 == '-' && m_prev2 == '-')
                    start(Text);
                break;
            case CData:
                if (c == '>' && m_prev1 == ']' && m_prev2 == ']')
                    start(Text);
                break;
            case Pi:
                if (c == '>' && m_prev1 == '?')
                    start(Text);
                break;
            // A declaration may hold bracketed sections; only a '>' outside all brackets ends it.
            case Decl:
                if (c == '[')
                    ++m_brackets;
                else if (c == ']')
                    --m_brackets;
                else if (c == '>' && m_brackets <= 0)
                    start(Text);
                break;
            }
            if (m_len > kTokenBytes)
                return false;
            m_prev2 = m_prev1;
            m_prev1 = c;
        }
        return true;
    }

private:
    enum State { Text, Open, Bang, BangDash, Tag, Comment, CData, Pi, Decl };
    // start is called only for Text, on a piece's closing '>', and for Open, on a '<', which
    // counts as the new piece's first character.
    void start(State s) {
        m_state = s;
        m_len = s == Text ? 0 : 1;
        m_quote = 0;
        m_brackets = 0;
    }
    void tag(char c) {
        // Inside a quoted attribute value a '>' does not end the tag; the quoting closes only on
        // the same quote character that opened it.
        if (m_quote) {
            if (c == m_quote)
                m_quote = 0;
        } else if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '>') {
            start(Text);
        }
    }
    State m_state = Text;
    qint64 m_len = 0;
    char m_quote = 0;
    char m_prev1 = 0, m_prev2 = 0;
    int m_brackets = 0;
};

// One part of the workbook's zip, read as XML a piece at a time, never more of it than cap
// bytes once inflated (counted as it inflates: a zip's own sizes may lie).
class ZipXml {
public:
    ZipXml(zip_t* z, const QString& name, qint64 cap, Reading& reading)
        : m_name(name), m_cap(cap), m_reading(reading) {
        const QByteArray n = name.toUtf8();
        // A part that is absent leaves exists() false and the reader closed, so next() returns
        // false at once and problem() stays empty.
        if (zip_name_locate(z, n.constData(), 0) < 0)
            return;
        m_exists = true;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(z, n.constData(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            // The stated size is capped at cap + 1, so it fits in a qint64 and still marks an
            // oversized part, which is refused before any inflating.
            m_size = qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(cap) + 1));
            if (m_size > cap) {
                m_problem = tooBig();
                return;
            }
        }
        m_file = zip_fopen(z, n.constData(), 0);
        if (!m_file)
            m_problem = damaged(QString::fromUtf8(zip_strerror(z)));
    }
    ~ZipXml() {
        if (m_file)
            zip_fclose(m_file);
    }
    ZipXml(const ZipXml&) = delete;
    ZipXml& operator=(const ZipXml&) = delete;

    bool exists() const { return m_exists; }
    bool isOpen() const { return m_file != nullptr && m_problem.isEmpty(); }
    // Its size once inflated, as the zip states it (0 when it does not).
    qint64 size() const { return m_size; }
    // The next token; false at the end, on damage, past a limit or when the reading stops.
    bool next() {
        // Gives the reader another 64 KiB only when it reports a premature end, so a part is never
        // held whole. Each chunk is counted against cap, passed through the guard and reported as
        // progress before the reader sees it.
        for (;;) {
            if (!isOpen() || m_reading.stopped())
                return false;
            m_xml.readNext();
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_eof) {
                char buf[65536];
                const zip_int64_t n = zip_fread(m_file, buf, sizeof buf);
                if (n < 0) {
                    m_problem = damaged(QString::fromUtf8(zip_file_strerror(m_file)));
                    return false;
                }
                if (n == 0) {
                    m_eof = true; // the reader says next whether the document was whole
                    continue;
                }
                m_read += n;
                if (m_read > m_cap) {
                    m_problem = tooBig();
                    return false;
                }
                if (!m_guard.feed(buf, n)) {
                    m_problem = QStringLiteral("工作簿已损坏：%1 中有一段超过 %2 MB 的内容。")
                                    .arg(m_name, megabytes(kTokenBytes));
                    return false;
                }
                if (!m_reading.advance(n))
                    return false;
                m_xml.addData(QByteArray(buf, int(n)));
                continue;
            }
            // A complete document goes through finish before next reports the end, so the part's
            // CRC is still checked.
            if (m_xml.atEnd() && !m_xml.hasError()) {
                finish();
                return false;
            }
            if (m_xml.hasError())
                return false;
            // Element depth is counted as tokens pass, and a start element deeper than kDepth is
            // treated as damage.
            if (m_xml.isStartElement() && ++m_depth > kDepth) {
                m_problem = damaged(QStringLiteral("超过 %1 层").arg(kDepth));
                return false;
            }
            if (m_xml.isEndElement())
                --m_depth;
            return true;
        }
    }
    QXmlStreamReader& xml() { return m_xml; }
    // Why the part could not be read as far as it was read; empty when nothing went wrong.
    QString problem() const {
        if (!m_problem.isEmpty())
            return m_problem;
        // The reader's own error is reported only when no problem was recorded first.
        if (m_xml.hasError())
            return damaged(m_xml.errorString());
        return {};
    }

private:
    // The document is whole: the zip is read to the part's end all the same, since only there
    // does it check the part's CRC (a part changed on the way reads as good XML otherwise).
    void finish() {
        char buf[65536];
        while (!m_eof && m_problem.isEmpty()) {
            const zip_int64_t n = zip_fread(m_file, buf, sizeof buf);
            if (n < 0)
                m_problem = damaged(QString::fromUtf8(zip_file_strerror(m_file)));
            else if (n == 0)
                m_eof = true;
            else if ((m_read += n) > m_cap)
                m_problem = tooBig();
        }
    }
    QString tooBig() const {
        return QStringLiteral("工作簿的 %1 解压后超过 %2 MB，不像是发货清单，没有读入。")
            .arg(m_name, megabytes(m_cap));
    }
    QString damaged(const QString& why) const {
        return QStringLiteral("工作簿已损坏：%1 读不出来（%2）。").arg(m_name, why);
    }

    QString m_name;
    qint64 m_cap;
    Reading& m_reading;
    zip_file_t* m_file = nullptr;
    QXmlStreamReader m_xml;
    PieceGuard m_guard;
    QString m_problem;
    qint64 m_size = 0;
    qint64 m_read = 0;
    int m_depth = 0;
    bool m_exists = false;
    bool m_eof = false;
};

bool sharedStrings(zip_t* z, Reading& reading, QStringList* out) {
    // Each si's text is joined from all its t runs, leaving out those inside rPh, so entry n of
    // out is the string that a cell of type "s" with value n names. A workbook without this part
    // gives an empty list and true.
    ZipXml x(z, QStringLiteral("xl/sharedStrings.xml"), kPartBytes, reading);
    QString current;
    bool inSi = false, inT = false, inPhonetic = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (r.name() == QLatin1String("rPh")) {
                inPhonetic = true; // the reading aid of East Asian text is not part of it
            } else if (r.name() == QLatin1String("t") && inSi && !inPhonetic) {
                inT = true;
            }
        } else if (r.isEndElement()) {
            if (r.name() == QLatin1String("si")) {
                // The count is checked before appending, so out never holds more than
                // kSharedStrings entries.
                if (out->size() >= kSharedStrings)
                    return reading.failWith(
                        QStringLiteral("工作簿的共享字符串超过 %1 个，不像是发货清单，没有读入。")
                            .arg(kSharedStrings));
                *out << current;
                inSi = false;
            } else if (r.name() == QLatin1String("rPh")) {
                inPhonetic = false;
            } else if (r.name() == QLatin1String("t")) {
                inT = false;
            }
        } else if (r.isCharacters() && inT) {
            // The limit applies to the whole joined string, not to each run.
            if (current.size() + r.text().size() > kCellChars)
                return reading.failWith(
                    QStringLiteral(
                        "工作簿的第 %1 个共享字符串超过 %2 个字（表格一格的上限），没有读入。")
                        .arg(out->size() + 1)
                        .arg(kCellChars));
            current += r.text();
        }
    }
    if (reading.stopped())
        return false;
    if (const QString p = x.problem(); !p.isEmpty())
        return reading.failWith(p);
    return true;
}

bool isDateFormat(int id, const QString& code) {
    // The built-in format ids in these ranges count as dates without looking at any code.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
        (id >= 50 && id <= 58))
        return true;
    // spreadsheets keep a format to 255 characters; a longer one is no date's
    if (code.isEmpty() || code.size() > 255)
        return false;
    // a format with day, month or year parts outside quotes and brackets
    QString plain = code;
    // Removes quoted literals, bracketed sections and backslash-escaped characters. For example,
    // "\"d\"0" leaves "0", which is not a date.
    plain.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    // An m with no d or y is read as minutes, so "mm:ss" is not a date, while "yyyy/m/d" and
    // "d-mmm" are.
    return plain.contains(QRegularExpression(QStringLiteral("[dDyY]|[mM].*[dDyY]|[dDyY].*[mM]")));
}

// For each cell style (the "s" of a cell), whether it shows a date.
bool dateStyles(zip_t* z, Reading& reading, QList<bool>* out) {
    ZipXml x(z, QStringLiteral("xl/styles.xml"), kPartBytes, reading);
    QHash<int, QString> custom;
    // xf elements outside cellXfs are ignored. Each xf inside it adds one entry in document order,
    // so out[s] answers for a cell's s attribute.
    bool inCellXfs = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("numFmt"))
                custom.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                              r.attributes().value(QLatin1String("formatCode")).toString());
            else if (r.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (r.name() == QLatin1String("xf") && inCellXfs) {
                // The code is the custom format of that id seen so far, and is empty for a
                // built-in id.
                const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
                *out << isDateFormat(id, custom.value(id));
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (reading.stopped())
        return false;
    if (const QString p = x.problem(); !p.isEmpty())
        return reading.failWith(p);
    return true;
}

// The worksheet of the workbook's first sheet.
QString firstSheet(zip_t* z, Reading& reading) {
    // Takes the id attribute of the first sheet element, whatever its namespace prefix, then looks
    // up the Relationship with that Id in the workbook's relationships part.
    QString rid;
    {
        ZipXml x(z, QStringLiteral("xl/workbook.xml"), kPartBytes, reading);
        while (x.next())
            if (x.xml().isStartElement() && x.xml().name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& a : x.xml().attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                // This break leaves the while loop, so only the first sheet is used.
                break;
            }
        if (const QString p = x.problem(); !p.isEmpty())
            reading.failWith(p);
    }
    if (!rid.isEmpty() && !reading.stopped()) {
        ZipXml x(z, QStringLiteral("xl/_rels/workbook.xml.rels"), kPartBytes, reading);
        while (x.next())
            if (x.xml().isStartElement() && x.xml().name() == QLatin1String("Relationship") &&
                x.xml().attributes().value(QLatin1String("Id")) == rid) {
                QString target = x.xml().attributes().value(QLatin1String("Target")).toString();
                // A target starting with '/' is taken from the zip's root, and any other is
                // relative to xl/: "worksheets/a.xml" becomes "xl/worksheets/a.xml".
                if (target.startsWith(QLatin1Char('/')))
                    return target.mid(1);
                return QStringLiteral("xl/") + target;
            }
        if (const QString p = x.problem(); !p.isEmpty())
            reading.failWith(p);
    }
    // Used when no id or matching relationship was found. An error from either part is already
    // recorded in reading, which the caller checks before going on.
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

// The column of a cell reference ("B7" is 1); kColumns or more for one past the limit.
int columnOf(QStringView ref) {
    // "B7" gives 2 and stops at the digit, returning 1, while "AA3" gives 27 and returns 26. A
    // reference without letters returns -1.
    int col = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter())
            break;
        col = col * 26 + (ch.toUpper().unicode() - 'A' + 1);
        if (col > 16384)
            return 16384; // past any sheet's last column
    }
    return col - 1;
}

// A merged range "B3:C40", its rows and columns counted from 1; false when it is none.
struct Merge {
    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
};
// "B3:C40" gives rows 3 to 40 and columns 2 to 3. A ref with no colon, or a corner with no letters
// or with a row below 1, is not a merge.
bool readMerge(QStringView ref, Merge* m) {
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    auto corner = [](QStringView cell, int* row, int* column) {
        qsizetype digits = 0;
        while (digits < cell.size() && cell.at(digits).isLetter())
            ++digits;
        bool ok = false;
        *row = cell.mid(digits).toInt(&ok);
        *column = columnOf(cell) + 1;
        return ok && digits > 0 && *row > 0;
    };
    return corner(ref.left(colon), &m->firstRow, &m->firstColumn) &&
           corner(ref.mid(colon + 1), &m->lastRow, &m->lastColumn);
}

QString numberText(const QString& v, bool date) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text that does not parse as a number is returned unchanged.
    if (!ok)
        return v;
    // Whole days show the date alone, and a fraction adds the time rounded to the second: 1.5 is
    // the day after the base date, at 12:00:00.
    if (date && d > 0 && d < 2958466) {
        // days since 1899-12-30, the fraction the time of day
        const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                .addMSecs(qint64(qRound64(d * 86400.0) * 1000));
        return t.time() == QTime(0, 0) ? t.date().toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // as written: no exponent for ordinary numbers, no trailing noise of the binary form
    QString s = QString::number(d, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

// Every cell of the merged ranges takes its first cell's value, within the titles' columns
// (a cell past them goes to no field) and the limits of filled cells and of the table.
bool spreadMerges(QList<Merge>& merges, Collector& c, Reading& reading) {
    // Merges are clamped to the title count, the last column that still maps to a field.
    const int width = int(c.out->headers.size());
    qint64 cells = 0;
    for (Merge& m : merges) {
        m.lastColumn = qMin(m.lastColumn, width);
        if (m.firstColumn < 1 || m.lastColumn < m.firstColumn || m.lastRow < m.firstRow) {
            m.firstRow = 0; // nothing of it to fill
            continue;
        }
        // The cells to fill are summed over every merge before any is written, so a file over
        // kMergedCells fails with its rows untouched.
        cells +=
            qint64(c.out->rowsWithin(m.firstRow, m.lastRow)) * (m.lastColumn - m.firstColumn + 1);
        if (cells > kMergedCells)
            return reading.failWith(
                QStringLiteral("合并单元格要填的格子超过 %1 个，不像是发货清单，没有读入。")
                    .arg(kMergedCells));
    }
    for (int i = 0; i < merges.size(); ++i) {
        const Merge& m = merges[i];
        if (m.firstRow == 0)
            continue;
        // Polls for cancellation once every 256 merges.
        if ((i & 0xFF) == 0xFF && !reading.advance(0))
            return false;
        if (!c.out->spreadMerged(m.firstRow, m.firstColumn, m.lastRow, m.lastColumn, kTableChars))
            return reading.failWith(
                QStringLiteral("合并单元格填满后文件的文字超过 %1 个字，请分成几个文件导入。")
                    .arg(kTableChars));
    }
    return true;
}

bool readXlsx(const QString& path, Collector& c, Reading& reading) {
    int code = 0;
    // zip_close runs on every return from this function.
    std::unique_ptr<zip_t, int (*)(zip_t*)> z(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code), zip_close);
    if (!z)
        return reading.failWith(QStringLiteral("文件不是 Excel 工作簿（.xlsx），或已损坏。"));
    // A workbook with too many entries is refused before any part is read.
    if (const zip_int64_t parts = zip_get_num_entries(z.get(), 0); parts > kParts)
        return reading.failWith(
            QStringLiteral("工作簿有 %1 个部件，不像是发货清单，没有读入。").arg(parts));
    const QString sheet = firstSheet(z.get(), reading);
    QStringList shared;
    QList<bool> dates;
    {
        // the progress counts the shared texts and the worksheet, as the zip states their sizes
        ZipXml sharedPart(z.get(), QStringLiteral("xl/sharedStrings.xml"), kPartBytes, reading);
        ZipXml sheetPart(z.get(), sheet, kSheetBytes, reading);
        // Both parts are opened here only for their stated sizes, and closed as the block ends;
        // each is opened again when it is read. A part missing or without a stated size adds 0.
        reading.total = sharedPart.size() + sheetPart.size();
    }
    // Shared strings and styles come first, because the sheet's cells refer to both by index.
    if (reading.stopped() || !sharedStrings(z.get(), reading, &shared) ||
        !dateStyles(z.get(), reading, &dates))
        return false;
    ZipXml x(z.get(), sheet, kSheetBytes, reading);
    if (!x.exists())
        return reading.failWith(QStringLiteral("工作簿里没有工作表。"));
    QStringList cells;
    QByteArray types;    // the cells' types, as far as a typed one
    QList<Merge> merges; // listed after the cells
    int fileRow = 0;
    int col = -1;
    QString type, value, inlineText;
    bool date = false, inV = false, inInlineT = false, inRow = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            const QStringView n = r.name();
            if (n == QLatin1String("row")) {
                inRow = true;
                cells.clear();
                types.clear();
                bool numbered = false;
                // Row numbers must rise: a row numbered at or below the one before is damage, and
                // a row without r is one past the last. This keeps the file rows ascending for
                // SheetTable's binary searches.
                const int rn = r.attributes().value(QLatin1String("r")).toInt(&numbered);
                if (numbered && rn <= fileRow)
                    return reading.failWith(
                        QStringLiteral("工作表已损坏：第 %1 行排在第 %2 行之后。")
                            .arg(rn)
                            .arg(fileRow));
                fileRow = numbered && rn > 0 ? rn : fileRow + 1;
            } else if (n == QLatin1String("c") && inRow) {
                const QStringView ref = r.attributes().value(QLatin1String("r"));
                // A cell without r takes the next position in the row.
                col = ref.isEmpty() ? int(cells.size()) : columnOf(ref);
                type = r.attributes().value(QLatin1String("t")).toString();
                const int style = r.attributes().value(QLatin1String("s")).toInt();
                // A style index outside the list read from the styles part gives no date.
                date = style >= 0 && style < dates.size() && dates[style];
                value.clear();
                inlineText.clear();
            } else if (n == QLatin1String("mergeCell")) {
                Merge m;
                if (readMerge(r.attributes().value(QLatin1String("ref")), &m)) {
                    if (merges.size() >= kMerges)
                        return reading.failWith(
                            QStringLiteral(
                                "工作表的合并单元格超过 %1 处，不像是发货清单，没有读入。")
                                .arg(kMerges));
                    merges << m;
                }
            } else if (n == QLatin1String("v")) {
                inV = true;
            } else if (n == QLatin1String("t") && type == QLatin1String("inlineStr")) {
                inInlineT = true;
            }
        } else if (r.isCharacters()) {
            // Text outside a v or an inline t is ignored, and each target is checked against
            // kCellChars before it grows.
            QString& into = inV ? value : inlineText;
            if (inV || inInlineT) {
                if (into.size() + r.text().size() > kCellChars)
                    return reading.failWith(cellTooLong(fileRow, qMax(0, col)));
                into += r.text();
            }
        } else if (r.isEndElement()) {
            const QStringView n = r.name();
            if (n == QLatin1String("v")) {
                inV = false;
            } else if (n == QLatin1String("t")) {
                inInlineT = false;
            } else if (n == QLatin1String("c") && inRow && col >= 0) {
                QString text;
                char typed = char(SheetTable::CellType::Text);
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    // An index that is not a number or falls outside the shared strings is treated
                    // as damage, and only the first 20 characters of the bad value are shown.
                    if (!ok || index < 0 || index >= shared.size())
                        return reading.failWith(
                            QStringLiteral(
                                "工作簿已损坏：第 %1 行 %2 列引用的共享字符串 %3 不存在。")
                                .arg(fileRow)
                                .arg(columnName(qMin(col, kColumns)))
                                .arg(value.left(20)));
                    text = shared.at(index);
                } else if (type == QLatin1String("inlineStr")) {
                    text = inlineText;
                } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                    text = value; // a formula's text result, or its error (#N/A …)
                } else if (type == QLatin1String("b")) {
                    text = value == QLatin1String("1") ? QStringLiteral("TRUE")
                                                       : QStringLiteral("FALSE");
                } else {
                    // Any other type is a number, shown through numberText. It is typed Number, or
                    // Date when its style is a date one and the text holds '-', as a converted
                    // date does.
                    text = value.isEmpty() ? QString() : numberText(value, date);
                    // a number as the sheet stores it; in a date's format, a date
                    bool isNumber = false;
                    value.toDouble(&isNumber);
                    if (isNumber)
                        typed = char(date && text.contains(QLatin1Char('-'))
                                         ? SheetTable::CellType::Date
                                         : SheetTable::CellType::Number);
                }
                // an empty cell past the last column is a format, not content
                if (col >= kColumns) {
                    if (!text.trimmed().isEmpty())
                        return reading.failWith(tooManyColumns(fileRow));
                    // continue moves on to the next token, so the cell is dropped.
                    continue;
                }
                // Missing columns are padded, so a cell lands at its referenced column: a C after
                // an A leaves B empty.
                while (cells.size() <= col)
                    cells << QString();
                cells[col] = text;
                // types grows only as far as the last typed cell, and cellType reads Text beyond
                // it.
                if (typed != char(SheetTable::CellType::Text)) {
                    while (types.size() <= col)
                        types += char(SheetTable::CellType::Text);
                    types[col] = typed;
                }
            } else if (n == QLatin1String("row")) {
                inRow = false;
                // As with CSV, a false without an error is the row limit, and the read ends as a
                // success so that readSheet can report it.
                if (!c.add(cells, fileRow, types))
                    return !reading.stopped();
            }
        }
    }
    if (reading.stopped())
        return false;
    if (const QString p = x.problem(); !p.isEmpty())
        return reading.failWith(p);
    // The titles must be settled before merges are spread, because spreadMerges limits merges to
    // the title count.
    if (!c.settle())
        return !reading.stopped();
    return spreadMerges(merges, c, reading);
}

} // namespace

QString readCancelledMessage() {
    return QStringLiteral("读入已取消。");
}

QStringList SheetTable::row(int r) const {
    // A row index out of range gives an empty list.
    return r >= 0 && r < m_rows.size() ? m_rows.at(r).split(kSeparator) : QStringList();
}

SheetTable::CellType SheetTable::cellType(int r, int column) const {
    // A row whose type array is empty, or shorter than the column, reads as Text there.
    const QByteArray types = m_types.value(r);
    return column >= 0 && column < types.size() ? CellType(types.at(column)) : CellType::Text;
}

void SheetTable::addRow(const QStringList& cells, int fileRow, const QByteArray& types) {
    QStringList clean = cells;
    for (QString& c : clean)
        c.replace(kSeparator, QLatin1Char(' '));
    m_rows << clean.join(kSeparator);
    m_types << types;
    // m_chars counts the joined strings, separators included, and spreadMerged keeps it current.
    m_chars += m_rows.constLast().size();
    m_fileRows << fileRow;
}

// Counts kept rows whose file rows lie in the range, using binary search over m_fileRows, which
// both readers fill in rising order. For example, kept rows 2, 3 and 5 with the range 3..5 give 2.
int SheetTable::rowsWithin(int firstRow, int lastRow) const {
    if (lastRow < firstRow)
        return 0;
    const auto from = std::lower_bound(m_fileRows.cbegin(), m_fileRows.cend(), firstRow);
    const auto to = std::upper_bound(from, m_fileRows.cend(), lastRow);
    return int(to - from);
}

bool SheetTable::spreadMerged(int firstRow, int firstColumn, int lastRow, int lastColumn,
                              qint64 maxChars) {
    // A merge whose first row was not kept (the titles, or a blank or dropped row) fills nothing.
    const auto at = std::lower_bound(m_fileRows.cbegin(), m_fileRows.cend(), firstRow);
    if (at == m_fileRows.cend() || *at != firstRow || firstColumn < 1 || lastColumn < firstColumn ||
        lastRow < firstRow)
        return true;
    const int top = int(at - m_fileRows.cbegin());
    // Every cell of the range takes the top-left cell's value and type.
    const QString value = row(top).value(firstColumn - 1);
    const char type = char(cellType(top, firstColumn - 1));
    for (int i = top; i < m_rows.size() && m_fileRows.at(i) <= lastRow; ++i) {
        QStringList cells = row(i);
        while (cells.size() < lastColumn)
            cells << QString();
        for (int c = firstColumn - 1; c < lastColumn; ++c)
            cells[c] = value;
        // Types are written only when the value is typed or the row already has types, so untyped
        // rows keep an empty type array.
        if (type != char(CellType::Text) || !m_types.at(i).isEmpty()) {
            QByteArray& types = m_types[i];
            while (types.size() < lastColumn)
                types += char(CellType::Text);
            for (int c = firstColumn - 1; c < lastColumn; ++c)
                types[c] = type;
        }
        QString joined = cells.join(kSeparator);
        // The new total is checked before the row is replaced. On failure, rows above may already
        // be filled, but readSheet then clears the whole table.
        const qint64 chars = m_chars - m_rows.at(i).size() + joined.size();
        if (chars > maxChars)
            return false;
        m_chars = chars;
        m_rows[i] = std::move(joined);
    }
    return true;
}

void SheetTable::clear() {
    headers.clear();
    m_rows.clear();
    m_types.clear();
    m_fileRows.clear();
    m_chars = 0;
}

bool readSheet(const QString& path, SheetTable* out, QString* error, int maxRows,
               const QStringList& knownTitles, const ReadProgress& progress) {
    // The table is cleared first, so on any failure the caller gets an empty table rather than the
    // previous file's rows.
    out->clear();
    Reading reading;
    reading.progress = progress;
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("文件 %1 打不开：%2").arg(path, f.errorString()));
        if (f.size() == 0)
            return fail(error, QStringLiteral("文件是空的。"));
        const QByteArray head = f.peek(8);
        // The last four members start as no titles found, under the row limit, no characters and
        // no held rows.
        Collector c{out, maxRows, knownTitles, reading, false, false, 0, {}};
        // The file's first bytes choose the reader; the file name's extension is not looked at.
        if (head.startsWith("PK\x03\x04")) {
            if (f.size() > kFileBytes)
                return fail(error,
                            QStringLiteral("工作簿有 %1 MB，超过 %2 MB，请分成几个文件导入。")
                                .arg(megabytes(f.size()), megabytes(kFileBytes)));
            // The file is closed here because libzip opens it again by its path.
            f.close();
            readXlsx(path, c, reading);
        } else if (head.startsWith("\xD0\xCF\x11\xE0")) {
            return fail(error, QStringLiteral("这是旧的 Excel 97-2003 格式（.xls），请在 Excel "
                                              "中另存为 .xlsx 或 .csv 再导入。"));
        } else {
            // A CSV is read whole into memory, so it is held to kPartBytes.
            if (f.size() > kPartBytes)
                return fail(error, QStringLiteral("文件有 %1 MB，超过 %2 MB，请分成几个文件导入。")
                                       .arg(megabytes(f.size()), megabytes(kPartBytes)));
            if (readCsv(f.readAll(), c, reading))
                c.settle();
        }
        // A stop takes precedence over the row limit, and either one clears the partial table.
        if (reading.stopped()) {
            out->clear();
            return fail(error, reading.error);
        }
        if (c.tooMany) {
            out->clear();
            return fail(error, QStringLiteral("文件超过 %1 行，请分成几个文件导入。").arg(maxRows));
        }
        // No headers means the file held no row that was not blank.
        if (out->headers.isEmpty())
            return fail(error, QStringLiteral("文件里没有内容。"));
        return true;
    } catch (const std::bad_alloc&) {
        out->clear();
        return fail(error, QStringLiteral("文件太大，内存不够，没有读入。"));
    }
}

} // namespace freight
