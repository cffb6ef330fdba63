#include "resource_path.h"

#include <QDir>

QString resource_path(const QString& relative_path) {
    const QString bundle = qEnvironmentVariable(nuvelta::BUNDLE_DIR_VARIABLE);
    const QString base = bundle.isEmpty() ? QDir::currentPath() : QDir(bundle).absolutePath();
    // Clean, because the web engine reports the page's address normalised and the page bridge
    // compares it with this one.
    return QDir::cleanPath(QDir(base).filePath(relative_path));
}
