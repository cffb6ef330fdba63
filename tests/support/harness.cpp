/*
 * Support for the player tests. WorkDir moves the process into a temporary directory and back.
 * PageCalls files each page_called statement into one of several lists. PlayerFixture builds and
 * shows a RadioPlayer, counts successful page loads, and drives the page through scripts and
 * synthetic input sent to the view's focus proxy.
 */
#include "harness.h"

#include "app/resource_path.h"
#include "bridge/custom_web_page.h"
#include "bridge/script_string.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

namespace nuvelta::test {

// The old directory is captured in the initializer, before the constructor body changes it.
WorkDir::WorkDir()
    : previous(QDir::currentPath()) {
    // On failure QVERIFY2 returns early and records the test failure; the directory is then left
    // as it was.
    QVERIFY2(dir.isValid(), "no temporary directory");
    QDir::setCurrent(dir.path());
}

WorkDir::~WorkDir() {
    QDir::setCurrent(previous);
}

QString WorkDir::path(const QString& name) const {
    return name.isEmpty() ? dir.path() : dir.filePath(name);
}

void WorkDir::write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    // A failure to open, or a short write, ends the whole test process.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path(name)));
}

QByteArray WorkDir::read(const QString& name) const {
    QFile file(path(name));
    // A missing or unreadable file reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WorkDir::exists(const QString& name) const {
    return QFileInfo::exists(path(name));
}

QString page_dir() {
    return QStringLiteral(NUVELTA_TEST_PAGE_DIR);
}

QString fixture(const QString& name) {
    return QDir(QStringLiteral(NUVELTA_TEST_FIXTURES)).filePath(name);
}

PageCalls::PageCalls(RadioPlayer& player) {
    // The member pointer from list_of picks the list at the time of each call; the connection's
    // context is the player, so it ends with the player.
    QObject::connect(&player, &RadioPlayer::page_called, &player, [this](const QString& statement) {
        (this->*list_of(statement)).append(statement);
    });
}

// The core check comes first. "setPlayState(true);" goes to `all`, "setPlaybackState(x);" to
// `states`, and anything unknown to `added`.
QStringList PageCalls::*PageCalls::list_of(QStringView statement) {
    if (is_core_page_call(statement))
        return &PageCalls::all;
    if (statement.startsWith(u"setPlaybackState(") || statement.startsWith(u"setVolumeState("))
        return &PageCalls::states;
    if (statement.startsWith(u"setRecording("))
        return &PageCalls::recording;
    if (statement.startsWith(u"setTimeShift("))
        return &PageCalls::time_shift;
    return &PageCalls::added;
}

QStringList PageCalls::of(QStringView function) const {
    QStringList calls;
    // Builds "name(" so that list_of selects the list a call of this function would land in. The
    // filter then requires the exact name followed by '(', so setTimeInfo does not match a longer
    // name.
    const QString call = function.toString() + u'(';
    for (const QString& statement : this->*list_of(call)) {
        if (statement.startsWith(function) && statement.mid(function.size()).startsWith(u'('))
            calls.append(statement);
    }
    return calls;
}

QStringList PageCalls::names() const {
    QStringList names;
    for (const QString& statement : all)
        names.append(statement.left(statement.indexOf(u'(')));
    return names;
}

PlayerFixture::PlayerFixture(const QString& bundle_dir, BannerEndpoints endpoints,
                             DirectoryEndpoints directory) {
    // Set only around the constructor and removed afterwards, so it does not carry over to later
    // fixtures.
    qputenv(BUNDLE_DIR_VARIABLE, bundle_dir.toUtf8());
    window = std::make_unique<RadioPlayer>(std::move(endpoints), std::move(directory));
    qunsetenv(BUNDLE_DIR_VARIABLE);
    // Attached once the player exists, so statements emitted during its construction are not
    // recorded.
    recorded = std::make_unique<PageCalls>(*window);
    QObject::connect(window->browser, &QWebEngineView::loadFinished, window.get(),
                     [this](bool ok) { finished_ok += ok ? 1 : 0; });
    window->move(0, 0);
    window->show();
    // A window that is never exposed only warns; the test goes on.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the player's window was not exposed");
}

PlayerFixture::~PlayerFixture() {
    // A player torn down while it opens a stream may leave the media back end's threads
    // working on a pipeline that is gone; let the opening end first, as a user's close would
    // find it most of the time.
    (void)wait_until(
        [this] {
            // Without a media player there is no opening to wait for.
            return !window->media.exists() ||
                   window->media.player().mediaStatus() != QMediaPlayer::LoadingMedia;
        },
        3000);
}

QWebEngineView& PlayerFixture::view() {
    return *window->browser;
}

QWebEnginePage& PlayerFixture::page() {
    return *window->web_page;
}

bool PlayerFixture::wait_loaded(int timeout_ms) {
    // Also until the window has made its media player, which it does at most a second after
    // the load, so that a test acts on the program as it stands after its first moments;
    // commands before then are tested on a window of their own (app.main_window).
    return wait_until([this] { return finished_ok > 0 && window->media.exists(); }, timeout_ms);
}

QVariant PlayerFixture::eval(const QString& script, int timeout_ms) {
    // Shared with the callback, which may still run after a time-out has ended this call.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    // The callback holds its own shared_ptr, so writing the answer after a time-out still reaches
    // live memory.
    page().runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    if (!wait_until([&] { return answer->done; }, timeout_ms))
        return {};
    return answer->value;
}

bool PlayerFixture::wait_for(const QString& condition, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        // !! turns any result into a boolean. The clock is checked only between tries, and each
        // eval may wait up to timeout_ms itself, so the total can run past the limit.
        if (eval(QStringLiteral("!!(%1)").arg(condition), timeout_ms).toBool())
            return true;
        spin(20);
    }
    return false;
}

QPoint PlayerFixture::element_center(const QString& selector) {
    // The selector is embedded as a script string literal. Scrolling first keeps the centre inside
    // the viewport, so a click there reaches the element.
    const QVariant box = eval(
        QStringLiteral(
            "(function () { const e = document.querySelector(%1); if (!e) return null;"
            " e.scrollIntoView({block: 'nearest'}); const r = e.getBoundingClientRect();"
            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
            .arg(script_string(selector)));
    const QVariantList xy = box.toList();
    // A null result, meaning no match, or a time-out both give (-1, -1), which click treats as not
    // found.
    if (xy.size() != 2)
        return {-1, -1};
    return {xy[0].toInt(), xy[1].toInt()};
}

bool PlayerFixture::click(const QString& selector, Qt::MouseButton button,
                          Qt::KeyboardModifiers modifiers) {
    const QPoint point = element_center(selector);
    if (point.x() < 0)
        return false;
    click_at(point, button, modifiers);
    return true;
}

void PlayerFixture::click_at(QPoint point, Qt::MouseButton button,
                             Qt::KeyboardModifiers modifiers) {
    // The move comes before the press, so hover handling runs as it would for a real pointer.
    QWidget* target = view().focusProxy();
    QTest::mouseMove(target, point);
    QTest::mousePress(target, button, modifiers, point);
    QTest::mouseRelease(target, button, modifiers, point);
}

void PlayerFixture::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(view().focusProxy(), key, modifiers);
}

BannerEndpoints PlayerFixture::unreachable_banner() {
    // Port 9 on loopback, for both the HTTPS and HTTP banner addresses.
    return {QUrl(QStringLiteral("https://127.0.0.1:9")),
            QUrl(QStringLiteral("http://127.0.0.1:9"))};
}

} // namespace nuvelta::test
