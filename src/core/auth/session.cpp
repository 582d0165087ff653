/*
 * Checks a session's rights through its person's role, and picks the station where the work is
 * done.
 */
#include "core/auth/session.h"

#include "core/db/app_settings.h"

namespace freight {

bool Session::allowed(Right right, QString* error) const {
    if (roleMay(m_person.role, right))
        return true;
    if (error)
        *error = QStringLiteral("用户 %1（%2）没有%3的权限。")
                     .arg(m_person.displayName.isEmpty() ? m_person.login : m_person.displayName,
                          roleName(m_person.role), rightName(right));
    return false;
}

QString Session::station(const DatabaseSettings& installation) const {
    return installation.station.isEmpty() ? m_person.station : installation.station;
}

} // namespace freight
