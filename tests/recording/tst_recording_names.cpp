// Names of recordings and of the station folders they go into: Turkish letters kept, what a
// file system cannot hold replaced, at most 255 bytes, and never a file overwritten.
#include "recording/recording_names.h"
#include "support/test_main.h"

#include <QTemporaryDir>

namespace {

// PREFIX is how every name made at MOMENT begins: the date, the time with dashes for colons, and a
// space, 20 ASCII characters and so 20 bytes.
const QDateTime MOMENT(QDate(2026, 12, 17), QTime(21, 4, 5));
const QString PREFIX = QStringLiteral("2026-12-17 21-04-05 ");

// What every name must be, whatever it was made from.
void check_fits(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    QVERIFY2(bytes.size() <= nuvelta::FILE_NAME_MAX_BYTES, qPrintable(name));
    QCOMPARE(QString::fromUtf8(bytes), name); // no character cut in two
    // Every UTF-16 unit is checked: nothing below 0x20 and none of the nine characters Windows and
    // removable media refuse.
    for (const QChar c : name) {
        QVERIFY2(c.unicode() >= 0x20 && !QStringLiteral("/\\:*?\"<>|").contains(c),
                 qPrintable(name));
    }
    // A leading dot would hide the file on Unix-like systems, and a leading space is easy to miss.
    QVERIFY(!name.startsWith(u'.') && !name.startsWith(u' '));
}

// Creates each name in `dir` with a fixed text, so never_overwrites can check afterwards that no
// file was replaced or emptied; the names it could not create or write are returned, so an empty
// list means all were made.
QStringList touch(const QDir& dir, const QStringList& names) {
    QStringList failed;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("önceki kayıt") < 0)
            failed.append(name);
    }
    return failed;
}

} // namespace

class RecordingNamesTest : public QObject {
    Q_OBJECT

private slots:
    void file_names_data();
    void file_names();
    void folder_names_data();
    void folder_names();
    void never_overwrites_data();
    void never_overwrites();
};

void RecordingNamesTest::file_names_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");

    // Each expected name is PREFIX, the cleaned title, a dot and the extension.
    QTest::newRow("Turkish letters kept") << "Barış Manço - Gülpembe"
                                          << "Kral FM"
                                          << "mp3" << PREFIX + "Barış Manço - Gülpembe.mp3";
    QTest::newRow("dotted and dotless i, both cases")
        << "İstanbul'u Dinliyorum, ıĞüŞöÇ"
        << ""
        << "ogg" << PREFIX + "İstanbul'u Dinliyorum, ıĞüŞöÇ.ogg";
    QTest::newRow("a slash") << "AC/DC - Back in Black"
                             << ""
                             << "mp3" << PREFIX + "AC_DC - Back in Black.mp3";
    QTest::newRow("what removable media refuse") << "a\\b:c*d?e\"f<g>h|i"
                                                 << ""
                                                 << "aac" << PREFIX + "a_b_c_d_e_f_g_h_i.aac";
    // The length of 16 bytes is given so that the NUL does not end the string; NUL, BEL, tab, DEL
    // and newline each become one underscore.
    QTest::newRow("NUL and control characters")
        << QString::fromUtf8("Şar\0kı\x07\tAdı\x7f\n", 16) << ""
        << "mp3" << PREFIX + "Şar_kı__Adı__.mp3";
    // U+202E (right-to-left override) and U+2066 (left-to-right isolate) each become an
    // underscore, so the shown name cannot put the extension somewhere else.
    QTest::newRow("marks that reorder text")
        << QString::fromUtf16(u"kayıt\u202Epm3.exe\u2066") << ""
        << "mp3" << PREFIX + "kayıt_pm3.exe_.mp3";
    // The literal is split so that the hex escape ends at D800 instead of taking in the b; the
    // lone surrogate becomes one underscore.
    QTest::newRow("a lone surrogate") << QString::fromUtf16(u"a\xD800"
                                                            "b")
                                      << ""
                                      << "mp3" << PREFIX + "a_b.mp3";
    // Dots and spaces are trimmed from both ends, the space inside is kept.
    QTest::newRow("leading dots and spaces, trailing ones") << " ..gizli şarkı. . "
                                                            << ""
                                                            << "mp3" << PREFIX + "gizli şarkı.mp3";
    QTest::newRow("no title: the station") << ""
                                           << "Radyo Fenomen"
                                           << "aac" << PREFIX + "Radyo Fenomen.aac";
    // The title trims to nothing, so the station is used, cleaned the same way: its slash becomes
    // an underscore.
    QTest::newRow("a title of dots: the station") << "..."
                                                  << "TRT/FM"
                                                  << "mp3" << PREFIX + "TRT_FM.mp3";
    // With neither, the date alone remains and the space after it goes too.
    QTest::newRow("neither") << "  "
                             << ""
                             << "ogg"
                             << "2026-12-17 21-04-05.ogg";
    // 20 bytes of date and space, 4 of extension: 231 left, 115 two-byte letters.
    QTest::newRow("too long, two-byte letters") << QString(200, u'ş') << ""
                                                << "mp3" << PREFIX + QString(115, u'ş') + ".mp3";
    // The note is a surrogate pair in UTF-16 and 4 bytes in UTF-8: 231 / 4 leaves 57 whole ones
    // (228 bytes), and no pair is cut.
    QTest::newRow("too long, four-byte characters")
        << QString::fromUtf16(u"🎵").repeated(70) << ""
        << "mp3" << PREFIX + QString::fromUtf16(u"🎵").repeated(57) + ".mp3";
    // With ".flac" 230 bytes are left: the cut keeps the 229 a's and the space, and the trailing
    // space is then dropped.
    QTest::newRow("a cut leaves no trailing space")
        << QString(229, u'a') + " b"
        << ""
        << "flac" << PREFIX + QString(229, u'a') + ".flac";
}

void RecordingNamesTest::file_names() {
    QFETCH(QString, title);
    QFETCH(QString, station);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    const QString made = nuvelta::recording_file_name(MOMENT, title, station, extension);
    QCOMPARE(made, name);
    check_fits(made);
}

// Folder names are cleaned like titles but carry no date; a name that cleans to nothing becomes
// "İstasyon".
void RecordingNamesTest::folder_names_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("folder");
    QTest::newRow("as it is") << "Kral Türkü FM"
                              << "Kral Türkü FM";
    // Slashes become underscores (".._.._etc"), then the leading dots go, leaving "_.._etc".
    QTest::newRow("no way out of the folder") << "../../etc"
                                              << "_.._etc";
    QTest::newRow("a dot") << "."
                           << "İstasyon";
    QTest::newRow("no name") << ""
                             << "İstasyon";
    QTest::newRow("slashes and colons") << "Radyo: Türkü/Halk"
                                        << "Radyo_ Türkü_Halk";
    // ğ is 2 bytes, so 255 bytes hold 127 of them (254 bytes).
    QTest::newRow("too long") << QString(300, u'ğ') << QString(127, u'ğ');
}

void RecordingNamesTest::folder_names() {
    QFETCH(QString, station);
    QFETCH(QString, folder);
    const QString made = nuvelta::recording_folder_name(station);
    QCOMPARE(made, folder);
    check_fits(made);
}

void RecordingNamesTest::never_overwrites_data() {
    QTest::addColumn<QString>("stem");
    // Numbering starts at (2): with taken = 1 only the plain name exists.
    QTest::addColumn<int>("taken");    // the name and that many numbered ones after it exist
    QTest::addColumn<QString>("name"); // empty: none is made

    const QString stem = PREFIX + "Tarkan - Şımarık";
    QTest::newRow("free") << stem << 0 << stem + ".mp3";
    QTest::newRow("taken") << stem << 1 << stem + " (2).mp3";
    QTest::newRow("taken six times") << stem << 6 << stem + " (7).mp3";
    // With UNIQUE_NAME_TRIES taken, the plain name and " (2)" up to that number exist, so " (100)"
    // is the last free try; one more taken and no file is made.
    QTest::newRow("the last try") << stem << nuvelta::UNIQUE_NAME_TRIES << stem + " (100).mp3";
    QTest::newRow("every try taken") << stem << nuvelta::UNIQUE_NAME_TRIES + 1 << QString();
    // The number still fits: the stem gives way to it.
    QTest::newRow("a long stem, taken")
        << QString(250, u'ı') << 1 << QString(123, u'ı') + " (2).mp3";
}

// The first free name is made, with its file, and the files that were there keep what they held.
void RecordingNamesTest::never_overwrites() {
    QFETCH(QString, stem);
    QFETCH(int, taken);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QStringList existing;
    // The existing names are fitted with fitted_file_name, so for a long stem they are the same
    // names create_unique_file tries.
    for (int i = 0; i < taken; ++i)
        existing.append(
            i == 0 ? nuvelta::fitted_file_name(stem, u".mp3")
                   : nuvelta::fitted_file_name(stem, QStringLiteral(" (%1).mp3").arg(i + 1)));
    QCOMPARE(touch(QDir(dir.path()), existing), QStringList());

    // The file comes back open and owned by the caller, or null when every try was taken; the null
    // case compares as an empty name.
    const std::unique_ptr<QFile> file = nuvelta::create_unique_file(QDir(dir.path()), stem, u"mp3");
    QCOMPARE(file ? QFileInfo(file->fileName()).fileName() : QString(), name);
    if (file) {
        // Open for writing and empty: a new file, not one of the existing ones opened again.
        QVERIFY(file->isWritable());
        QCOMPARE(file->size(), qint64(0));
        check_fits(name);
    }
    for (const QString& old : existing) {
        QFile kept(QDir(dir.path()).filePath(old));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("önceki kayıt"));
    }
}

NUVELTA_TEST_MAIN(RecordingNamesTest)
#include "tst_recording_names.moc"
