// "Kaydet" in the real page, pressed with real input: the recorder is fed real MP3 bytes (made
// with ffmpeg here) through the slots the playback core's stream signals reach, and the page
// shows what the program tells it.
#include "recording/recorder.h"
#include "recording/recording_control.h"
#include "support/harness.h"
#include "support/media_files.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace nuvelta::test;

namespace {

// Encodes a tone of `seconds` seconds as 128 kbit/s MP3 into folder/song.mp3, with neither a Xing
// frame nor an ID3v2 tag, so the bytes begin with audio frames; empty on failure or after 120
// seconds.
QByteArray mp3_song(const QString& folder, int seconds) {
    const QString path = folder + QStringLiteral("/song.mp3");
    QProcess encoder;
    encoder.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:a",
                   "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f",
                   "mp3", path});
    if (!encoder.waitForFinished(120000) || encoder.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the button's aria-pressed attribute as text, "true" or "false".
QString pressed(PlayerFixture& fixture) {
    return fixture
        .eval(QStringLiteral("document.getElementById('record').getAttribute('aria-pressed')"))
        .toString();
}

} // namespace

class RecordPageTest : public QObject {
    Q_OBJECT

private slots:
    void press_records_and_press_again_stops();
    void a_recording_ended_by_the_stream_says_why();
};

// The recorder is fed by hand, so no network stream is needed: stream_began enables the button, a
// key press starts recording, title and bytes make the file, a click stops it.
void RecordPageTest::press_records_and_press_again_stops() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray song = mp3_song(work.path(), 40);
    QVERIFY(!song.isEmpty());
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    nuvelta::Recorder& recorder = fixture.player().recording->recorder();
    const QString root = QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
                             .filePath(QStringLiteral("Nuvelta"));

    // Nothing recordable plays: the button is there, and off.
    QVERIFY(fixture.wait_for("document.getElementById('record').disabled"));
    // An MPEG audio stream beginning is what makes the button usable.
    recorder.stream_began(QStringLiteral("audio/mpeg"));
    QVERIFY(fixture.wait_for("!document.getElementById('record').disabled"));

    // A press from the keyboard starts it.
    QVERIFY(fixture
                .eval("document.getElementById('record').focus(); "
                      "document.activeElement.id === 'record'")
                .toBool());
    // Space on the focused button must start recording, as a click does.
    fixture.key(Qt::Key_Space);
    NUVELTA_TRY_VERIFY(recorder.on());
    QVERIFY(fixture.wait_for(
        "document.getElementById('record').getAttribute('aria-pressed') === 'true' &&"
        " document.getElementById('record-label').textContent === 'Kayıt 0:00'"));

    // The title comes before any bytes, so the file is named after it.
    recorder.stream_title(QStringLiteral("Cem Karaca - Islak Islak"));
    // Feeds the song in 4096-byte slices, the last one shorter; about 640000 bytes for 40 seconds
    // at 128 kbit/s gives about 157 calls.
    for (qsizetype at = 0; at < song.size(); at += 4096)
        recorder.stream_bytes(song.sliced(at, std::min<qsizetype>(4096, song.size() - at)));
    // The file's length, as the page shows it, and its name in the button's tip.
    QVERIFY(
        fixture.wait_for("document.getElementById('record-label').textContent === 'Kayıt 0:40'"));
    QVERIFY(fixture.wait_for(
        "document.getElementById('record').dataset.tip.endsWith('Cem Karaca - Islak Islak.mp3')"));

    // A click stops it.
    QVERIFY(fixture.click(QStringLiteral("#record")));
    // Waits until the click has reached the recorder and it is off.
    NUVELTA_TRY_VERIFY(!recorder.on());
    QVERIFY(fixture.wait_for(
        "document.getElementById('record').getAttribute('aria-pressed') === 'false' &&"
        " document.getElementById('record-label').textContent === 'Kaydet' &&"
        " document.getElementById('record-reason').hidden"));
    QCOMPARE(pressed(fixture), QStringLiteral("false"));
    // Exactly one file is expected under the music folder's Nuvelta directory, its name ending in
    // a space, the title and ".mp3", and decoding cleanly.
    const QStringList files = files_under(root);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QFileInfo(files.front()).fileName().endsWith(u" Cem Karaca - Islak Islak.mp3"),
             qPrintable(files.front()));
    QCOMPARE(decode_errors(files.front()), QByteArray());
}

// A stream ending on its own (true) must stop recording, show the reason, disable the button and
// leave it unpressed.
void RecordPageTest::a_recording_ended_by_the_stream_says_why() {
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    nuvelta::Recorder& recorder = fixture.player().recording->recorder();
    recorder.stream_began(QStringLiteral("audio/mpeg"));
    QVERIFY(fixture.wait_for("!document.getElementById('record').disabled"));
    QVERIFY(fixture.click(QStringLiteral("#record")));
    NUVELTA_TRY_VERIFY(recorder.on());
    // true marks an end the stream caused, not one the program chose.
    recorder.stream_ended(true);
    QVERIFY(fixture.wait_for(
        "!document.getElementById('record-reason').hidden &&"
        " document.getElementById('record-reason').textContent === 'Yayın kapandı, kayıt durdu.' &&"
        " document.getElementById('record').disabled"));
    QCOMPARE(pressed(fixture), QStringLiteral("false"));
    // The next recording clears the line.
    recorder.stream_began(QStringLiteral("audio/mpeg"));
    QVERIFY(fixture.wait_for("!document.getElementById('record').disabled"));
    QVERIFY(fixture.click(QStringLiteral("#record")));
    // Starting a new recording hides the reason left from the last one.
    QVERIFY(fixture.wait_for("document.getElementById('record-reason').hidden"));
    // A stream the program lets go itself (a stop, another station) ends it without a word.
    NUVELTA_TRY_VERIFY(recorder.on());
    // false marks an end the program caused itself: the button is disabled and no reason is shown.
    recorder.stream_ended(false);
    QVERIFY(fixture.wait_for("document.getElementById('record').disabled"));
    QCOMPARE(pressed(fixture), QStringLiteral("false"));
    QVERIFY(fixture.wait_for("document.getElementById('record-reason').hidden"));
}

NUVELTA_TEST_MAIN(RecordPageTest)
#include "tst_record_page.moc"
