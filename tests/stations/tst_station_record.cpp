/*
 * Checks how one JSON station record is read as text. Station::parse turns a record into a
 * Station; station_text and station_genre give the text of a key, and is_favorite gives a truth
 * value. The data rows pin down what each JSON type becomes. The second test runs the whole
 * player: odd values written to the stations file are listed on the page, shown as captions when
 * played, and written back byte for byte by save_stations.
 */
#include "stations/station.h"
#include "stations/stations_file.h"
#include "support/harness.h"
#include "support/test_main.h"

using namespace nuvelta::test;
using nuvelta::Station;

// A hand-edited file can hold any value under any key: readers take a text form of it and
// never fail, and the record goes back to the file as it came.
class StationRecordTest : public QObject {
    Q_OBJECT

private slots:
    void text_forms_data();
    void text_forms();
    void odd_values_survive_the_player();
};

void StationRecordTest::text_forms_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<bool>("favorite");

    QTest::newRow("texts") << QByteArray(R"({"name": "Kral FM", "genre": "Pop", "favorite": true})")
                           << "Kral FM"
                           << "Pop" << true;
    // A missing genre reads as "Genel" while a missing name reads empty. A null genre stays empty,
    // so the fill-in applies only to an absent key.
    QTest::newRow("keys missing") << QByteArray("{}") << ""
                                  << "Genel" << false;
    QTest::newRow("nulls") << QByteArray(R"({"name": null, "genre": null, "favorite": null})") << ""
                           << "" << false;
    // Numbers and booleans read as their JSON spelling. For favorite a number counts as true
    // unless it is 0, so 0 gives false and 2 gives true.
    QTest::newRow("numbers") << QByteArray(R"({"name": 5, "genre": -1.5, "favorite": 0})") << "5"
                             << "-1.5" << false;
    QTest::newRow("non-zero number") << QByteArray(R"({"favorite": 2})") << ""
                                     << "Genel" << true;
    QTest::newRow("booleans") << QByteArray(R"({"name": true, "genre": false, "favorite": false})")
                              << "true"
                              << "false" << false;
    // Containers give their compact JSON text, with ü kept as itself. For favorite, a non-empty
    // container or text counts as true, even the text "false"; an empty one counts as false.
    QTest::newRow("containers")
        << QByteArray(R"({"name": ["a", 1], "genre": {"k": "ü"}, "favorite": [0]})") << R"(["a",1])"
        << R"({"k":"ü"})" << true;
    QTest::newRow("empty containers") << QByteArray(R"({"favorite": {}})") << ""
                                      << "Genel" << false;
    QTest::newRow("texts as favourite") << QByteArray(R"({"favorite": "false"})") << ""
                                        << "Genel" << true;
    QTest::newRow("empty text as favourite") << QByteArray(R"({"favorite": ""})") << ""
                                             << "Genel" << false;
}

void StationRecordTest::text_forms() {
    QFETCH(QByteArray, record);
    QFETCH(QString, name);
    QFETCH(QString, genre);
    QFETCH(bool, favorite);
    const Station station = Station::parse(record.toStdString());
    QCOMPARE(QString::fromStdString(nuvelta::station_text(station, "name")), name);
    QCOMPARE(QString::fromStdString(nuvelta::station_genre(station)), genre);
    QCOMPARE(nuvelta::is_favorite(station), favorite);
}

void StationRecordTest::odd_values_survive_the_player() {
    WorkDir dir;
    const QByteArray file = R"([
    {
        "name": 5,
        "url": null,
        "genre": [
            "Pop"
        ],
        "favorite": "evet"
    },
    {
        "name": {
            "tr": "Süper"
        },
        "genre": "Pop",
        "favorite": 1
    }
])";
    dir.write(QString::fromLatin1(nuvelta::STATIONS_FILE), file);
    PlayerFixture fixture;
    // The file is read when the fixture loads, so it must be in place first.
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();

    // Listed, played and saved without a fault; the values stay as they were.
    QVERIFY(fixture.wait_for("document.querySelectorAll('[data-idx]').length === 2"));
    player.handle_web_command(QStringLiteral("play_station"), QStringLiteral("0"));
    player.handle_web_command(QStringLiteral("play_station"), QStringLiteral("1"));
    // Captions are the text form in capitals: the number 5 shows as "5", and the object {"tr":
    // "Süper"} shows as its compact JSON upper-cased, keys included.
    QCOMPARE(fixture.calls().of(u"setStationInfo"),
             QStringList({R"(setStationInfo("5");)", R"(setStationInfo("{\"TR\":\"SÜPER\"}");)"}));
    player.save_stations();
    // The file is already in the layout the formatter writes, so a save that changes nothing
    // reproduces it exactly. The array genre and the text favorite "evet" are neither filled in
    // nor converted.
    QCOMPARE(dir.read(QString::fromLatin1(nuvelta::STATIONS_FILE)), file);
}

NUVELTA_TEST_MAIN(StationRecordTest)
#include "tst_station_record.moc"
