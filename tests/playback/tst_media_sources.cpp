// Which source elements the media back end keeps: only those that read from the network.
#include "playback/media_sources.h"
#include "support/test_main.h"

#include <gst/gst.h>

class MediaSourcesTest : public QObject {
    Q_OBJECT

private slots:
    void reads_only_network_data();
    void reads_only_network();
    void only_network_addresses_open_data();
    void only_network_addresses_open();
};

void MediaSourcesTest::reads_only_network_data() {
    QTest::addColumn<QStringList>("schemes");
    QTest::addColumn<bool>("network");
    QTest::newRow("the HTTP source") << QStringList{"http", "https", "icy", "icyx"} << true;
    QTest::newRow("upper case") << QStringList{"HTTPS"} << true;
    QTest::newRow("a local file") << QStringList{"file"} << false;
    QTest::newRow("files among others") << QStringList{"http", "file"} << false;
    QTest::newRow("GIO's schemes") << QStringList{"file", "smb", "sftp", "ftp"} << false;
    QTest::newRow("none at all") << QStringList{} << false;
}

void MediaSourcesTest::reads_only_network() {
    QFETCH(QStringList, schemes);
    QFETCH(bool, network);
    QCOMPARE(nuvelta::reads_only_network(schemes), network);
}

void MediaSourcesTest::only_network_addresses_open_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://127.0.0.1:9/canli" << true;
    QTest::newRow("https") << "https://127.0.0.1:9/canli" << true;
    QTest::newRow("a local file") << "file:///etc/hostname" << false;
    QTest::newRow("a share") << "smb://127.0.0.1/radyo" << false;
    QTest::newRow("a data address") << "data:audio/mpeg;base64,AAAA" << false;
    QTest::newRow("an app's own source") << "appsrc://" << false;
}

// The registry as the player's back end sees it, asked the way an HLS demuxer asks it for the
// element that is to read a segment: also after the plugins that hold such elements have
// loaded, as they do when a pipeline first needs one of their other elements.
void MediaSourcesTest::only_network_addresses_open() {
    QFETCH(QString, address);
    QFETCH(bool, opens);
    QVERIFY(nuvelta::admit_only_network_sources());
    for (const char* plugin : {"coreelements", "app", "giosrc", "gio"})
        if (GstPlugin* loaded = gst_plugin_load_by_name(plugin))
            gst_object_unref(loaded);
    GstElement* source =
        gst_element_make_from_uri(GST_URI_SRC, address.toUtf8().constData(), nullptr, nullptr);
    QCOMPARE(source != nullptr, opens);
    if (source != nullptr)
        gst_object_unref(source);
}

NUVELTA_TEST_MAIN(MediaSourcesTest)
#include "tst_media_sources.moc"
