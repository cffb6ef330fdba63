#include "support/generated_stations.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include "stations/stations_file.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

using namespace nuvelta::test;

namespace {

const QString STATIONS = QString::fromLatin1(nuvelta::STATIONS_FILE);

// What a killed save_loop said: the last generation it began to save and the last it finished.
struct SaveLog {
    int begun = -1;
    int finished = -1;
};

SaveLog read_save_log(const QByteArray& output) {
    SaveLog log;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        if (words[0] == "saving")
            log.begun = words[1].toInt();
        else if (words[0] == "saved")
            log.finished = words[1].toInt();
    }
    return log;
}

// The generation that a file claims to hold, when it holds exactly that generated list.
std::optional<int> generation_in(const QByteArray& bytes) {
    const auto list =
        nuvelta::parse_station_list(std::string_view(bytes.constData(), bytes.size()));
    if (!list || list->empty() || !(*list)[0].contains("generation"))
        return std::nullopt;
    const int generation = (*list)[0]["generation"].get<int>();
    if (*list != generated_station_list(generation))
        return std::nullopt;
    return generation;
}

// A small tmpfs mounted on a temporary directory for the life of the object.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const QString& size) {
        if (dir.isValid())
            mounted = QProcess::execute(QStringLiteral("mount"),
                                        {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                         QStringLiteral("-o"), QStringLiteral("size=") + size,
                                         QStringLiteral("tmpfs"), dir.path()}) == 0;
    }
    ~SmallFilesystem() {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir.path()});
    }
    [[nodiscard]] bool ok() const { return mounted; }
    [[nodiscard]] QString root() const { return dir.path(); }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }

    // Writes a filler file until the filesystem refuses more.
    void fill() const {
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QTemporaryDir dir;
    bool mounted = false;
};

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CrashSafeSaveTest : public QObject {
    Q_OBJECT

private slots:
    void kill_during_saves_leaves_a_saved_list();
    void full_filesystem_keeps_old_file();
};

void CrashSafeSaveTest::kill_during_saves_leaves_a_saved_list() {
    WorkDir dir;
    QVERIFY(nuvelta::write_stations_file(STATIONS, generated_station_list(0)));
    int last_finished = 0;
    int next_generation = 1;
    int killed_mid_save = 0;
    QRandomGenerator random(9);

    constexpr int KILLS = 50;
    for (int kill = 0; kill < KILLS; ++kill) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(NUVELTA_SAVE_LOOP),
                    {dir.path(), QString::number(next_generation)});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // A random moment within the first few saves; a 10,000-station save takes a while.
        nuvelta::test::spin(int(random.bounded(20, 1500)));
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const SaveLog log = read_save_log(child.readAllStandardOutput());
        if (log.begun > log.finished)
            ++killed_mid_save;
        if (log.finished >= 0)
            last_finished = log.finished;

        const auto found = generation_in(dir.read(STATIONS));
        QVERIFY2(found.has_value(), qPrintable(QStringLiteral("kill %1: damaged file").arg(kill)));
        // The file holds the last finished save, or the one the kill interrupted if its
        // replacement had already happened: never an older list, never a mixture.
        QVERIFY2(*found == last_finished || *found == log.begun,
                 qPrintable(QStringLiteral("kill %1: generation %2, last finished %3, begun %4")
                                .arg(kill)
                                .arg(*found)
                                .arg(last_finished)
                                .arg(log.begun)));
        last_finished = *found;
        next_generation = std::max(next_generation, log.begun + 1);
        // No temporary file is left behind to pile up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{STATIONS});
    }
    qInfo("%d kills, %d of them during a save, %d generations saved; no damaged file", KILLS,
          killed_mid_save, next_generation - 1);
}

void CrashSafeSaveTest::full_filesystem_keeps_old_file() {
    SmallFilesystem disk(QStringLiteral("2m"));
    if (!disk.ok())
        QSKIP("cannot mount a tmpfs here");
    const QString stations = disk.path(STATIONS);
    QVERIFY(nuvelta::write_stations_file(stations, generated_station_list(1, 20)));
    const QByteArray old_bytes = file_bytes(stations);
    disk.fill();

    // The bare save: refused, the old file untouched, nothing left behind.
    QVERIFY(!nuvelta::write_stations_file(stations, generated_station_list(2, 2000)));
    QCOMPARE(file_bytes(stations), old_bytes);
    QCOMPARE(QDir(disk.root()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("filler"), STATIONS}));

    // The program's own save, from a player running in that directory.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(disk.root());
    {
        PlayerFixture fixture;
        QVERIFY(fixture.wait_loaded());
        RadioPlayer& player = fixture.player();
        QVERIFY(player.stations == generated_station_list(1, 20));
        player.stations = generated_station_list(3, 2000);
        player.save_stations();
        QCOMPARE(file_bytes(stations), old_bytes);

        // Still running and answering: a real click on the page reaches the program.
        fixture.calls().clear();
        QVERIFY(fixture.click("#stop"));
        NUVELTA_TRY_COMPARE(fixture.calls().names(),
                            QStringList({"setPlayState", "setTimeInfo", "setStationInfo"}));

        // With room again, the next save goes through.
        QVERIFY(QFile::remove(disk.path(QStringLiteral("filler"))));
        player.save_stations();
        const QByteArray saved = file_bytes(stations);
        const auto reloaded =
            nuvelta::parse_station_list(std::string_view(saved.constData(), saved.size()));
        QVERIFY(reloaded.has_value());
        QVERIFY(*reloaded == generated_station_list(3, 2000));
    }
    QDir::setCurrent(previous);
}

NUVELTA_TEST_MAIN(CrashSafeSaveTest)
#include "tst_crash_safe_save.moc"
