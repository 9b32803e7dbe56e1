/*
 * Runs the intro's timing. The constructor sets up two animations from 0 to 1 that feed fade and
 * progress, and a single-shot timer that calls goNext. start() launches all three, stop() halts
 * them for good, and showMoment() stops them and computes both values for a given moment from the
 * same curves. The static helpers turn elapsed time into progress and progress into a whole
 * percentage and its text.
 */
#include "intro_screen.h"

#include <QPointF>
#include <cmath>

namespace lykoro {

namespace {
// One cubic segment from (0,0) to (1,1) with the two given control points.
QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve IntroController::easeOut()
{
    return cubicBezier(0, 0, 0.58, 1);
}

QEasingCurve IntroController::easeInOut()
{
    return cubicBezier(0.42, 0, 0.58, 1);
}

qreal IntroController::progressAt(int elapsedMs)
{
    // Elapsed time is clamped to 0..4000 ms: 6000 ms gives t = 1 and progress 1. At 2000 ms, t =
    // 0.5, which this symmetric curve maps to 0.5.
    const qreal t = std::clamp(qreal(elapsedMs) / introMs, qreal(0), qreal(1));
    return easeInOut().valueForProgress(t);
}

// For example, 0.125 gives 12.5, which rounds to 13; fractions below 0 or above 1 give 0 or 100.
int IntroController::percentOf(qreal fraction)
{
    // std::lround rounds halves away from zero.
    return int(std::lround(std::clamp(fraction, qreal(0), qreal(1)) * 100));
}

QString IntroController::loadingTextFor(qreal fraction)
{
    return QStringLiteral("Laddar lykoro · %1%").arg(percentOf(fraction));
}

IntroController::IntroController(QObject *parent)
    : QObject(parent)
{
    m_fadeAnimation.setStartValue(0.0);
    m_fadeAnimation.setEndValue(1.0);
    m_fadeAnimation.setDuration(fadeMs);
    m_fadeAnimation.setEasingCurve(easeOut());
    connect(&m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toReal();
        Q_EMIT fadeChanged();
    });

    m_progressAnimation.setStartValue(0.0);
    m_progressAnimation.setEndValue(1.0);
    m_progressAnimation.setDuration(introMs);
    m_progressAnimation.setEasingCurve(easeInOut());
    connect(
        &m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toReal();
            Q_EMIT progressChanged();
        });

    m_timer.setSingleShot(true);
    m_timer.setInterval(introMs);
    // running has just turned false, so the signal is sent here. goNext then finds the timer
    // inactive and does not send it again.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Q_EMIT runningChanged();
        goNext();
    });
}

void IntroController::start()
{
    // A stopped intro cannot start again, and a started one is not restarted.
    if (m_started || m_stopped)
        return;
    m_started = true;
    m_fadeAnimation.start();
    m_progressAnimation.start();
    m_timer.start();
    Q_EMIT runningChanged();
}

void IntroController::goNext()
{
    // Stopping blocks the hand-over, and m_handedOver keeps handOver to a single emission.
    if (m_stopped || m_handedOver)
        return;
    m_handedOver = true;
    const bool wasRunning = m_timer.isActive();
    m_timer.stop();
    if (wasRunning)
        Q_EMIT runningChanged();
    Q_EMIT handedOverChanged();
    Q_EMIT handOver();
}

void IntroController::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // runningChanged is sent only if the timer was active, so stopping before start or after the
    // hand-over stays quiet.
    const bool wasRunning = m_timer.isActive();
    m_timer.stop();
    m_fadeAnimation.stop();
    m_progressAnimation.stop();
    if (wasRunning)
        Q_EMIT runningChanged();
}

void IntroController::showMoment(int elapsedMs)
{
    stop();
    // The fade uses its own 900 ms: 450 ms gives t = 0.5 on the ease-out curve, and anything past
    // 900 ms gives 1.
    m_fade = easeOut().valueForProgress(std::clamp(qreal(elapsedMs) / fadeMs, qreal(0), qreal(1)));
    m_progress = progressAt(elapsedMs);
    Q_EMIT fadeChanged();
    Q_EMIT progressChanged();
}

} // namespace lykoro
