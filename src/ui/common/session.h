#pragma once

#include <QString>

#include "core/auth/session.h"
#include "core/db/result_query.h"

namespace freight {

// The one at work in this run of the program, as the windows share it. The main window keeps
// it (a login changes the person) and gives it to the windows it opens; a window hands
// at(its own name) to the core calls it makes, so that core checks the person's rights and
// the trail of changes names the person and the window. Beside the session it keeps what the
// lookups carry over from one to the next: their sort.
class UiSession : public Session {
public:
    using Session::Session;

    // The name documents print as their operator, and a new note or bill keeps as its maker:
    // the login as the person typed it at the login (empty before one).
    QString operatorName() const { return person().login; }

    // The sort of the lookup grids, carried over from one lookup to the next.
    GridSortPara& lookupSort() { return m_lookupSort; }

private:
    GridSortPara m_lookupSort;
};

} // namespace freight
