#pragma once

#include <QString>

#include <optional>

// The title on the air as the page was last told it. Qt 6.4 stores a title that arrives while
// a stream plays but signals nothing, so the clock's tick looks at it; the page hears of it
// only when it changed.
class NowPlaying {
public:
    // The title to tell the page, when `title` differs from the one it was last told.
    [[nodiscard]] std::optional<QString> update(const QString& title);
    // The empty title, once, when the page was told one: another station, a pause or a stop.
    [[nodiscard]] std::optional<QString> clear() {
        awaiting_title = false;
        return update({});
    }
    // The stream was opened anew (a reconnect): its metadata is empty until it names a title,
    // and until then the title shown stands.
    void reopened() { awaiting_title = true; }
    [[nodiscard]] const QString& title() const { return shown; }

private:
    QString shown;
    bool awaiting_title = false;
};
