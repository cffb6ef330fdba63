// Which source elements the media back end keeps: only those that read from the network.
#include "player/media_sources.h"
#include "support/test_main.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gst/gst.h>

class MediaSourcesTest : public QObject {
    Q_OBJECT

private slots:
    void reads_only_network_data();
    void reads_only_network();
    void only_network_addresses_open_data();
    void only_network_addresses_open();
    void own_device_source_is_built_by_name();
    void lists_video_devices_data();
    void lists_video_devices();
    void only_audio_devices_are_listed();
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
    QTest::newRow("an app's own source, in capitals") << "APPSRC://radyo" << false;
    QTest::newRow("a file descriptor") << "fd://0" << false;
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

// The back end reads a device of the program's own through an appsrc it builds by name, also
// once the plugin that holds it has loaded; no address makes one.
void MediaSourcesTest::own_device_source_is_built_by_name() {
    QVERIFY(nuvelta::admit_only_network_sources());
    if (GstPlugin* loaded = gst_plugin_load_by_name("app"))
        gst_object_unref(loaded);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    QVERIFY(source != nullptr);
    gst_object_unref(source);
    QVERIFY(gst_element_make_from_uri(GST_URI_SRC, "appsrc://", nullptr, nullptr) == nullptr);
}

void MediaSourcesTest::lists_video_devices_data() {
    QTest::addColumn<QString>("device_class");
    QTest::addColumn<bool>("video");
    // The classes of Debian's providers, as their factories name them.
    QTest::newRow("PulseAudio") << "Sink/Source/Audio" << false;
    QTest::newRow("ALSA") << "Audio/Source" << false;
    QTest::newRow("Video4Linux") << "Source/Sink/Video" << true;
    QTest::newRow("Vulkan") << "Sink/Video" << true;
    QTest::newRow("UVC H.264 cameras") << "Video/CameraSource" << true;
    QTest::newRow("capture cards, sound among it") << "Hardware/Source/Sink/Audio/Video" << true;
    QTest::newRow("a word that only holds the letters") << "Audio/Videoish" << false;
}

void MediaSourcesTest::lists_video_devices() {
    QFETCH(QString, device_class);
    QFETCH(bool, video);
    QCOMPARE(nuvelta::lists_video_devices(device_class), video);
}

// No provider of video devices is left for the back end to load; the sound server's still is,
// and lists the test bed's sink.
void MediaSourcesTest::only_audio_devices_are_listed() {
    QVERIFY(nuvelta::list_only_audio_devices());
    QStringList providers;
    GList* factories =
        gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_DEVICE_PROVIDER_FACTORY);
    for (GList* item = factories; item != nullptr; item = item->next) {
        auto* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
        providers.append(QString::fromUtf8(GST_OBJECT_NAME(factory)));
        QVERIFY2(
            !nuvelta::lists_video_devices(QString::fromUtf8(
                gst_device_provider_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS))),
            GST_OBJECT_NAME(factory));
    }
    gst_plugin_feature_list_free(factories);
    QVERIFY2(providers.contains(u"pulsedeviceprovider"), qPrintable(providers.join(u' ')));
    QVERIFY(!QMediaDevices::audioOutputs().isEmpty());
}

NUVELTA_TEST_MAIN(MediaSourcesTest)
#include "tst_media_sources.moc"
