/*
 * Builds the fixed server list from a space-separated build setting, and the User-Agent from the
 * build's version string.
 */
#include "directory_endpoints.h"

#include "directory_config.h"

#include <QString>

DirectoryEndpoints DirectoryEndpoints::built_in() {
    DirectoryEndpoints endpoints;
    const QString list = QStringLiteral(NUVELTA_DIRECTORY_SERVERS);
    for (const QString& origin : list.split(u' ', Qt::SkipEmptyParts))
        endpoints.servers.append(QUrl(origin));
    return endpoints;
}

namespace nuvelta {

QByteArray directory_user_agent() {
    return QByteArrayLiteral("Nuvelta/" NUVELTA_VERSION);
}

} // namespace nuvelta
