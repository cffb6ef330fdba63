#pragma once

#include <QString>

namespace nuvelta {

// Set only by the launchers that ship the program with its data files (the one-file package
// and the desktop launcher): the directory that holds ui.html.
inline constexpr const char* BUNDLE_DIR_VARIABLE = "NUVELTA_BUNDLE_DIR";

} // namespace nuvelta

// `relative_path` joined to the resource base directory: the bundle's directory when a
// launcher named one, else the working directory made absolute. Decided afresh on each call.
[[nodiscard]] QString resource_path(const QString& relative_path);
