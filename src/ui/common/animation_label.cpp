/*
 * A label that loops through AVI frames decoded up front, showing one pixmap per timer tick.
 */
#include "ui/common/animation_label.h"

#include <QTimer>

#include "ui/common/avi_file.h"

namespace freight {

AnimationLabel::AnimationLabel(QWidget* parent) : QLabel(parent), m_timer(new QTimer(this)) {
    setAlignment(Qt::AlignCenter);
    connect(m_timer, &QTimer::timeout, this, &AnimationLabel::advance);
}

bool AnimationLabel::play(const QString& path, int lastFrame) {
    // Stopping and clearing first leaves the label empty and idle if this call fails.
    stop();
    m_frames.clear();
    clear();
    AviReader avi;
    if (!avi.open(path))
        return false;
    // With 30 frames in the file and lastFrame 9, n is 10; a lastFrame past the end plays the
    // whole file.
    const int n = qMin(avi.frameCount(), lastFrame + 1);
    for (int i = 0; i < n; ++i) {
        const QImage img = avi.frame(i);
        if (img.isNull())
            break; // an undecodable frame ends the loop there
        m_frames << QPixmap::fromImage(img);
    }
    if (m_frames.isEmpty())
        return false;
    m_current = -1;
    advance();
    // The interval never drops below 20 ms, whatever the file's header says.
    m_timer->start(qMax(20, avi.frameIntervalMs()));
    return true;
}

void AnimationLabel::stop() {
    m_timer->stop();
}

bool AnimationLabel::isPlaying() const {
    return m_timer->isActive();
}

void AnimationLabel::advance() {
    if (m_frames.isEmpty())
        return;
    m_current = (m_current + 1) % int(m_frames.size());
    setPixmap(m_frames.at(m_current));
}

} // namespace freight
