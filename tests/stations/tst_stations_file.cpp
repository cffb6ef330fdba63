/*
 * Tests reading and writing the stations file. Reading gives a StationsFileState (Missing,
 * Unusable, Inexact or Usable) and a list, falling back to the built-in list. The test checks how
 * the list is laid out when written and how it parses back. A save replaces a usable file
 * directly. It first copies an unusable or inexact file to ".bak". It leaves in place anything it
 * cannot copy. When the write fails it keeps the edit in memory. BlockedSave makes a save fail in
 * three ways, on a tmpfs of its own or with the immutable flag, and undoes this afterwards.
 */
#include "bridge/page_functions.h"
#include "stations/default_stations.h"
#include "stations/station_editing.h"
#include "stations/station_markup.h"
#include "stations/stations_file.h"
#include "support/harness.h"
#include "support/probes.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace nuvelta::test;
using nuvelta::StationList;

namespace {

// A relative name, so it is found in whatever directory is current; BlockedSave switches to its
// own.
const QString FILE_NAME = QString::fromLatin1(nuvelta::STATIONS_FILE);

// Comparisons go through the bytes the program would write, so lists are compared in the written
// layout.
QByteArray file_bytes(const StationList& stations) {
    return QByteArray::fromStdString(nuvelta::format_station_list(stations));
}

StationList parse(const char* json) {
    return StationList::parse(json);
}

// A stations.json that cannot be replaced, in a working directory of its own: on a read-only
// or a full tmpfs, or marked immutable. The way is undone on destruction.
class BlockedSave {
public:
    enum Way { ReadOnlyFilesystem, FullFilesystem, ImmutableFile };

    // previous is taken before the switch so the destructor can return to it. The tmpfs is mounted
    // over the empty temporary directory so that its 64 KiB limit and its remounts touch only this
    // test. If mounting fails, only the reason is kept and nothing is written; block() then hands
    // it back.
    BlockedSave(Way way, const QByteArray& content)
        : way(way)
        , previous(QDir::currentPath()) {
        if (way != ImmutableFile) {
            if (::mount("tmpfs", path().constData(), "tmpfs", 0, "size=64k") != 0) {
                failure = "cannot mount a tmpfs: " + error();
                return;
            }
            mounted = true;
        }
        QDir::setCurrent(dir.path());
        write(FILE_NAME, content);
    }
    // lift() comes first so the tmpfs is writable again or chattr -i is undone while the file is
    // still reachable. The detached unmount runs in this body, before the member QTemporaryDir is
    // destroyed, so that destructor removes the directory underneath.
    ~BlockedSave() {
        lift();
        QDir::setCurrent(previous);
        if (mounted)
            ::umount2(path().constData(), MNT_DETACH);
    }

    // Empty when the save is now blocked, else why not.
    QString block() {
        // A failed mount from the constructor is reported here, so the caller can skip rather than
        // fail.
        if (!failure.isEmpty())
            return failure;
        switch (way) {
        case ReadOnlyFilesystem:
            // The remount changes the flags of the tmpfs already on the directory; afterwards no
            // file in it can be created or written.
            if (::mount(nullptr, path().constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") !=
                0)
                return "cannot make the tmpfs read-only: " + error();
            break;
        case FullFilesystem: {
            // Unbuffered writes reach the filesystem at once, so the loop stops at the first short
            // write, when the 64 KiB tmpfs is full. That leaves no room for a temporary copy of
            // stations.json.
            QFile filler(dir.filePath("filler"));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return "cannot create the filler";
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            break;
        }
        case ImmutableFile:
            // Only the file is made unchangeable, so the directory stays writable and a save fails
            // on replacing it.
            if (!set_immutable(true))
                return "cannot mark the file immutable (chattr +i): " + error();
            break;
        }
        // Set only on success, so lift() does nothing when block() failed or was never called.
        blocked = true;
        return {};
    }

    void lift() {
        if (!blocked)
            return;
        // Cleared before undoing, so a second call does nothing, such as the destructor's after a
        // test's own lift().
        blocked = false;
        switch (way) {
        case ReadOnlyFilesystem:
            ::mount(nullptr, path().constData(), nullptr, MS_REMOUNT, "size=64k");
            break;
        case FullFilesystem:
            QFile::remove(dir.filePath("filler"));
            break;
        case ImmutableFile:
            set_immutable(false);
            break;
        }
    }

    // Reads inside the temporary directory whatever the current one is; a missing or unreadable
    // file gives an empty array.
    [[nodiscard]] QByteArray read(const QString& name) const {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden names are listed too, so a temporary file left by a failed save shows up even if its
    // name starts with a dot.
    [[nodiscard]] QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    [[nodiscard]] QByteArray path() const { return QFile::encodeName(dir.path()); }
    static QString error() { return QString::fromLocal8Bit(std::strerror(errno)); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
    }
    bool set_immutable(bool on) const {
        // The flags are read first and only FS_IMMUTABLE_FL is set or cleared, so the file's other
        // flags are kept. Failure of either ioctl gives false with errno left for error().
        const int fd = ::open(QFile::encodeName(dir.filePath(FILE_NAME)).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    Way way;
    QString previous;
    QTemporaryDir dir;
    QString failure;
    // Set only when this object mounted the tmpfs, so the destructor unmounts nothing it did not
    // mount.
    bool mounted = false;
    bool blocked = false;
};

} // namespace

class StationsFileTest : public QObject {
    Q_OBJECT

private slots:
    void eight_line_example();
    void format_data();
    void format();
    void load_data();
    void load();
    void genre_fill_in_and_further_keys();
    void unusable_file_is_kept_data();
    void unusable_file_is_kept();
    void file_written_back_otherwise_is_kept_data();
    void file_written_back_otherwise_is_kept();
    void file_that_cannot_be_copied_stays_data();
    void file_that_cannot_be_copied_stays();
    void failed_save_data();
    void failed_save();
};

// An empty array loads as an empty list, not the built-in one. One added station is saved with
// four spaces per level, keys in the order name, url, genre, favorite, and letters outside ASCII
// written as UTF-8 without escapes.
void StationsFileTest::eight_line_example() {
    WorkDir dir;
    dir.write(FILE_NAME, "[]");
    RadioPlayer player(PlayerFixture::unreachable_banner());
    QCOMPARE(file_bytes(player.stations), QByteArray("[]"));
    player.stations.push_back(nuvelta::make_station("Süper FM", "", "Yabancı"));
    player.save_stations();
    QCOMPARE(dir.read(FILE_NAME), QByteArray("[\n"
                                             "    {\n"
                                             "        \"name\": \"Süper FM\",\n"
                                             "        \"url\": \"\",\n"
                                             "        \"genre\": \"Yabancı\",\n"
                                             "        \"favorite\": false\n"
                                             "    }\n"
                                             "]"));
}

void StationsFileTest::format_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty list") << QByteArray("[]") << QByteArray("[]");
    QTest::newRow("escapes") << QByteArray(
                                    R"([{"name": "q\" b\\ n\n t\t r\r b\b f\f u\u0001\u001f /"}])")
                             << QByteArray(
                                    "[\n    {\n        \"name\": \"q\\\" b\\\\ n\\n t\\t r\\r "
                                    "b\\b f\\f u\\u0001\\u001f /\"\n    }\n]");
    // Letters outside ASCII are written raw, as are DEL and U+2028; a surrogate pair is joined
    // into one four-byte UTF-8 character.
    QTest::newRow("letters as themselves")
        << QByteArray(R"([{"name": "\u00fc\u0131\u015f \ud83d\udcfb \u007f\u2028"}])")
        << QByteArray("[\n    {\n        \"name\": \"üış 📻 \x7f\u2028\"\n    }\n]");
    // Keys keep the order they were read in, not sorted (z before n, b before a). Empty containers
    // stay on one line as {} and [], and each level adds four spaces.
    QTest::newRow("nested values")
        << QByteArray(R"([{"z": {"b": [1, {}], "a": [], "c": {"d": null}}, "n": -1.5}, {}])")
        << QByteArray("[\n"
                      "    {\n"
                      "        \"z\": {\n"
                      "            \"b\": [\n"
                      "                1,\n"
                      "                {}\n"
                      "            ],\n"
                      "            \"a\": [],\n"
                      "            \"c\": {\n"
                      "                \"d\": null\n"
                      "            }\n"
                      "        },\n"
                      "        \"n\": -1.5\n"
                      "    },\n"
                      "    {}\n"
                      "]");
}

void StationsFileTest::format() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, file);
    const StationList stations = parse(list.constData());
    QCOMPARE(file_bytes(stations), file);
    // Parsing the written bytes gives back an equal list, so the layout loses nothing these rows
    // hold.
    QVERIFY(nuvelta::parse_station_list(file.toStdString()) == std::optional(stations));
}

void StationsFileTest::load_data() {
    QTest::addColumn<QString>("kind"); // "file", "directory", "fifo" or "none"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected"); // empty: the built-in list
    QTest::addColumn<int>("state");

    constexpr int usable = int(nuvelta::StationsFileState::Usable);
    constexpr int unusable = int(nuvelta::StationsFileState::Unusable);
    constexpr int missing = int(nuvelta::StationsFileState::Missing);
    const QByteArray one = R"([{"name": "A", "url": "http://127.0.0.1/a"}])";

    // A missing file has a state of its own, though like an unusable one it gives the built-in
    // list.
    QTest::newRow("missing") << "none" << QByteArray() << QByteArray() << missing;
    QTest::newRow("empty array") << "file" << QByteArray("[]") << QByteArray("[]") << usable;
    QTest::newRow("one record") << "file" << one << one << usable;
    // White space, CRLF included, may stand around the array, and the file is still usable.
    QTest::newRow("white space and CRLF")
        << "file" << QByteArray("\r\n\t [\r\n{\"name\": \"A\"}\r\n] \r\n")
        << QByteArray(R"([{"name": "A"}])") << usable;
    // Only a single UTF-8 JSON array whose elements are all objects is usable. A byte-order mark,
    // another encoding, any other top-level value, a non-object element or text after the array
    // makes the file unusable.
    QTest::newRow("empty file") << "file" << QByteArray() << QByteArray() << unusable;
    QTest::newRow("only white space") << "file" << QByteArray(" \n") << QByteArray() << unusable;
    QTest::newRow("invalid JSON") << "file" << QByteArray("[{\"name\": }]") << QByteArray()
                                  << unusable;
    QTest::newRow("text after the value")
        << "file" << QByteArray("[] []") << QByteArray() << unusable;
    QTest::newRow("byte-order mark") << "file"
                                     << "\xEF\xBB\xBF" + one << QByteArray() << unusable;
    QTest::newRow("Latin-1, not UTF-8")
        << "file" << QByteArray("[{\"name\": \"S\xFCper FM\"}]") << QByteArray() << unusable;
    QTest::newRow("UTF-16") << "file" << QByteArray("[\0]\0", 4) << QByteArray() << unusable;
    QTest::newRow("an object") << "file" << QByteArray(R"({"name": "A"})") << QByteArray()
                               << unusable;
    QTest::newRow("a number") << "file" << QByteArray("1") << QByteArray() << unusable;
    QTest::newRow("a text") << "file" << QByteArray("\"[]\"") << QByteArray() << unusable;
    QTest::newRow("null") << "file" << QByteArray("null") << QByteArray() << unusable;
    QTest::newRow("array of numbers") << "file" << QByteArray("[1, 2]") << QByteArray() << unusable;
    QTest::newRow("one element not an object")
        << "file" << QByteArray(R"([{"name": "A"}, null])") << QByteArray() << unusable;
    // 100000 nested arrays inside a record must be turned down as unusable, like any other bad
    // file.
    QTest::newRow("nested beyond reason")
        << "file"
        << "[{\"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}]" << QByteArray()
        << unusable;
    QTest::newRow("a directory") << "directory" << QByteArray() << QByteArray() << unusable;
    // A named pipe with no writer must not hold up the load; it ends as unusable.
    QTest::newRow("a named pipe") << "fifo" << QByteArray() << QByteArray() << unusable;
}

void StationsFileTest::load() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(int, state);
    WorkDir dir;
    if (kind == "file")
        dir.write(FILE_NAME, content);
    else if (kind == "directory")
        QVERIFY(QDir(dir.path()).mkdir(FILE_NAME));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path(FILE_NAME)).constData(), 0600), 0);

    const auto loaded = nuvelta::read_stations_file(FILE_NAME);
    QCOMPARE(int(loaded.state), state);
    // The state and the list are both checked; an empty expected value means the built-in list.
    QCOMPARE(file_bytes(loaded.stations),
             file_bytes(expected.isEmpty() ? nuvelta::default_station_list()
                                           : parse(expected.constData())));
    // Reading never rewrites the file, whatever state it gives.
    if (kind == "file")
        QCOMPARE(dir.read(FILE_NAME), content);
}

void StationsFileTest::genre_fill_in_and_further_keys() {
    WorkDir dir;
    const QByteArray content = R"([
        {"name": "A", "extra": {"k": [1, {"deep": true}]}, "url": "u"},
        {"name": "B", "url": "v", "genre": null},
        {"name": "C", "url": "w", "genre": "Haber", "favorite": true}
    ])";
    dir.write(FILE_NAME, content);
    RadioPlayer player(PlayerFixture::unreachable_banner());
    // Shown with "Genel" already, written with it at the next save; nothing written yet.
    QVERIFY(player.stations[0]["genre"] == "Genel");
    QCOMPARE(dir.read(FILE_NAME), content);

    // "Genel" is appended after the record's last key, and only where genre is absent; the null
    // genre of B stays null. Further keys keep their nesting and order.
    player.save_stations();
    QCOMPARE(dir.read(FILE_NAME), QByteArray(R"([
    {
        "name": "A",
        "extra": {
            "k": [
                1,
                {
                    "deep": true
                }
            ]
        },
        "url": "u",
        "genre": "Genel"
    },
    {
        "name": "B",
        "url": "v",
        "genre": null
    },
    {
        "name": "C",
        "url": "w",
        "genre": "Haber",
        "favorite": true
    }
])"));
    // A usable file is replaced without a backup.
    QVERIFY(!dir.exists(FILE_NAME + ".bak"));
}

void StationsFileTest::unusable_file_is_kept_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("older_copy");
    QTest::newRow("invalid JSON") << QByteArray("[{\"name\": \"Benim radyom\",]") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[]") << false;
    QTest::newRow("not UTF-8") << QByteArray("[{\"name\": \"S\xFCper\"}]") << false;
    QTest::newRow("wrong shape") << QByteArray(R"({"stations": []})") << false;
    // 1e400 is beyond any double, so the file is unusable, not merely inexact.
    QTest::newRow("number past any double")
        << QByteArray(R"([{"name": "A", "x": 1e400}])") << false;
    // An existing .bak is overwritten by the copy of the unusable file.
    QTest::newRow("older copy replaced") << QByteArray("[oops") << true;
}

void StationsFileTest::unusable_file_is_kept() {
    QFETCH(QByteArray, content);
    QFETCH(bool, older_copy);
    WorkDir dir;
    dir.write(FILE_NAME, content);
    if (older_copy)
        dir.write(FILE_NAME + ".bak", "older copy");

    RadioPlayer player(PlayerFixture::unreachable_banner());
    QCOMPARE(file_bytes(player.stations), file_bytes(nuvelta::default_station_list()));
    // Loading falls back to the built-in list but leaves the bad file as it is.
    QCOMPARE(dir.read(FILE_NAME), content); // untouched at start

    player.stations.erase(0);
    player.save_stations();
    // The first save that replaces the file keeps what was there as .bak before writing the list
    // in memory.
    QCOMPARE(dir.read(FILE_NAME + ".bak"), content);
    QCOMPARE(dir.read(FILE_NAME), file_bytes(player.stations));

    // Later saves replace the usable file and leave the copy alone.
    player.stations.erase(0);
    player.save_stations();
    QCOMPARE(dir.read(FILE_NAME + ".bak"), content);
    QCOMPARE(dir.read(FILE_NAME), file_bytes(player.stations));
}

void StationsFileTest::file_written_back_otherwise_is_kept_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exact");
    // These values would be written back otherwise, so the file is Inexact: integers past 64 bits,
    // more digits than a double carries, and a key repeated within one object. Other spellings of
    // the same numbers, the 64-bit unsigned maximum and signed minimum, and a key that appears
    // once in each of several objects leave it Usable.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"([{"name": "A", "x": 123456789012345678901234567890}])") << false;
    QTest::newRow("more digits than a double")
        << QByteArray(R"([{"name": "A", "x": 0.10000000000000000001}])") << false;
    QTest::newRow("repeated key") << QByteArray(R"([{"name": "A", "url": "u", "name": "B"}])")
                                  << false;
    QTest::newRow("repeated key deep inside")
        << QByteArray(R"([{"name": "A", "x": [{"k": 1, "k": 2}]}])") << false;
    QTest::newRow("other spellings of the same numbers")
        << QByteArray(R"([{"name": "A", "x": [1.50, 15e-1, 1E2, -0.0, 0.1, 2.5e+300]}])") << true;
    QTest::newRow("64-bit extremes")
        << QByteArray(R"([{"name": "A", "x": [18446744073709551615, -9223372036854775808]}])")
        << true;
    QTest::newRow("one key in many objects")
        << QByteArray(R"([{"name": "A", "x": {"name": 1}}, {"name": "B"}])") << true;
}

// Some values the JSON library cannot carry exactly; the stations still load, and the file as
// the user wrote it is kept beside the first save that replaces it.
void StationsFileTest::file_written_back_otherwise_is_kept() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exact);
    WorkDir dir;
    dir.write(FILE_NAME, content);
    // The state is read directly from the full path; the player below loads the same file by its
    // bare name.
    QCOMPARE(nuvelta::read_stations_file(dir.path(FILE_NAME)).state,
             exact ? nuvelta::StationsFileState::Usable : nuvelta::StationsFileState::Inexact);

    RadioPlayer player(PlayerFixture::unreachable_banner());
    // Expected is the parse of the same bytes with genres filled in, so inexact values still load
    // as the parser reads them.
    StationList expected = parse(content.constData());
    nuvelta::fill_in_genres(expected);
    QVERIFY(player.stations == expected);
    player.save_stations();
    // A backup appears only when the file was inexact, and then it holds the bytes exactly as
    // written.
    QCOMPARE(QFileInfo::exists(dir.path(FILE_NAME + ".bak")), !exact);
    if (!exact)
        QCOMPARE(dir.read(FILE_NAME + ".bak"), content);
    QCOMPARE(dir.read(FILE_NAME), file_bytes(player.stations));
}

void StationsFileTest::file_that_cannot_be_copied_stays_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a named pipe") << "fifo";
}

// Without a copy of what stands there, a save must not replace it: the edit stays in memory.
void StationsFileTest::file_that_cannot_be_copied_stays() {
    QFETCH(QString, kind);
    WorkDir dir;
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(FILE_NAME));
        // A file inside shows that the directory is neither removed nor recreated by the saves.
        dir.write(FILE_NAME + "/inside", "kept");
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path(FILE_NAME)).constData(), 0600), 0);
    }
    RadioPlayer player(PlayerFixture::unreachable_banner());
    player.stations.erase(0);
    player.save_stations();
    // A second save must also leave it in place, not only the first.
    player.save_stations();

    struct stat status {};
    QCOMPARE(::lstat(QFile::encodeName(dir.path(FILE_NAME)).constData(), &status), 0);
    QVERIFY(kind == "directory" ? S_ISDIR(status.st_mode) : S_ISFIFO(status.st_mode));
    if (kind == "directory")
        QCOMPARE(dir.read(FILE_NAME + "/inside"), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(dir.path(FILE_NAME + ".bak")));
    // The player started from the built-in list because the path is unusable; the removed station
    // stays removed in memory.
    QCOMPARE(player.stations.size(), nuvelta::default_station_list().size() - 1);
}

void StationsFileTest::failed_save_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("read-only filesystem") << int(BlockedSave::ReadOnlyFilesystem);
    QTest::newRow("full filesystem") << int(BlockedSave::FullFilesystem);
    QTest::newRow("immutable file") << int(BlockedSave::ImmutableFile);
}

void StationsFileTest::failed_save() {
    QFETCH(int, way);
    // Content is already in the written layout, so an untouched file compares byte for byte.
    const QByteArray content = file_bytes(parse(R"([{"name": "A", "url": "u", "genre": "Pop"}])"));
    // Set up before the player so that it loads the one station from the temporary directory.
    BlockedSave save(BlockedSave::Way(way), content);
    RadioPlayer player(PlayerFixture::unreachable_banner());
    // Attached before any command, so every page call after loading is recorded.
    PageCalls calls(player);
    QCOMPARE(player.stations.size(), std::size_t(1));
    if (const QString why = save.block(); !why.isEmpty())
        QSKIP(qPrintable(why + "; this way of failing a save cannot be tried here"));
    // Taken after blocking, so a filler file made to fill the tmpfs is part of the baseline.
    const QStringList before = save.entries();

    // The user marks the station as a favourite: the save fails, unseen.
    {
        PopupWatcher popups(nuvelta::ADD_FAVORITE_TEXT);
        player.handle_web_command(QStringLiteral("contextmenu"), QStringLiteral("0"));
        // Exactly one popup menu opens for the station's context menu while the watcher is alive.
        QCOMPARE(popups.menus.size(), 1);
    }
    QCOMPARE(save.read(FILE_NAME), content);
    QCOMPARE(save.entries(), before); // no temporary file left behind
    QVERIFY(player.stations[0]["favorite"] == true);
    // The page still shows the list in memory.
    QCOMPARE(calls.all, QStringList({nuvelta::page::loadStations(QString::fromStdString(
                            nuvelta::station_list_markup(player.stations)))}));

    // The program runs on, and the next save that can be made writes the list in memory.
    player.handle_web_command(QStringLiteral("volume"), QStringLiteral("40"));
    // A later command still takes effect after the failed save.
    QCOMPARE(player._cached_vol, 40);
    save.lift();
    player.save_stations();
    // Once the way is lifted, an ordinary save writes the favourite that failed before, so the
    // edit was kept in memory.
    QCOMPARE(save.read(FILE_NAME), file_bytes(player.stations));
}

NUVELTA_TEST_MAIN(StationsFileTest)
#include "tst_stations_file.moc"
