#include "core/db/paged_list.h"

#include <QDateTime>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

#include "core/db/database.h"

namespace freight {

namespace {

// A key as one reading direction meets it: reading backwards turns every key round, and
// the empty values, last when reading forwards, come first.
struct Key {
    QString column;
    bool descending;
    bool nullable;
    bool nullsFirst;
};

QList<Key> keysFor(const QList<OrderKey>& order, bool backward) {
    QList<Key> keys;
    for (int i = 0; i < order.size(); ++i) {
        const OrderKey& k = order[i];
        // the last key tells the rows apart: it has a value in every row
        const bool nullable = k.nullable && i + 1 < order.size();
        keys << Key{k.column, k.descending != backward, nullable, backward && nullable};
    }
    return keys;
}

// One statement's share of a page: conditions and order over the listed rows.
struct Part {
    QStringList where;
    QVariantList binds;
    QStringList orderBy;
};

// The order of the keys. Those before `plain` hold one value, or none, in this part (or only
// values): each is named as it is, so that an index on the keys gives the whole order on
// both engines (an empty value is no constant to PostgreSQL). A later key with empty
// values sorts them by a flag first.
QStringList orderTerms(const QList<Key>& keys, int plain) {
    QStringList terms;
    for (int i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        if (k.nullable && i >= plain)
            terms << QStringLiteral("CASE WHEN %1 IS NULL THEN %2 ELSE %3 END")
                         .arg(k.column, k.nullsFirst ? QStringLiteral("0") : QStringLiteral("1"),
                              k.nullsFirst ? QStringLiteral("1") : QStringLiteral("0"));
        terms << (k.descending ? k.column + QStringLiteral(" DESC") : k.column);
    }
    return terms;
}

bool emptyAt(const QList<Key>& keys, const QSqlRecord& row, int i) {
    return keys[i].nullable && row.value(keys[i].column).isNull();
}

// The keys before `upTo` equal to the row's.
void sameAs(Part& p, const QList<Key>& keys, int upTo, const QSqlRecord& row) {
    for (int i = 0; i < upTo; ++i) {
        if (emptyAt(keys, row, i)) {
            p.where << QStringLiteral("%1 IS NULL").arg(keys[i].column);
        } else {
            p.where << QStringLiteral("%1 = ?").arg(keys[i].column);
            p.binds << row.value(keys[i].column);
        }
    }
}

// The keys from..to-1 (one way, with values) after the row's, as one row value.
void after(Part& p, const QList<Key>& keys, int from, int to, const QSqlRecord& row) {
    const QString op = keys[from].descending ? QStringLiteral("<") : QStringLiteral(">");
    QStringList columns, marks;
    for (int i = from; i < to; ++i) {
        columns << keys[i].column;
        marks << QStringLiteral("?");
        p.binds << row.value(keys[i].column);
    }
    if (columns.size() == 1)
        p.where << QStringLiteral("%1 %2 ?").arg(columns.first(), op);
    else
        p.where << QStringLiteral("(%1) %2 (%3)")
                       .arg(columns.join(QStringLiteral(", ")), op,
                            marks.join(QStringLiteral(", ")));
}

// The whole list in order: one part, or for a first key with empty values its values and
// its empty rows, each in the order of the keys after it.
QList<Part> wholeList(const QList<Key>& keys) {
    if (keys.isEmpty())
        return {Part{}};
    const Key& k = keys.first();
    if (!k.nullable)
        return {Part{{}, {}, orderTerms(keys, 0)}};
    const Part values{{QStringLiteral("%1 IS NOT NULL").arg(k.column)}, {}, orderTerms(keys, 1)};
    const Part empty{{QStringLiteral("%1 IS NULL").arg(k.column)}, {}, orderTerms(keys, 1)};
    return k.nullsFirst ? QList<Part>{empty, values} : QList<Part>{values, empty};
}

// The rows after a row, in order, as parts each answered by walking an index: the rows
// sharing the row's first keys and coming after it in the others, then those after it in
// fewer keys. On PostgreSQL the longest run of last keys that go one way and have values is
// compared as one row value, (a, b) > (?, ?), one statement a page; a key that turns, or
// that has empty values, starts a part of its own.
QList<Part> rowsAfter(const QList<Key>& keys, const QSqlRecord& row, bool split) {
    if (qEnvironmentVariableIsSet("OLDFORM")) {
        Part p;
        QStringList alternatives, same;
        QVariantList sameBinds;
        for (const Key& k : keys) {
            const QVariant v = row.value(k.column);
            QString a = QStringLiteral("%1 %2 ?").arg(k.column, k.descending ? "<" : ">");
            alternatives << "(" + QStringList(same + QStringList{a}).join(" AND ") + ")";
            p.binds += sameBinds;
            p.binds << v;
            same << k.column + " = ?";
            sameBinds << v;
        }
        p.where << "(" + alternatives.join(" OR ") + ")";
        p.orderBy = orderTerms(keys, 0);
        return {p};
    }
    QList<Part> parts;
    const int m = int(keys.size());
    if (m == 0)
        return parts;
    // (SQLite seeks by a row value only as far as its first column when a later one is the
    // table's row number, as the keys of our lists are, and would walk every row sharing the
    // first: there each key is a part of its own, "a = ? AND id > ?" then "a > ?", each a
    // seek. Where the list's own conditions bound the first key on the same side, "from this
    // day on", SQLite seeks by theirs, whichever is nearer, and walks from there: reading a
    // list that runs from old to new towards its newest costs as many rows as lie before.)
    int run = m - 1;
    while (!split && run > 0 && keys[run - 1].descending == keys[m - 1].descending &&
           !keys[run].nullable && !emptyAt(keys, row, run - 1))
        --run;
    for (int i = run; i >= 0; --i) {
        const Key& k = keys[i];
        if (!emptyAt(keys, row, i)) {
            Part p;
            sameAs(p, keys, i, row);
            after(p, keys, i, i == run ? m : i + 1, row);
            p.orderBy = orderTerms(keys, i + 1);
            parts << p;
            if (k.nullable && !k.nullsFirst) { // then the empty ones, which come after every value
                Part e;
                sameAs(e, keys, i, row);
                e.where << QStringLiteral("%1 IS NULL").arg(k.column);
                e.orderBy = orderTerms(keys, i + 1);
                parts << e;
            }
        } else if (k.nullsFirst) { // an empty value: every value comes after it
            Part p;
            sameAs(p, keys, i, row);
            p.where << QStringLiteral("%1 IS NOT NULL").arg(k.column);
            p.orderBy = orderTerms(keys, i + 1);
            parts << p;
        }
    }
    return parts;
}

PageStatement statementOf(const QString& rows, const QVariantList& binds, const Part& p, int limit,
                          qint64 offset = 0) {
    PageStatement s{QStringLiteral("SELECT * FROM (%1) listed").arg(rows), binds};
    if (!p.where.isEmpty())
        s.sql += QStringLiteral(" WHERE ") + p.where.join(QStringLiteral(" AND "));
    s.binds += p.binds;
    if (!p.orderBy.isEmpty())
        s.sql += QStringLiteral(" ORDER BY ") + p.orderBy.join(QStringLiteral(", "));
    if (limit >= 0)
        s.sql += QStringLiteral(" LIMIT %1").arg(limit);
    if (offset > 0)
        s.sql += QStringLiteral(" OFFSET %1").arg(offset);
    return s;
}

} // namespace

QStringList queryPlan(Database& db, const PageStatement& statement, QString* error) {
    QStringList plan;
    const bool embedded = db.settings().isEmbedded();
    QSqlQuery q =
        db.select((embedded ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) +
                      statement.sql,
                  statement.binds, error);
    const int detail = embedded ? q.record().indexOf(QStringLiteral("detail")) : 0;
    while (q.isActive() && q.next())
        plan << q.value(detail < 0 ? 3 : detail).toString();
    return plan;
}

bool planSorts(const QStringList& plan) {
    static const QRegularExpression pgSort(QStringLiteral("^\\s*(->\\s*)?(Incremental )?Sort\\b"));
    for (const QString& step : plan)
        if (step.contains(QLatin1String("USE TEMP B-TREE FOR")) || pgSort.match(step).hasMatch())
            return true;
    return false;
}

OrderCheck checkOrder(Database& db, const QString& sql, const QVariantList& binds,
                      const QList<OrderKey>& order, int most) {
    OrderCheck c;
    // the first page's statements, as the list would run them
    bool sorts = false;
    for (const Part& p : wholeList(keysFor(order, false))) {
        // a plan that cannot be had counts as a sort: the rows are counted instead
        const QStringList plan = queryPlan(db, statementOf(sql, binds, p, 256));
        sorts = sorts || plan.isEmpty() || planSorts(plan);
    }
    if (!sorts)
        return c;
    // no further than one row past what may be sorted
    QSqlQuery q = db.select(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 AS one FROM (%1) listed LIMIT %2) counted")
            .arg(sql)
            .arg(most + 1),
        binds, &c.error);
    if (!q.isActive() || !q.next()) {
        c.allowed = false;
        return c;
    }
    c.rows = q.value(0).toLongLong();
    q.finish();
    c.allowed = c.rows <= most;
    return c;
}

PagedListModel::PagedListModel(QObject* parent) : QAbstractTableModel(parent) {}

PagedListModel::Segment& PagedListModel::head() const {
    return m_segments[0];
}

bool PagedListModel::keyByKey() const {
    return m_db && m_db->settings().isEmbedded();
}

bool PagedListModel::open(Database& db, const QString& sql, const QVariantList& binds,
                          const QList<OrderKey>& order, QString* error) {
    beginResetModel();
    m_db = &db;
    m_sql = sql;
    m_binds = binds;
    m_order = order;
    m_segments.clear();
    m_total = -1;
    m_parts.clear();
    m_fillFailed = false;
    m_pages = 0;
    m_atEnd = false;
    m_columns = QSqlRecord(); // known again from the first page's statement
    // the keys go into the statement as names: they must be plain column names
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const OrderKey& k : order)
        if (!plainName.match(k.column).hasMatch()) {
            if (error)
                *error = QStringLiteral("列表的排序列名无效: %1").arg(k.column);
            m_columns = QSqlRecord();
            m_atEnd = true;
            endResetModel();
            return false;
        }
    QList<QSqlRecord> first;
    const bool ok = readPage(&first, error);
    head() = first;
    m_atEnd = m_atEnd || !ok || first.size() < m_pageSize;
    endResetModel();
    return ok;
}

bool PagedListModel::reload(QString* error) {
    if (!m_db)
        return false;
    const bool wasAtEnd = m_total >= 0;
    const int had = int(head().size());
    if (!open(*m_db, m_sql, m_binds, m_order, error))
        return false;
    if (wasAtEnd)
        return readEnd(error);
    while (rowCount() < had && canFetchMore())
        fetchMore();
    return true;
}

void PagedListModel::clear() {
    beginResetModel();
    m_db = nullptr;
    m_segments.clear();
    m_total = -1;
    m_parts.clear();
    m_columns = QSqlRecord();
    m_atEnd = true;
    endResetModel();
}

bool PagedListModel::run(const PageStatement& s, QList<QSqlRecord>* rows, QString* error) const {
    QSqlQuery q = m_db->select(s.sql, s.binds, error);
    if (!q.isActive())
        return false;
    if (m_columns.isEmpty()) {
        auto* self = const_cast<PagedListModel*>(this);
        self->m_columns = q.record();
        for (int i = 0; i < m_columns.count(); ++i)
            self->m_columns.setValue(i, QVariant());
    }
    while (q.next())
        rows->append(q.record());
    q.finish(); // the statement lets go now: nothing stays open between pages
    return true;
}

bool PagedListModel::readFrom(const QSqlRecord* last, bool backward, int limit,
                              QList<QSqlRecord>* rows, QString* error) const {
    const QList<Key> keys = keysFor(m_order, backward);
    const QList<Part> parts = last ? rowsAfter(keys, *last, keyByKey()) : wholeList(keys);
    const qsizetype before = rows->size();
    for (const Part& p : parts) {
        const int wanted = limit - int(rows->size() - before);
        if (wanted <= 0)
            break;
        if (!run(statementOf(m_sql, m_binds, p, wanted), rows, error))
            return false;
    }
    ++m_pages;
    return true;
}

bool PagedListModel::readAt(qint64 offset, bool backward, int limit, QList<QSqlRecord>* rows,
                            QString* error) const {
    const QList<Part> parts = wholeList(keysFor(m_order, backward));
    QList<qint64> sizes = m_parts;
    if (backward)
        std::reverse(sizes.begin(), sizes.end());
    const qsizetype before = rows->size();
    for (int i = 0; i < parts.size(); ++i) {
        const qint64 size = sizes.value(i, m_total);
        if (offset >= size) { // the place lies in a later part
            offset -= size;
            continue;
        }
        const int wanted = limit - int(rows->size() - before);
        if (wanted <= 0)
            break;
        if (!run(statementOf(m_sql, m_binds, parts[i], wanted, offset), rows, error))
            return false;
        offset = 0;
    }
    ++m_pages;
    return true;
}

bool PagedListModel::countRows(qint64* total, QList<qint64>* parts, QString* error) const {
    // a first key with empty values reads its values and its empty rows apart: both counted
    const bool split = !m_order.isEmpty() && keysFor(m_order, false).first().nullable;
    const QString sql = split ? QStringLiteral("SELECT COUNT(*), COUNT(%1) FROM (%2) listed")
                                    .arg(m_order.first().column, m_sql)
                              : QStringLiteral("SELECT COUNT(*) FROM (%1) listed").arg(m_sql);
    QSqlQuery q = m_db->select(sql, m_binds, error);
    if (!q.isActive() || !q.next())
        return false;
    *total = q.value(0).toLongLong();
    parts->clear();
    if (split)
        *parts << q.value(1).toLongLong() << *total - q.value(1).toLongLong();
    else
        *parts << *total;
    q.finish();
    return true;
}

bool PagedListModel::readPage(QList<QSqlRecord>* rows, QString* error) {
    if (m_order.isEmpty() || !m_paged) {
        // without keys there is no page to continue from: the list is read whole
        const QList<Part> whole{Part{{}, {}, orderTerms(keysFor(m_order, false), 0)}};
        m_atEnd = true;
        ++m_pages;
        return run(statementOf(m_sql, m_binds, whole.first(), -1), rows, error);
    }
    const Segment& h = head();
    return readFrom(h.isEmpty() ? nullptr : &h.constLast(), false, m_pageSize, rows, error);
}

QList<PageStatement> PagedListModel::nextPageStatements() const {
    QList<PageStatement> out;
    if (m_order.isEmpty() || !m_paged) {
        out << statementOf(m_sql, m_binds, Part{{}, {}, orderTerms(keysFor(m_order, false), 0)},
                           -1);
        return out;
    }
    const QList<Key> keys = keysFor(m_order, false);
    const auto it = m_segments.find(0);
    const bool any = it != m_segments.end() && !it->second.isEmpty();
    for (const Part& p :
         any ? rowsAfter(keys, it->second.constLast(), keyByKey()) : wholeList(keys))
        out << statementOf(m_sql, m_binds, p, m_pageSize);
    return out;
}

PageStatement PagedListModel::openingStatement(const QString& sql, const QVariantList& binds,
                                               const QList<OrderKey>& order) const {
    if (order.isEmpty() || !m_paged)
        return statementOf(sql, binds, Part{{}, {}, orderTerms(keysFor(order, false), 0)}, -1);
    const QList<Part> parts = wholeList(keysFor(order, false));
    return parts.isEmpty() ? PageStatement{} : statementOf(sql, binds, parts.first(), m_pageSize);
}

QList<PageStatement> PagedListModel::lastPageStatements() const {
    QList<PageStatement> out;
    for (const Part& p : wholeList(keysFor(m_order, true)))
        out << statementOf(m_sql, m_binds, p, m_pageSize);
    return out;
}

QList<PageStatement> PagedListModel::pageBeforeStatements(int row) const {
    QList<PageStatement> out;
    const QSqlRecord* r = held(row);
    if (!r)
        return out;
    for (const Part& p : rowsAfter(keysFor(m_order, true), *r, keyByKey()))
        out << statementOf(m_sql, m_binds, p, m_pageSize);
    return out;
}

bool PagedListModel::readEnd(QString* error) {
    if (!m_db || m_total >= 0 || !canFetchMore())
        return true;
    qint64 total = 0;
    QList<qint64> parts;
    QList<QSqlRecord> tail;
    if (!countRows(&total, &parts, error) || !readFrom(nullptr, true, m_pageSize, &tail, error))
        return false;
    std::reverse(tail.begin(), tail.end());
    const qint64 read = head().size();
    // little left, or a list shorter than its count said: the rest is read on from the start
    if (total - read <= 2 * qint64(m_pageSize) || tail.size() < m_pageSize) {
        while (canFetchMore())
            if (!appendPage(error))
                return false;
        return true;
    }
    beginInsertRows({}, int(read), int(total) - 1);
    m_total = total;
    m_parts = parts;
    m_segments[int(total - tail.size())] = tail;
    endInsertRows();
    return true;
}

const QSqlRecord* PagedListModel::held(int row) const {
    auto it = m_segments.upper_bound(row);
    if (it == m_segments.begin())
        return nullptr;
    --it;
    const int i = row - it->first;
    return i >= 0 && i < it->second.size() ? &it->second.at(i) : nullptr;
}

bool PagedListModel::sameRow(const QSqlRecord& a, const QSqlRecord& b) const {
    const QString key = m_order.constLast().column;
    return a.value(key) == b.value(key);
}

void PagedListModel::place(int at, const QList<QSqlRecord>& rows) const {
    if (rows.isEmpty())
        return;
    Segment& s = m_segments[at];
    s = rows;
    // runs that now touch are one: the rows at the seam were checked by their keys
    auto it = m_segments.find(at);
    if (it != m_segments.begin()) {
        auto before = std::prev(it);
        if (before->first + before->second.size() == at) {
            before->second += it->second;
            m_segments.erase(it);
            it = before;
        }
    }
    auto next = std::next(it);
    if (next != m_segments.end() && it->first + it->second.size() == next->first) {
        it->second += next->second;
        m_segments.erase(next);
    }
}

void PagedListModel::fillFailed(const QString& error) const {
    if (m_fillFailed)
        return;
    m_fillFailed = true;
    // said after the painting or reading that asked for the row, not from inside it
    auto* self = const_cast<PagedListModel*>(this);
    QMetaObject::invokeMethod(
        self, [self, error] { emit self->pageFailed(error); }, Qt::QueuedConnection);
}

void PagedListModel::resync() {
    m_resyncPending = false;
    if (!m_db || m_total < 0)
        return;
    qint64 total = 0;
    QList<qint64> parts;
    QString error;
    beginResetModel();
    m_segments.clear();
    if (countRows(&total, &parts, &error)) {
        m_total = total;
        m_parts = parts;
    } else {
        m_total = 0;
        fillFailed(error);
    }
    endResetModel();
}

bool PagedListModel::fill(int row) const {
    if (m_fillFailed || m_resyncPending || m_total < 0 || row < 0 || row >= m_total)
        return false;
    // the runs read before and after the row, and the rows between them
    auto next = m_segments.upper_bound(row);
    const Segment* before = nullptr;
    int gapStart = 0;
    if (next != m_segments.begin()) {
        auto b = std::prev(next);
        before = &b->second;
        gapStart = b->first + int(b->second.size());
    }
    const Segment* afterSeg = next != m_segments.end() ? &next->second : nullptr;
    const int gapEnd = afterSeg ? next->first : int(m_total);
    const int gap = gapEnd - gapStart;
    // the list changed since it was counted: counted and placed again, after this paint
    auto changed = [this] {
        if (!m_resyncPending) {
            m_resyncPending = true;
            auto* self = const_cast<PagedListModel*>(this);
            QMetaObject::invokeMethod(
                self, [self] { self->resync(); }, Qt::QueuedConnection);
        }
        return false;
    };
    QString error;
    QList<QSqlRecord> rows;
    if (row - gapStart < m_pageSize || gapEnd - 1 - row < m_pageSize) {
        // next to a run read (or to either end): on by key from it, one row further when
        // that reaches the run on the other side, to check the seam
        const bool forward = row - gapStart < m_pageSize;
        const QSqlRecord* from =
            forward ? (before && !before->isEmpty() ? &before->constLast() : nullptr)
                    : (afterSeg && !afterSeg->isEmpty() ? &afterSeg->constFirst() : nullptr);
        const Segment* other = forward ? afterSeg : before;
        const bool reaches = gap <= m_pageSize;
        const int limit = reaches ? gap + 1 : m_pageSize;
        if (!readFrom(from, !forward, limit, &rows, &error)) {
            fillFailed(error);
            return false;
        }
        if (reaches) {
            // exactly the rows between, then the first of the other run (or the end)
            if (other && !other->isEmpty()) {
                const QSqlRecord& seam = forward ? other->constFirst() : other->constLast();
                if (rows.size() != gap + 1 || !sameRow(rows.constLast(), seam))
                    return changed();
            } else if (rows.size() != gap) {
                return changed();
            }
            if (rows.size() > gap)
                rows.removeLast();
        } else {
            if (rows.size() < m_pageSize)
                return changed();
            if (other && !other->isEmpty()) {
                const QSqlRecord& seam = forward ? other->constFirst() : other->constLast();
                for (const QSqlRecord& r : std::as_const(rows))
                    if (sameRow(r, seam))
                        return changed();
            }
        }
        if (!forward)
            std::reverse(rows.begin(), rows.end());
        place(forward ? gapStart : gapEnd - int(rows.size()), rows);
        return true;
    }
    // far from any row read: the page around the row, at its place counted from the nearer
    // end, clear of the runs on either side (their seams are checked when read up to)
    int at = qBound(gapStart + 1, row - m_pageSize / 2, gapEnd - 1 - m_pageSize);
    const qint64 fromStart = at, fromEnd = m_total - (at + m_pageSize);
    const bool backward = fromEnd < fromStart;
    if (!readAt(backward ? fromEnd : fromStart, backward, m_pageSize, &rows, &error)) {
        fillFailed(error);
        return false;
    }
    if (rows.size() != m_pageSize)
        return changed();
    if (backward)
        std::reverse(rows.begin(), rows.end());
    for (const Segment* s : {before, afterSeg})
        if (s)
            for (const QSqlRecord& r : std::as_const(rows))
                if ((!s->isEmpty() && sameRow(r, s->constFirst())) ||
                    (!s->isEmpty() && sameRow(r, s->constLast())))
                    return changed();
    place(at, rows);
    return true;
}

QSqlRecord PagedListModel::record(int row) const {
    if (row < 0 || row >= rowCount())
        return m_columns;
    if (const QSqlRecord* r = held(row))
        return *r;
    if (fill(row))
        if (const QSqlRecord* r = held(row))
            return *r;
    return m_columns;
}

int PagedListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    if (m_total >= 0)
        return int(m_total);
    const auto it = m_segments.find(0);
    return it == m_segments.end() ? 0 : int(it->second.size());
}

int PagedListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns.count();
}

QVariant PagedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QSqlRecord* r = held(index.row());
    if (!r && fill(index.row()))
        r = held(index.row());
    return r ? r->value(index.column()) : QVariant();
}

QVariant PagedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // the field under a column, for those that read a column by its field (numbers, sums)
    if (orientation == Qt::Horizontal && role == Qt::UserRole)
        return section >= 0 && section < m_columns.count() ? m_columns.fieldName(section)
                                                           : QVariant();
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        if (m_titles.contains(section))
            return m_titles.value(section);
        if (section >= 0 && section < m_columns.count())
            return m_columns.fieldName(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_titles.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

int PagedListModel::rowOf(const QString& column, const QVariant& value, int limit) {
    const int c = m_columns.indexOf(column);
    if (c < 0)
        return -1;
    const QString wanted = value.toString();
    for (int r = 0; r < limit; ++r) {
        if (r >= rowCount() && canFetchMore())
            fetchMore();
        if (r >= rowCount())
            return -1;
        if (record(r).value(c).toString() == wanted)
            return r;
    }
    return -1;
}

bool PagedListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd && m_total < 0 && m_db;
}

bool PagedListModel::appendPage(QString* error) {
    QList<QSqlRecord> more;
    if (!readPage(&more, error)) {
        m_atEnd = true; // no retry on every scroll: once said, the list stays as read
        return false;
    }
    if (more.size() < m_pageSize)
        m_atEnd = true;
    if (more.isEmpty())
        return true;
    Segment& h = head();
    beginInsertRows({}, int(h.size()), int(h.size() + more.size()) - 1);
    h += more;
    endInsertRows();
    return true;
}

void PagedListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    QString error;
    if (!appendPage(&error))
        emit pageFailed(error);
}

} // namespace freight
