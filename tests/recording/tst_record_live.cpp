// "Kaydet" in the real page over a real icecast2 mount whose title changes through its admin
// interface, as a station's playout changes it: a file per title in the music folder, each
// decodable from its first byte, its tags read back.
#include "recording/frame_finder.h"
#include "recording/recorder.h"
#include "recording/recording_control.h"
#include "recording/recording_names.h"
#include "support/harness.h"
#include "support/icecast.h"
#include "support/media_files.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <taglib/fileref.h>
#include <taglib/tag.h>

using namespace nuvelta::test;

namespace {

const QString PLAYING = QStringLiteral("setStreamState(\"Bağlı\");");
const QString STATION = QStringLiteral("Icecast Radyo");

QString tag_text(const TagLib::String& text) {
    return QString::fromStdString(text.to8Bit(true));
}

} // namespace

class RecordLiveTest : public QObject {
    Q_OBJECT

private slots:
    void a_file_per_title_in_the_music_folder();
};

void RecordLiveTest::a_file_per_title_in_the_music_folder() {
    Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WorkDir dir;
    write_stations(dir, {{STATION, icecast.mount()}});
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString root = QDir(music).filePath(QStringLiteral("Nuvelta"));
    QVERIFY(files_under(root).isEmpty());

    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(QStringLiteral(".row")));
    (void)wait_until([&] { return fixture.calls().added.contains(PLAYING); }, 60000);
    QVERIFY2(fixture.calls().added.contains(PLAYING),
             qPrintable(fixture.calls().added.join(u' ') + u'\n' + icecast.log()));

    // The button is offered once a recorded stream plays.
    QVERIFY(fixture.wait_for("!document.getElementById('record').disabled", 60000));
    QVERIFY(fixture.click(QStringLiteral("#record")));
    QVERIFY(fixture.wait_for(
        "document.getElementById('record').getAttribute('aria-pressed') === 'true'", 30000));

    nuvelta::Recorder& recorder = fixture.player().recording->recorder();
    // Each title lasts past SHORT_SONG, so that each gets a file of its own; the stretch before
    // the first is short and joins it.
    const QList<QByteArray> songs{
        QByteArray("Birinci%20%C5%9Eark%C4%B1"),
        QByteArray("Sanat%C3%A7%C4%B1%20-%20%C4%B0kinci%20%C5%9Eark%C4%B1")};
    QStringList titles;
    for (const QByteArray& song : songs) {
        const QString set = icecast.set_title(song);
        QVERIFY2(set.isEmpty(), qPrintable(set));
        titles << QString::fromUtf8(QByteArray::fromPercentEncoding(song));
        const QString part = nuvelta::file_name_part(titles.back());
        NUVELTA_TRY_VERIFY_WITH_TIMEOUT(recorder.file_name().contains(part), 180000);
    }
    // The page shows the length of the file being written.
    QVERIFY(fixture.wait_for(
        "document.getElementById('record-label').textContent.startsWith('Kayıt 0:')", 30000));
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(recorder.seconds() >= 3, 60000);
    QVERIFY(fixture.click(QStringLiteral("#record")));
    QVERIFY(fixture.wait_for(
        "document.getElementById('record').getAttribute('aria-pressed') === 'false'", 30000));
    QVERIFY(!recorder.on());

    const QStringList files = files_under(root);
    QCOMPARE(files.size(), titles.size());
    for (int i = 0; i < files.size(); ++i) {
        const QFileInfo info(files[i]);
        QCOMPARE(info.dir().dirName(), STATION);
        QVERIFY2(info.fileName().contains(nuvelta::file_name_part(titles[i])),
                 qPrintable(info.fileName()));
        QVERIFY(info.fileName().endsWith(u".mp3"));
        const QByteArray errors = decode_errors(files[i]);
        QVERIFY2(errors.isEmpty(), errors.constData());
        const TagLib::FileRef tagged(QFile::encodeName(files[i]).constData());
        QVERIFY(!tagged.isNull() && tagged.tag());
        const nuvelta::TitleParts parts = nuvelta::title_parts(titles[i]);
        QCOMPARE(tag_text(tagged.tag()->title()), parts.title);
        QCOMPARE(tag_text(tagged.tag()->artist()), parts.artist);
        QCOMPARE(tag_text(tagged.tag()->album()), STATION);
    }
}

NUVELTA_TEST_MAIN(RecordLiveTest)
#include "tst_record_live.moc"
