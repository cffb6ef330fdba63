#pragma once

#include <QUrl>

// Where the sponsor banner comes from and where a click on it leads. Fixed when the program is
// built; only tests construct other values.
struct BannerEndpoints {
    QUrl banner_base;     // an HTTPS origin; the banner is its /reklam.png
    QUrl advertiser_page; // a plain-HTTP site root

    [[nodiscard]] static BannerEndpoints built_in();
};
