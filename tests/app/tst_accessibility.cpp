// The page checked by axe-core in each of the states a user reaches with clicks: the real page,
// its real rendering (contrast is measured on what Chromium drew), real servers on loopback.
#include "directory/directory_endpoints.h"
#include "recording/recorder.h"
#include "recording/recording_control.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "support/icecast.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace nuvelta::test;

namespace {

// What the station list holds: three stations on a loopback stream, none, or a first one whose
// server refuses every connection.
// built_in: no stations.json, so the example list serves and the page says so above it.
enum class Stations { playable, none, refusing, built_in };

// The rule sets the page is held to, none of their rules turned off.
const char* const AXE_RUN = R"JS(
window.nuveltaAxe = null;
axe.run(document, {
  runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa',
                                  'best-practice']},
  resultTypes: ['violations'],
}).then(
  (r) => { window.nuveltaAxe = JSON.stringify({
             violations: r.violations.map((v) => ({id: v.id, impact: v.impact, help: v.help,
                                                   nodes: v.nodes.map((n) => n.target.join(' '))})),
             applied: r.passes.concat(r.incomplete).map((v) => v.id)}); },
  (e) => { window.nuveltaAxe = JSON.stringify({error: String(e)}); });
true;
)JS";

QByteArray directory_answer(const QUrl& stream) {
    QJsonArray list;
    const QList<std::pair<QString, QString>> stations = {
        {u"Kral Pop"_qs, u"pop,türkçe pop"_qs},
        {u"Radyo Türkü"_qs, u"türkü,halk"_qs},
        {u"BBC World Service"_qs, u"news,talk"_qs}};
    int n = 0;
    for (const auto& [name, tags] : stations)
        list.append(QJsonObject{
            {"stationuuid", QStringLiteral("9617a958-0601-11e8-ae97-52543be04c8%1").arg(n++)},
            {"name", name},
            {"url", stream.toString()},
            {"url_resolved", stream.toString()},
            {"homepage", "https://radyo.example/"},
            {"favicon", "https://radyo.example/icon.png"},
            {"tags", tags},
            {"countrycode", "TR"},
            {"codec", "MP3"},
            {"bitrate", 128},
            {"votes", 1200},
            {"lastcheckok", 1}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray history_file() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray list;
    const QList<std::pair<QString, QString>> heard = {
        {u"Barış Manço — Gülpembe"_qs, u"Radyo Bir"_qs},
        {u"Sezen Aksu — Firuze"_qs, u"Radyo İki"_qs},
        {u"Tarkan — Kuzu Kuzu"_qs, u"Radyo Bir"_qs}};
    int minutes = 0;
    for (const auto& [title, station] : heard)
        list.append(
            QJsonObject{{"title", title},
                        {"station", station},
                        {"began", now.addSecs(-60 * (minutes += 4)).toString(Qt::ISODate)}});
    return QJsonDocument(list).toJson();
}

// Every violation, one a line: its rule, its impact, what it asks for and where.
QString violations_of(const QJsonObject& result) {
    if (result.contains(u"error"))
        return u"axe.run failed: "_qs + result.value(u"error").toString();
    QStringList lines;
    for (const QJsonValue& v : result.value(u"violations").toArray()) {
        const QJsonObject o = v.toObject();
        QStringList nodes;
        for (const QJsonValue& n : o.value(u"nodes").toArray())
            nodes << n.toString();
        lines << QStringLiteral("%1 (%2): %3 at %4")
                     .arg(o.value(u"id").toString(), o.value(u"impact").toString(),
                          o.value(u"help").toString(), nodes.join(u", "));
    }
    return lines.join(u'\n');
}

} // namespace

Q_DECLARE_METATYPE(Stations)

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void page_state_has_no_violations_data();
    void page_state_has_no_violations();

private:
    QByteArray axe_source;
};

void AccessibilityTest::initTestCase() {
    trust_test_authority();
    // Missing, the check would pass by checking nothing: it fails instead.
    const QString path = qEnvironmentVariable("NUVELTA_AXE_SCRIPT");
    QFile file(path);
    QVERIFY2(!path.isEmpty() && file.open(QIODevice::ReadOnly),
             qPrintable(u"axe-core not found at \""_qs + path +
                        u"\": run scripts/install-deps.sh test, then configure again"_qs));
    axe_source = file.readAll();
    QVERIFY(!axe_source.isEmpty());
}

void AccessibilityTest::page_state_has_no_violations_data() {
    // What the player starts with, how the user gets from the station list to the state, and
    // what the page shows once there.
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<bool>("directory_answers");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("shown");
    // The recorder fed a stream's start by the test, then started ("on"), or also the stream's
    // end ("ended": the reason line shows); "" for none.
    QTest::addColumn<QString>("recording");
    QTest::newRow("station list") << Stations::playable << true << QStringList{}
                                  << u"document.querySelectorAll('#list .row').length === 3"_qs
                                  << QString();
    QTest::newRow("empty list") << Stations::none << true << QStringList{}
                                << u"!document.getElementById('list-hint').hidden"_qs << QString();
    QTest::newRow("Keşfet")
        << Stations::playable << true << QStringList{u"#tab-discover"_qs}
        << u"document.querySelectorAll('#dir-results .dir-item').length === 3"_qs << QString();
    QTest::newRow("Keşfet unreachable")
        << Stations::playable << false << QStringList{u"#tab-discover"_qs}
        << u"!document.getElementById('dir-retry').hidden"_qs << QString();
    QTest::newRow("Son çalınanlar")
        << Stations::playable << true << QStringList{u"#tab-history"_qs}
        << u"document.querySelectorAll('#history-list .history-item').length === 3"_qs << QString();
    QTest::newRow("clearing asked")
        << Stations::playable << true << QStringList{u"#tab-history"_qs, u"#history-clear"_qs}
        << u"!document.getElementById('history-confirm').hidden"_qs << QString();
    QTest::newRow("settings panel")
        << Stations::playable << true << QStringList{u"#settings-toggle"_qs}
        << u"!document.getElementById('settings-panel').hidden"_qs << QString();
    QTest::newRow("example stations")
        << Stations::built_in << true << QStringList{}
        << u"!document.getElementById('sample-note').hidden"_qs << QString();
    QTest::newRow("sleep menu") << Stations::playable << true << QStringList{u"#sleep"_qs}
                                << u"!document.getElementById('sleep-menu').hidden"_qs << QString();
    QTest::newRow("playing") << Stations::playable << true << QStringList{u"#list .row"_qs}
                             << u"document.getElementById('stream-state').dataset.kind === "
                                "'playing'"_qs
                             << QString();
    // A direct stream played until some of it is kept: the time-shift's row offers "30 sn geri".
    QTest::newRow("some of the stream kept")
        << Stations::playable << true << QStringList{u"#list .row"_qs}
        << u"!document.getElementById('shift-back').hidden"_qs << QString();
    // Then paused (the row's state line, which shows once the row does, is only clicked to know
    // that it shows): how far behind the live point, and "Canlıya dön".
    QTest::newRow("paused behind the live point")
        << Stations::playable << true
        << QStringList{u"#list .row"_qs, u"#shift-state"_qs, u"#pause"_qs}
        << u"!document.getElementById('shift-live').hidden &&"
           " document.getElementById('shift-state').textContent !== ''"_qs
        << QString();
    QTest::newRow("station unreachable")
        << Stations::refusing << true << QStringList{u"#list .row"_qs}
        << u"document.getElementById('stream-state').dataset.kind === 'error'"_qs << QString();
    QTest::newRow("recording")
        << Stations::playable << true << QStringList{}
        << u"document.getElementById('record').getAttribute('aria-pressed') === 'true' &&"
           " document.getElementById('record-label').textContent === 'Kayıt 0:00'"_qs
        << u"on"_qs;
    QTest::newRow("recording ended")
        << Stations::playable << true << QStringList{}
        << u"!document.getElementById('record-reason').hidden"_qs << u"ended"_qs;
}

void AccessibilityTest::page_state_has_no_violations() {
    QFETCH(Stations, stations);
    QFETCH(bool, directory_answers);
    QFETCH(QStringList, clicks);
    QFETCH(QString, shown);
    QFETCH(QString, recording);
    StreamServer stream;
    LoopbackServer directory;
    directory.set_fallback(directory_answers
                               ? Response::ok(directory_answer(stream.url()), "application/json")
                               : Response::status_only(500));
    WorkDir dir;
    if (stations == Stations::none) {
        dir.write(QStringLiteral("stations.json"), "[]");
    } else if (stations != Stations::built_in) {
        QUrl first = stream.url();
        if (stations == Stations::refusing)
            first =
                QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackServer::refusing_port()));
        write_stations(dir, {{u"Yerel Radyo"_qs, first},
                             {u"İkinci Radyo"_qs, stream.url(u"/two.mp3"_qs)},
                             {u"Üçüncü Radyo"_qs, stream.url(u"/three.mp3"_qs)}});
    }
    dir.write(QStringLiteral("history.json"), history_file());
    PlayerFixture fixture(page_dir(), PlayerFixture::unreachable_banner(),
                          DirectoryEndpoints{{directory.origin()}, 15000});
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for(
        stations == Stations::built_in
            ? u"document.querySelectorAll('#list .row').length > 0"_qs
            : QStringLiteral("document.querySelectorAll('#list .row').length === %1")
                  .arg(stations == Stations::none ? 0 : 3)));
    if (!recording.isEmpty()) {
        nuvelta::Recorder& recorder = fixture.player().recording->recorder();
        recorder.stream_began(u"audio/mpeg"_qs);
        recorder.start(u"Yerel Radyo"_qs);
        if (recording == u"ended")
            recorder.stream_ended(true);
    }
    for (const QString& selector : clicks) {
        // A click goes by the input channel and a look by the script channel; the page may not
        // have shown what the previous click opened when the next one is aimed.
        QVERIFY2(fixture.wait_for(QStringLiteral("(function () { const e = document.querySelector("
                                                 "'%1'); return !!e && !e.disabled &&"
                                                 " e.getClientRects().length > 0; })()")
                                      .arg(selector),
                                  60000),
                 qPrintable(selector));
        QVERIFY2(fixture.click(selector), qPrintable(selector));
    }
    QVERIFY2(fixture.wait_for(shown, 120000), qPrintable(shown));

    // Run in the page's own world: the embedder's scripts are not held to the page's policy,
    // which stays as the program ships it.
    QVERIFY(fixture.eval(QString::fromUtf8(axe_source) + u"\n;typeof axe === 'object'"_qs, 30000)
                .toBool());
    QVERIFY(fixture.eval(QString::fromUtf8(AXE_RUN)).toBool());
    QVERIFY(fixture.wait_for(u"window.nuveltaAxe !== null"_qs, 60000));
    const QJsonObject result =
        QJsonDocument::fromJson(fixture.eval(u"window.nuveltaAxe"_qs).toString().toUtf8()).object();
    QVERIFY2(result.contains(u"violations"), qPrintable(violations_of(result)));
    // A check that ran no rule would find nothing: these must have been weighed.
    const QJsonArray applied = result.value(u"applied").toArray();
    for (const char* rule :
         {"color-contrast", "button-name", "aria-allowed-attr", "landmark-one-main"})
        QVERIFY2(applied.contains(QJsonValue(QLatin1String(rule))), rule);
    const QString found = violations_of(result);
    QVERIFY2(found.isEmpty(), qPrintable(u"\n"_qs + found));
}

NUVELTA_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
