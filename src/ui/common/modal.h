#pragma once

#include <functional>

class QWidget;

namespace freight {

// Shows a window modally over the application and returns when it has closed. A test
// installs a driver that plays the user's part on the shown window instead; the window
// is closed after the driver returns, if the driver left it open.
void runModal(QWidget* window);

using ModalDriver = std::function<void(QWidget&)>;
void setModalDriver(ModalDriver driver);

} // namespace freight
