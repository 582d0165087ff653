#pragma once

#include "core/auth/session.h"
#include <QString>
#include <optional>

namespace freight {

class Database;

// Vehicles (truck_info) and their drivers (Driv_infor): the checks and statements behind
// the vehicle and driver windows. Drivers belong to a vehicle by its id, transport bills
// by its number.
namespace fleet {

// A vehicle as typed; numbers are kept as the texts the user typed.
struct Truck {
    qint64 id = 0;
    QString no, form, length, width, weight, fbzk, xingshi;
};

struct Driver {
    qint64 id = 0;
    qint64 truckId = 0;
    QString name, sex, sfz, jsz, phone, addr, pcstcode;
};

// The field a failed check refers to, for the window to focus.
enum class Field {
    None,
    TruckNo,
    Form,
    Length,
    Width,
    Weight,
    Xingshi,
    Fbzk,
    Name,
    Sfz,
    Jsz,
    Phone
};

struct Check {
    Field field = Field::None;
    QString message;
    bool numberCheck = false; // the message is the number check's own
    bool ok() const { return field == Field::None; }
};

// The checks of 确定 in order. A new vehicle must not repeat a stored number and its
// licence number is all digits; an edited one only takes telephone characters there.
Check checkTruck(Database& db, const Truck& t, bool adding);
Check checkDriver(const Driver& d);

// The proposed id of a new vehicle or driver: the largest stored id plus one (1 for none).
qint64 nextTruckId(Database& db);
qint64 nextDriverId(Database& db);

// Stores a new vehicle / driver under the next free number, which t.id / d.id then holds.
bool insertTruck(Database& db, const Session& session, Truck& t, QString* error = nullptr);
bool updateTruck(Database& db, const Session& session, const Truck& t, QString* error = nullptr);
// The vehicle's drivers go with it, in one unit; its transport bills stay.
bool deleteTruck(Database& db, const Session& session, qint64 id, QString* error = nullptr);

bool insertDriver(Database& db, const Session& session, Driver& d, QString* error = nullptr);
// Writes the driver's own fields; the id and the vehicle stay.
bool updateDriver(Database& db, const Session& session, const Driver& d, QString* error = nullptr);
bool deleteDriver(Database& db, const Session& session, qint64 id, QString* error = nullptr);

} // namespace fleet
} // namespace freight
