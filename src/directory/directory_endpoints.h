#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// Where the station directory is asked and how long it is waited for. Fixed when the program is
// built; only tests construct other values.
struct DirectoryEndpoints {
    // HTTPS origins tried in this order; empty: found by DNS as the directory asks.
    QList<QUrl> servers;
    // For one whole request, from sending it to the last byte of the answer.
    int timeout_ms = 15000;

    [[nodiscard]] static DirectoryEndpoints built_in();
};

namespace nuvelta {

// "Nuvelta/<version>", as the directory asks its clients to name themselves.
[[nodiscard]] QByteArray directory_user_agent();

} // namespace nuvelta
