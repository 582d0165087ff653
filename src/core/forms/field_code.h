#pragma once

#include <QString>

namespace freight {

// The field code in a bound edit's Tag: whether the field may be empty, which keys it
// accepts and whether it is the record's key. Read as the decimal text of the number.
struct FieldCode {
    enum class Filter { None, Number, YesNo, RON };

    int code = 0;
    bool required = false; // first character other than "0" and "2"
    Filter filter = Filter::None;
    int decimals = 0;       // characters 5 and 6, for the number filter
    bool isKey = false;     // 10008888: numbered on add, unique among the rows
    bool keepsText = false; // -1: keeps its text when a record is added

    static FieldCode parse(int code);
    // The total digits the number filter works with (characters 3 and 4: always 90).
    int numberTotal() const { return 90; }
};

// Checks of the client window: a post code of exactly six characters, and an e-mail whose
// first "@" has text on both sides (an empty e-mail passes).
bool postCodeValid(const QString& text);
// What is wrong with a post code, said with its caption: an empty one is required, any other
// length is wrong; empty when it passes.
QString postCodeProblem(const QString& caption, const QString& text);
bool emailValid(const QString& text);

} // namespace freight
