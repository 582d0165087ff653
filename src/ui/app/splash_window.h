#pragma once

#include <QWidget>

namespace freight {

// The splash: a borderless picture in the middle of the screen that closes itself after three
// seconds.
class Tfrm_logo : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_logo(const QString& programDir, QWidget* parent = nullptr);
    void start(int milliseconds = 3000);
};

} // namespace freight
