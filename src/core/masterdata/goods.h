#pragma once

#include "core/auth/session.h"
#include <QString>
#include <QStringList>
#include <QVariant>

namespace freight {

class Database;

// The goods catalogue (Good_info): the checks and statements behind its window.
namespace goods {

// A goods item as typed; numbers are kept as the texts the user typed.
struct Item {
    qint64 id = 0;
    QString name, ggxh, unit, price, volume, weight, storday, type, scs;
};

enum class Field { None, Name, Unit, Type, Weight, Price, Volume, Storday };

struct Check {
    Field field = Field::None;
    QString message;
    bool ok() const { return field == Field::None; }
};

// The four checks of 保存, in order: a name, a unit, a type that is not one blank, a weight.
Check checkItem(const Item& item);
// What else must hold for the row to be stored: every number typed is a number. The field
// of the first that is not, or None.
Field unreadableNumber(const Item& item);

// The proposed number of a new item: the largest stored number plus one (1 for none).
qint64 nextId(Database& db);

// Stores the item with its pinyin code taken from the name; an empty volume is stored as 0.
// Stores a new item under the next free number, which item.id then holds.
bool insertItem(Database& db, const Session& session, Item& item, QString* error = nullptr);
bool updateItem(Database& db, const Session& session, const Item& item, QString* error = nullptr);
bool deleteItem(Database& db, const Session& session, qint64 id, QString* error = nullptr);

// The entries the unit, type and producer boxes offer, trimmed, each once.
QStringList units(Database& db);
QStringList types(Database& db);
QStringList producers(Database& db);

} // namespace goods
} // namespace freight
