#include "player/media_sources.h"

#include <gst/gst.h>

namespace nuvelta {

bool reads_only_network(const QStringList& schemes) {
    if (schemes.isEmpty())
        return false;
    for (const QString& scheme : schemes) {
        if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 &&
            scheme.compare(u"https", Qt::CaseInsensitive) != 0 &&
            scheme.compare(u"icy", Qt::CaseInsensitive) != 0 &&
            scheme.compare(u"icyx", Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

namespace {

// The program's own reader hands the player its audio through a device, which the back end
// reads with an `appsrc` it builds by this factory name. An address can never name it.
constexpr const char* OWN_DEVICE_SOURCE = "appsrc";

// The factory keeps its element, built by name, but no longer answers for its URI scheme: an
// element made from an address is looked up by the factory's list of schemes, and a name
// holding a character no scheme may hold ("_") matches none. The list is the factory's own
// copy, made when it was registered or read from the registry's cache. GStreamer offers no call
// for this: it relies on that copy being the factory's own memory (so in 1.22), and the cache
// itself is written while GStreamer starts, before this runs, so it keeps the true name.
void unnamed_by_any_address(GstElementFactory* factory) {
    const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
    if (protocols == nullptr)
        return;
    for (; *protocols != nullptr; ++protocols)
        if (**protocols != '\0')
            *const_cast<gchar*>(*protocols) = '_';
}

[[nodiscard]] bool is_foreign_source(GstPluginFeature* feature) {
    if (!GST_IS_ELEMENT_FACTORY(feature))
        return false;
    auto* factory = GST_ELEMENT_FACTORY(feature);
    if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC)
        return false;
    if (g_strcmp0(gst_plugin_feature_get_name(feature), OWN_DEVICE_SOURCE) == 0) {
        unnamed_by_any_address(factory);
        return false;
    }
    QStringList schemes;
    if (const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory))
        for (; *protocols != nullptr; ++protocols)
            schemes.append(QString::fromUtf8(*protocols));
    return !reads_only_network(schemes);
}

// A plugin that loads registers all its elements anew, those taken out among them; they go
// again as they come. Called on whichever thread loads the plugin.
void on_feature_added(GstRegistry* registry, GstPluginFeature* feature, gpointer) {
    if (is_foreign_source(feature))
        gst_registry_remove_feature(registry, feature);
}

bool is_video_provider(GstPluginFeature* feature) {
    const gchar* device_class = gst_device_provider_factory_get_metadata(
        GST_DEVICE_PROVIDER_FACTORY(feature), GST_ELEMENT_METADATA_KLASS);
    return device_class && lists_video_devices(QString::fromUtf8(device_class));
}

void remove_features(GstRegistry* registry, GType type, bool (*unwanted)(GstPluginFeature*)) {
    GList* features = gst_registry_get_feature_list(registry, type);
    for (GList* item = features; item != nullptr; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        if (unwanted(feature))
            gst_registry_remove_feature(registry, feature);
    }
    gst_plugin_feature_list_free(features);
}

} // namespace

bool lists_video_devices(const QString& device_class) {
    return device_class.split(u'/').contains(u"Video", Qt::CaseInsensitive);
}

bool list_only_audio_devices() {
    static const bool started = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        remove_features(gst_registry_get(), GST_TYPE_DEVICE_PROVIDER_FACTORY, is_video_provider);
        return true;
    }();
    return started;
}

bool admit_only_network_sources() {
    static const bool started = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        GstRegistry* registry = gst_registry_get();
        g_signal_connect(registry, "feature-added", G_CALLBACK(on_feature_added), nullptr);
        remove_features(registry, GST_TYPE_ELEMENT_FACTORY, is_foreign_source);
        return true;
    }();
    return started;
}

} // namespace nuvelta
