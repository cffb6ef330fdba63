// The Debian package that CPack builds from the install rules.

#include "desktop/app_id.h"
#include "outside_player.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace nuvelta::test;

namespace {

// An unreadable file gives an empty array, so it compares equal only to another empty or missing
// file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Checks the single built package: its declared dependencies and the files it unpacks.
class DebPackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void declares_dependencies_data();
    void declares_dependencies();
    void holds_program_page_and_desktop_entry();

private:
    // Path of the package found by initTestCase, used by every test.
    QString deb;
};

// Exactly one file for this version must be present; the wildcard covers the part after the
// version, and a second build of the version fails the count.
void DebPackageTest::initTestCase() {
    const QStringList found =
        QDir(QStringLiteral(NUVELTA_PACKAGE_DIR))
            .entryList({QStringLiteral("nuvelta_%1_*.deb").arg(QStringLiteral(NUVELTA_VERSION))},
                       QDir::Files);
    QCOMPARE(found.size(), 1);
    deb = QDir(QStringLiteral(NUVELTA_PACKAGE_DIR)).filePath(found.first());
}

// One row per required package, each row named by the package.
void DebPackageTest::declares_dependencies_data() {
    QTest::addColumn<QString>("package");
    for (const char* package :
         {"libqt6webenginewidgets6", "libqt6webenginecore6", "libqt6multimedia6", "libqt6dbus6",
          "qt6-qpa-plugins", "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
          "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-ugly", "gstreamer1.0-libav",
          "gstreamer1.0-pulseaudio", "glib-networking", "libtag1v5"})
        QTest::newRow(package) << QString::fromLatin1(package);
}

void DebPackageTest::declares_dependencies() {
    QFETCH(QString, package);
    // dpkg-deb --info indents control fields by one space, hence the leading space in the pattern.
    const CommandResult info =
        run_command(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
    QVERIFY2(info.ok(), info.errors);
    const auto depends =
        QRegularExpression(QStringLiteral("^ Depends: (.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(info.output));
    QVERIFY2(depends.hasMatch(), info.output);

    QStringList names;
    // Version constraints are cut at '(', so "libtag1v5 (>= 1.11)" gives "libtag1v5".
    for (const QString& item : depends.captured(1).split(u','))
        names << item.section(u'(', 0, 0).trimmed();
    QVERIFY2(names.contains(package), qPrintable(depends.captured(1)));
    // Every declared name is a real package: here, where the test bed has them all installed.
    for (const QString& name : names) {
        const CommandResult status =
            run_command(QStringLiteral("dpkg-query"),
                        {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), name});
        QVERIFY2(status.output == "install ok installed", qPrintable(name));
    }
}

void DebPackageTest::holds_program_page_and_desktop_entry() {
    // The data part is unpacked into a temporary root, and its files are compared with the sources
    // they come from.
    QTemporaryDir root;
    const CommandResult extract =
        run_command(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()});
    QVERIFY2(extract.ok(), extract.errors);

    QVERIFY(QFileInfo(root.filePath(QStringLiteral("usr/bin/nuvelta"))).isExecutable());
    QCOMPARE(contents(root.filePath(QStringLiteral("usr/share/nuvelta/ui.html"))),
             contents(QStringLiteral(NUVELTA_PAGE_SOURCE)));
    const QString id = nuvelta::app_id();
    QVERIFY(QFileInfo::exists(
        root.filePath(QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(id))));
    QVERIFY(QFileInfo::exists(
        root.filePath(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(id))));
    QCOMPARE(contents(root.filePath(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(id))),
             contents(QStringLiteral(NUVELTA_METAINFO_SOURCE)));
    // The entry of the old name is no longer in the package, so an upgrade removes it.
    QVERIFY(!QFileInfo::exists(
        root.filePath(QStringLiteral("usr/share/applications/nuvelta.desktop"))));

    const QString entry =
        root.filePath(QStringLiteral("usr/share/applications/%1.desktop").arg(id));
    const CommandResult validate = run_command(QStringLiteral("desktop-file-validate"), {entry});
    // desktop-file-validate must exit 0 and print nothing, so warnings fail too.
    QVERIFY2(validate.ok() && validate.output.isEmpty(), validate.output + validate.errors);
    QVERIFY(contents(entry).contains("\nExec=/usr/libexec/nuvelta/nuvelta-desktop\n"));

    // The launcher names the package's own paths, not those of the build machine's staging.
    const QString launcher = root.filePath(QStringLiteral("usr/libexec/nuvelta/nuvelta-desktop"));
    QVERIFY(QFileInfo(launcher).isExecutable());
    const QByteArray script = contents(launcher);
    // Quotes and the trailing newline are matched exactly as the launcher writes them.
    QVERIFY2(script.contains("NUVELTA_BUNDLE_DIR='/usr/share/nuvelta'\n"), script);
    QVERIFY2(script.contains("exec '/usr/bin/nuvelta' \"$@\"\n"), script);
}

NUVELTA_TEST_MAIN(DebPackageTest)
#include "tst_deb_package.moc"
