#pragma once

class QDateTime;
class QDateTimeEdit;

namespace freight {

// A date field takes a date typed over it, as a clerk types "2025-03-07": a click into the
// field selects the part under the pointer, and with the whole text selected the first digit
// starts at the year, so that each part typed replaces the one shown and moves on to the
// next (the toolkit's field would take the digits into the shown text and refuse them).
void takeTypedDates(QDateTimeEdit* edit);

// The date and time the field shows; invalid when it shows none: emptied, left unfinished, or
// blank (a field that may be blank shows its minimum as blank). The field's own dateTime() keeps
// the last date it showed instead.
QDateTime typedDateTime(const QDateTimeEdit* edit);

} // namespace freight
