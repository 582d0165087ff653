#pragma once

#include <QIcon>

namespace freight {

// The pictures of the toolbar buttons, drawn by the program itself.
enum class ToolIcon { New, Edit, Save, Cancel, Delete, Find, Print, Close };
QIcon toolIcon(ToolIcon kind);

// A style sheet for a toolbar: the button with the keyboard focus is framed, so a key that
// moves the focus (Tab, or an Alt+letter two buttons share) shows where it went.
QString focusedToolButtonStyle();

} // namespace freight
