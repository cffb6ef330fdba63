#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace nuvelta {

inline constexpr QStringView COMMAND_SCHEME = u"py";

[[nodiscard]] bool is_command_url(const QUrl& url);

// The command's argument: the decoded path without its leading slashes.
[[nodiscard]] QString command_argument(const QUrl& url);

// Optional white space, an optional sign, decimal digits, optional white space. Anything else,
// and a number that does not fit 64 bits, is no whole number.
[[nodiscard]] std::optional<std::int64_t> parse_whole_number(QStringView text);

} // namespace nuvelta
