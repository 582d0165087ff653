#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>

class QTimer;

namespace freight {

// Plays the first frames of an AVI file in a loop. A missing or undecodable file leaves the
// area empty.
class AnimationLabel : public QLabel {
    Q_OBJECT
public:
    explicit AnimationLabel(QWidget* parent = nullptr);

    // Plays frames 0..lastFrame (inclusive) over and over. False when nothing can be shown.
    bool play(const QString& path, int lastFrame);
    void stop();
    bool isPlaying() const;
    int frameCount() const { return int(m_frames.size()); }
    int currentFrame() const { return m_current; }

private:
    void advance();

    QTimer* m_timer;
    QList<QPixmap> m_frames;
    int m_current = -1;
};

} // namespace freight
