/*
 * Keeps the listener's lag behind live as a stored offset plus the length of any open pause, both
 * in caller-given milliseconds. pause opens that span, resume and jumps fold it back into the
 * offset, and time_shift_json turns the figures into the page's text.
 */
#include "player/time_shift_clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

void TimeShiftClock::live() {
    behind = 0;
    oldest = false;
    if (paused_at)
        paused_at.reset();
}

void TimeShiftClock::pause(qint64 now_ms) {
    // A repeated pause keeps the earlier start.
    if (!paused_at)
        paused_at = now_ms;
}

void TimeShiftClock::resume(qint64 now_ms, qint64 most_ms) {
    behind = behind_ms(now_ms, most_ms);
    paused_at.reset();
}

void TimeShiftClock::jumped(qint64 now_ms, qint64 behind_ms, bool to_oldest) {
    behind = std::max<qint64>(0, behind_ms);
    oldest = to_oldest;
    // A jump while paused: the pause goes on from the new point.
    if (paused_at)
        paused_at = now_ms;
}

qint64 TimeShiftClock::behind_ms(qint64 now_ms, qint64 most_ms) const {
    // Example: 5,000 behind, paused at 10,000, asked at 70,000 with a 30,000 buffer: 5,000 +
    // 60,000 is clamped to 30,000.
    const qint64 since_pause = paused_at ? std::max<qint64>(0, now_ms - *paused_at) : 0;
    return std::clamp<qint64>(behind + since_pause, 0, std::max<qint64>(0, most_ms));
}

QString time_shift_json(bool available, qint64 behind_s, qint64 back_s, bool oldest) {
    const QJsonObject view{{QStringLiteral("available"), available},
                           {QStringLiteral("behind"), available ? behind_s : 0},
                           {QStringLiteral("back"), available ? back_s : 0},
                           {QStringLiteral("oldest"), available && oldest}};
    return QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Compact));
}
