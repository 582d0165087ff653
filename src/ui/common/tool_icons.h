#pragma once

#include <QIcon>

namespace freight {

// The pictures of the toolbar buttons, drawn by the program itself.
enum class ToolIcon { New, Edit, Save, Cancel, Delete, Find, Print, Close };
QIcon toolIcon(ToolIcon kind);

} // namespace freight
