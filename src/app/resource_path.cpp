#include "resource_path.h"

#include <QDir>

QString resource_path(const QString& relative_path) {
    const QString bundle = qEnvironmentVariable(nuvelta::BUNDLE_DIR_VARIABLE);
    const QDir base(bundle.isEmpty() ? QDir::currentPath() : QDir(bundle).absolutePath());
    return base.filePath(relative_path);
}
