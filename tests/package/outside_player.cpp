/*
 * Drives a separately started player process from outside the test. The constructor starts it in
 * its own process group, with WebEngine remote debugging bound to a loopback port picked
 * beforehand, and the destructor signals that whole group. Window work goes through the xdotool
 * command via run_command, which also runs any other tool to completion. Page work goes through a
 * small HTTP client that fetches the DevTools target list, and a minimal WebSocket client that
 * sends one command per fresh connection. Callers first wait for the window: wait_window stores
 * the window id, and the geometry lookup behind clicks needs it.
 */
#include "outside_player.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <array>

#include <signal.h>
#include <unistd.h>

namespace nuvelta::test {

namespace {

// Anchored with ^ and $ because xdotool treats --name as a regular expression, so titles that
// merely contain this text do not match.
const QString WINDOW_TITLE = QStringLiteral("^Nuvelta - Profesyonel$");
constexpr int IO_TIMEOUT_MS = 10000;

// Listening on port 0 makes the system assign an unused port, which is then read back. The probe
// closes on return, leaving the port for the player to bind. The result is 0 when listening fails.
quint16 free_loopback_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

CommandResult xdotool(const QStringList& arguments) {
    return run_command(QStringLiteral("xdotool"), arguments, {}, IO_TIMEOUT_MS);
}

// Reads from the socket until `complete` says the buffer holds what is wanted.
template <typename Complete>
bool read_until(QTcpSocket& socket, QByteArray& buffer, Complete complete) {
    // One deadline covers the whole loop, so several partial reads together get at most
    // IO_TIMEOUT_MS. An already complete buffer returns true without reading. On expiry, or when
    // nothing more arrives in the remaining time, the result is false and whatever arrived stays
    // in buffer.
    const QDeadlineTimer deadline(IO_TIMEOUT_MS);
    while (!complete(buffer)) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        buffer += socket.readAll();
    }
    return true;
}

// Returns the same socket on success so the result works as a truth test, and nullptr if no
// connection is made within IO_TIMEOUT_MS.
QTcpSocket* connect_loopback(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(IO_TIMEOUT_MS) ? &socket : nullptr;
}

// The body of an HTTP GET of the DevTools server.
QByteArray http_get(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    if (!connect_loopback(socket, port))
        return {};
    // The end of the body is found by Content-Length, not by waiting for the server to close.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray buffer;
    qsizetype body_at = -1;
    qsizetype length = -1;
    // Headers are parsed once: on first sight of the blank line the body offset and Content-Length
    // are recorded, with 0 when the header is absent. Later calls only compare the bytes after
    // body_at with that length. For example, headers ending at offset 100 with Content-Length: 50
    // give body_at 104, and the body is complete at 154 bytes.
    const bool complete = read_until(socket, buffer, [&](const QByteArray& bytes) {
        if (body_at < 0) {
            const qsizetype end = bytes.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            body_at = end + 4;
            static const QRegularExpression header(QStringLiteral("content-length:\\s*(\\d+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto match = header.match(QString::fromLatin1(bytes.left(end)));
            length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        }
        return bytes.size() - body_at >= length;
    });
    // A timeout or any status but 200 gives an empty body, which page_target's JSON parse turns
    // into an empty array.
    if (!complete || !buffer.startsWith("HTTP/1.1 200"))
        return {};
    return buffer.mid(body_at, length);
}

// One masked text frame from client to server.
QByteArray websocket_frame(const QByteArray& payload) {
    QByteArray frame;
    // 0x81 sets FIN and the text opcode, so the whole payload goes in one frame.
    frame.append(char(0x81));
    const auto size = quint64(payload.size());
    // Lengths under 126 fit in the seven bits beside the mask bit. Up to 65535 the marker is 126,
    // followed by a 16-bit big-endian length. Larger lengths use 127 and 64 bits. For example, a
    // 300-byte payload gives 0xFE, 0x01, 0x2C.
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8)).append(char(size & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xff));
    }
    // Client frames must be masked; each payload byte is XORed with key byte i mod 4.
    const std::array<char, 4> mask{'\x5a', '\x17', '\x6e', '\x33'};
    frame.append(mask.data(), mask.size());
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[std::size_t(i % 4)]));
    return frame;
}

// Takes one whole unmasked server frame off the front of `buffer`, if there is one.
bool take_frame(QByteArray& buffer, bool& final, QByteArray& payload) {
    // Returns false and leaves buffer untouched until a whole frame is there, so the caller can
    // append bytes and try again. Only the FIN bit of the first byte is read, and the mask bit of
    // the second byte is dropped.
    if (buffer.size() < 2)
        return false;
    final = (quint8(buffer[0]) & 0x80) != 0;
    quint64 size = quint8(buffer[1]) & 0x7f;
    qsizetype at = 2;
    // The markers 126 and 127 announce a 2- or 8-byte big-endian length. For example, 0x7E 0x01
    // 0x00 gives 256, with the payload starting at offset 4.
    if (size == 126 || size == 127) {
        const int bytes = size == 126 ? 2 : 8;
        if (buffer.size() < at + bytes)
            return false;
        size = 0;
        for (int i = 0; i < bytes; ++i)
            size = (size << 8) | quint8(buffer[at + i]);
        at += bytes;
    }
    if (quint64(buffer.size() - at) < size)
        return false;
    payload = buffer.mid(at, qsizetype(size));
    buffer.remove(0, at + qsizetype(size));
    return true;
}

// Sends one DevTools command over a fresh connection and returns its "result".
QJsonObject devtools_call(const QUrl& target, const QJsonObject& command) {
    // target is the page's webSocketDebuggerUrl, so its port and path lead to that page's debugger
    // socket.
    QTcpSocket socket;
    if (!connect_loopback(socket, quint16(target.port())))
        return {};
    // Only the 101 status of the reply is checked, not its Sec-WebSocket-Accept.
    socket.write(
        "GET " + target.path().toUtf8() + " HTTP/1.1\r\nHost: " + target.authority().toUtf8() +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: bnV2ZWx0YS10ZXN0cy0xMg==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray buffer;
    if (!read_until(socket, buffer, [](const QByteArray& b) { return b.contains("\r\n\r\n"); }) ||
        !buffer.startsWith("HTTP/1.1 101"))
        return {};
    // Bytes after the blank line may already belong to the first frame, so they stay in buffer.
    buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);

    socket.write(websocket_frame(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    QByteArray message;
    const QDeadlineTimer deadline(IO_TIMEOUT_MS);
    // Frames already buffered are used before waiting for more. Payloads are joined until a final
    // frame, and whole messages whose id differs, such as events, are parsed and dropped.
    while (!deadline.hasExpired()) {
        bool final = false;
        QByteArray payload;
        while (take_frame(buffer, final, payload)) {
            message += payload;
            if (!final)
                continue;
            const QJsonObject reply = QJsonDocument::fromJson(message).object();
            message.clear();
            if (reply.value(u"id") == command.value(u"id"))
                return reply.value(u"result").toObject();
        }
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        buffer += socket.readAll();
    }
    // A timeout, a closed socket or no matching reply gives an empty object.
    return {};
}

} // namespace

// finished is true only for a normal exit within timeout_ms. Otherwise the process is killed and
// waited for, and what it printed is still returned. A crash therefore makes ok() false even when
// the exit code reads 0.
CommandResult run_command(const QString& program, const QStringList& arguments,
                          const QString& working_dir, int timeout_ms) {
    QProcess process;
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.start(program, arguments);
    CommandResult result;
    result.finished =
        process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exit_code = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// Dropping NUVELTA_BUNDLE_DIR keeps a value set for the test run from reaching the player.
QProcessEnvironment user_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NUVELTA_BUNDLE_DIR"));
    return environment;
}

// debugging_port is initialised before the body runs, so the environment can name it; it is 0 if
// no port was found.
OutsidePlayer::OutsidePlayer(const QString& program, const QString& working_dir,
                             QProcessEnvironment environment)
    : debugging_port(free_loopback_port()) {
    environment.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"),
                       QStringLiteral("127.0.0.1:%1").arg(debugging_port));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(working_dir);
    // Merged channels let output() gather stdout and stderr into one log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, as a shell gives a job, so that interrupt() reaches the whole
    // job and nothing of the test.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // start() does not wait; wait_window is what learns that the program is up.
    process.start(program, {});
}

OutsidePlayer::~OutsidePlayer() {
    // A launcher's shell waits for the program; the whole group goes, so that nothing is left.
    const qint64 group = process.processId();
    if (group > 0)
        ::kill(pid_t(-group), SIGTERM);
    // A group still alive after 10 s gets SIGKILL.
    if (running() && !process.waitForFinished(10000)) {
        ::kill(pid_t(-group), SIGKILL);
        process.waitForFinished();
    }
}

// readAll drains the channel, so the bytes are kept in log and each call returns everything read
// so far.
QByteArray OutsidePlayer::output() {
    log += process.readAll();
    return log;
}

// Polls every 200 ms and gives up early if the process exits. The first matching id is kept in
// window_id for window_geometry.
bool OutsidePlayer::wait_window(int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired() && running()) {
        const CommandResult found =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), WINDOW_TITLE});
        // Splitting empty output still yields one empty element, hence the test on first().
        const QList<QByteArray> ids = found.output.trimmed().split('\n');
        if (found.ok() && !ids.first().isEmpty()) {
            window_id = QString::fromLatin1(ids.first());
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

// --shell prints KEY=value lines. A missing key reads as 0, which gives an invalid rect that
// click_close refuses.
QRect OutsidePlayer::window_geometry() {
    const CommandResult shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window_id});
    QHash<QString, int> values;
    for (const QByteArray& line : shell.output.split('\n')) {
        const auto parts = QString::fromLatin1(line).split(u'=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

int OutsidePlayer::visible_windows() {
    // The main window and, while it is open, the context menu: every visible window of the
    // player's window class.
    const CommandResult found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--class"), QStringLiteral("^nuvelta$")});
    // One id per line, so n newlines in the trimmed output mean n+1 windows; "a\nb" counts 2.
    const QByteArray ids = found.output.trimmed();
    return ids.isEmpty() ? 0 : int(ids.count('\n')) + 1;
}

// One xdotool call moves the pointer and then clicks: button 1 is left, 3 is right.
bool OutsidePlayer::click(QPoint screen_point, int button) {
    return xdotool({QStringLiteral("mousemove"), QString::number(screen_point.x()),
                    QString::number(screen_point.y()), QStringLiteral("click"),
                    QString::number(button)})
        .ok();
}

// The first target of type page is taken and the others are skipped. An unfetchable list gives an
// empty object.
QJsonObject OutsidePlayer::page_target() {
    const QJsonArray targets =
        QJsonDocument::fromJson(http_get(debugging_port, "/json/list")).array();
    for (const QJsonValue& target : targets) {
        if (target[u"type"].toString() == u"page")
            return target.toObject();
    }
    return {};
}

QString OutsidePlayer::page_url() {
    return page_target().value(u"url").toString();
}

// returnByValue asks for the value serialised as JSON, found under result.result.value. A thrown
// exception, a failed call or a value with no JSON form gives undefined.
QJsonValue OutsidePlayer::evaluate(const QString& expression) {
    const QJsonObject target = page_target();
    if (target.isEmpty())
        return QJsonValue::Undefined;
    // Each call uses a fresh connection, so id 1 cannot clash.
    const QJsonObject command{
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("expression"), expression},
                                               {QStringLiteral("returnByValue"), true}}}};
    const QJsonObject result =
        devtools_call(QUrl(target.value(u"webSocketDebuggerUrl").toString()), command);
    if (result.contains(u"exceptionDetails"))
        return QJsonValue::Undefined;
    return result.value(u"result").toObject().value(u"value");
}

// Only a strict JSON true ends the wait; truthy numbers or strings do not. The loop stops as soon
// as the process exits.
bool OutsidePlayer::wait_for(const QString& condition, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired() && running()) {
        if (evaluate(condition) == QJsonValue(true))
            return true;
        QTest::qWait(200);
    }
    return false;
}

// Serialising a one-element JSON array and indexing [0] in the script makes the selector a
// JavaScript string literal, so quotes inside it need no escaping.
QPoint OutsidePlayer::screen_point_of(const QString& selector) {
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    // The element is scrolled to the middle of the view, and its centre in viewport coordinates is
    // returned with innerHeight. A missing element throws, which evaluate turns into undefined and
    // toArray into an empty array.
    const QJsonArray place =
        evaluate(QStringLiteral("(() => { const element = document.querySelector(%1[0]);"
                                " element.scrollIntoView({block: 'center'});"
                                " const box = element.getBoundingClientRect();"
                                " return [box.left + box.width / 2, box.top + box.height / 2,"
                                " window.innerHeight]; })()")
                     .arg(literal))
            .toArray();
    // A null point tells callers that the element was not placed.
    if (place.size() != 3)
        return {};
    // The web view fills the window below the title bar.
    const QRect window = window_geometry();
    // The view is flush with the window's bottom, so window height minus innerHeight is the title
    // bar. For example, a 630-high window with innerHeight 600 puts view_top at 30.
    const int view_top = window.height() - qRound(place[2].toDouble());
    return window.topLeft() +
           QPoint(qRound(place[0].toDouble()), view_top + qRound(place[1].toDouble()));
}

// One 10 s deadline covers both waits: the first until a second visible window (the menu) appears,
// and the second until it closes again.
bool OutsidePlayer::toggle_favorite(int index) {
    const QPoint row = screen_point_of(QStringLiteral("[data-idx=\"%1\"]").arg(index));
    if (row.isNull() || !click(row, 3))
        return false;
    const QDeadlineTimer deadline(IO_TIMEOUT_MS);
    while (visible_windows() < 2) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    // The menu: "➕ Yeni Radyo Ekle", a separator, then the favourite entry.
    if (!xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                  QStringLiteral("Return")})
             .ok())
        return false;
    while (visible_windows() > 1) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// topRight() is the last pixel column, so the offset (-19, 15) lands near the centre of the
// button.
bool OutsidePlayer::click_close() {
    const QRect window = window_geometry();
    // The close button is the 40 × 30 square at the right end of the title bar.
    return window.isValid() && click(window.topRight() + QPoint(-19, 15), 1);
}

// True only if the signal to the group made in the constructor was delivered.
bool OutsidePlayer::interrupt() {
    const qint64 group = process.processId();
    return group > 0 && ::kill(pid_t(-group), SIGINT) == 0;
}

// waitForFinished is false for a process that ended earlier, so !running() counts that case as
// finished.
bool OutsidePlayer::wait_finished(int timeout_ms) {
    return process.waitForFinished(timeout_ms) || !running();
}

} // namespace nuvelta::test
