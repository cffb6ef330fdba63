#include "app/radio_player.h"
#include "banner/banner_error.h"
#include "banner/banner_image.h"
#include "bridge/page_functions.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

void RadioPlayer::fetch_dynamic_banner() {
    // A manager per fetch, each connected once, so every reply is handled exactly once.
    network_manager = new QNetworkAccessManager(this);
    connect(network_manager, &QNetworkAccessManager::finished, this,
            &RadioPlayer::on_banner_downloaded);

    QNetworkRequest request(
        nuvelta::banner_request_url(endpoints.banner_base, QDateTime::currentSecsSinceEpoch()));
    request.setRawHeader("User-Agent", "Mozilla/5.0");
    network_manager->get(request);
}

void RadioPlayer::on_banner_downloaded(QNetworkReply* reply) {
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        if (!body.isEmpty())
            inject_banner(body);
    } else {
        // Flushed at once: the line must appear when stdout is a pipe or a file.
        const QByteArray line = nuvelta::banner_error_line(reply->errorString());
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    reply->deleteLater();
}

void RadioPlayer::inject_banner(const QByteArray& body) {
    if (const auto data_uri = nuvelta::banner_data_uri(body))
        call_page(nuvelta::page::setDynamicBanner(*data_uri));
}

void RadioPlayer::open_advertiser_page() {
    QDesktopServices::openUrl(endpoints.advertiser_page);
}
