#pragma once

#include <QString>
#include <optional>

namespace freight {

class Database;
class Transaction;

// Saves that are safe to retry. A draft gets a key of its own when it starts (and a new one
// after each save); its save writes the key with the document in the same unit of work. When
// the connection is lost while the commit was on its way, nobody knows whether it went in:
// the program connects again and looks the key up, so that the document is shown as saved,
// or the draft is kept for another 确定, and nothing is ever written twice.
namespace draftSaves {

// What the user is told while the outcome is looked up.
inline const QString kChecking =
    QStringLiteral("与数据库的连接中断，无法确认是否已保存，正在核对…");

// What a document's window says after its save stored it as `saved`: that it was found stored
// after the connection dropped (and not stored twice), or the number it got when another clerk
// took the one shown at 增加 (`shown`, 0 for an edit); empty when there is nothing to say.
QString savedNotice(bool landedAfterLoss, qint64 shown, qint64 saved);

// A new key for a draft.
QString newKey();

// Inside the save's unit of work: this draft's save of the record (on a server; the embedded
// file answers every commit in the same process, so nothing is written there).
bool record(Database& db, const QString& key, const QString& table, qint64 recordKey,
            QString* error);

// Whether a draft's save went in: the record's key, or none.
std::optional<qint64> find(Database& db, const QString& key, QString* error = nullptr);

enum class Outcome {
    Committed, // the unit committed
    Landed,    // the commit's answer was lost, and the save was found stored
    NotSaved,  // it failed, and nothing of it is stored (the draft stays as it was)
    Unknown,   // the answer was lost and the program could not ask again: the draft's next
               // save asks first
};

// Commits a save's unit of work. When the connection was lost on the way, connects again
// and looks the key up: Landed when the save is stored after all, NotSaved when it is not,
// Unknown when it could not be asked (the draft keeps its key, and its next save looks
// first); the reason in *error.
Outcome commit(Database& db, Transaction& unit, const QString& key, QString* error);

// A draft's save committed: true when it is stored (*landed says whether its answer was lost
// and it was found by its key); false when not, with *unsure set to the state it would leave
// when nobody could tell.
template <typename State>
bool commitDraft(Database& db, Transaction& unit, const QString& key, const State& done,
                 std::optional<State>* unsure, bool* landed, QString* error) {
    switch (commit(db, unit, key, error)) {
    case Outcome::NotSaved:
        return false;
    case Outcome::Unknown:
        *unsure = done;
        return false;
    case Outcome::Landed:
        *landed = true;
        return true;
    case Outcome::Committed:
        return true;
    }
    return false;
}

// Before a save of a draft whose last save nobody could tell about: the state that save left,
// when it is found stored (the draft takes it, and what follows saves as an edit of it); none
// when it is not. False with the reason in *error when it cannot be asked now either.
template <typename State>
bool settle(Database& db, const QString& key, std::optional<State>* unsure,
            std::optional<State>* found, QString* error) {
    found->reset();
    if (!*unsure)
        return true;
    QString why;
    const std::optional<qint64> stored = draftSaves::find(db, key, &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    if (stored)
        *found = **unsure;
    unsure->reset();
    return true;
}

} // namespace draftSaves
} // namespace freight
