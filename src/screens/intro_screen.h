#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QTimer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// The intro's clockwork: the picture's fade-in (900 ms, ease-out), the loading progress (0 to 1
// over 4 s, ease-in-out) with its text, and the 4-second timer that hands over to the gate.
// handOver() is emitted at most once, by the timer or by goNext().
class IntroController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal fade READ fade NOTIFY fadeChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int percent READ percent NOTIFY progressChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool handedOver READ handedOver NOTIFY handedOverChanged)

public:
    static constexpr int fadeMs = 900;
    static constexpr int introMs = 4000;

    explicit IntroController(QObject *parent = nullptr);

    qreal fade() const { return m_fade; }
    qreal progress() const { return m_progress; }
    int percent() const { return percentOf(m_progress); }
    QString loadingText() const { return loadingTextFor(m_progress); }
    bool running() const { return m_timer.isActive(); }
    bool handedOver() const { return m_handedOver; }

    // Starts the fade, the progress and the timer (once).
    Q_INVOKABLE void start();
    // Hands over to the gate unless that has happened already or the screen is no longer shown.
    Q_INVOKABLE void goNext();
    // The screen stops being shown: nothing hands over any more and the clocks stop.
    Q_INVOKABLE void stop();
    // Stops the clocks and shows the moment `elapsedMs` after the start, for still pictures of
    // the screen. Nothing hands over afterwards.
    Q_INVOKABLE void showMoment(int elapsedMs);

    // The curves: CSS ease-out (0,0)-(0.58,1) and ease-in-out (0.42,0)-(0.58,1).
    static QEasingCurve easeOut();
    static QEasingCurve easeInOut();
    // Progress after elapsedMs of the 4 seconds.
    static qreal progressAt(int elapsedMs);
    // The fraction as a whole percentage, halves away from zero.
    static int percentOf(qreal fraction);
    static QString loadingTextFor(qreal fraction);

Q_SIGNALS:
    void fadeChanged();
    void progressChanged();
    void runningChanged();
    void handedOverChanged();
    void handOver();

private:
    QVariantAnimation m_fadeAnimation;
    QVariantAnimation m_progressAnimation;
    QTimer m_timer;
    qreal m_fade = 0;
    qreal m_progress = 0;
    bool m_started = false;
    bool m_stopped = false;
    bool m_handedOver = false;
};

} // namespace lykoro
