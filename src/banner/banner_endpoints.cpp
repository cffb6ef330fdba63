/*
 * Fills both endpoints from the addresses that banner_config.h defines at build time.
 */
#include "banner_endpoints.h"

#include "banner_config.h"

BannerEndpoints BannerEndpoints::built_in() {
    return {QUrl(QStringLiteral(NUVELTA_BANNER_BASE)),
            QUrl(QStringLiteral(NUVELTA_ADVERTISER_URL))};
}
