/*
 * Tests the station list's context menu and edit dialog from end to end. Each case starts a player
 * on a chosen stations.json through Session. It then right-clicks a row or the list in the page,
 * or sends the contextmenu command directly, while a ModalDriver acts inside the modal menu and
 * dialog as they run. Checks then compare the player's stations in memory, the exact bytes of the
 * saved file, the calls the player made into the page and the rows the page renders. Session keeps
 * a copy of the file at each loadStations call, so a test can show the save came before the
 * refresh, and plain_edits_keep_key_order tests toggle_favorite and apply_edit with no UI at all.
 */
#include "stations/edit_dialog.h"
#include "stations/station_editing.h"
#include "support/harness.h"
#include "support/modal_driver.h"
#include "support/stream_server.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWebEngineView>

#include <memory>

using namespace nuvelta::test;
using nuvelta::StationList;

namespace {

// Written out by code point, so that a look-alike emoji or a missing variation selector shows.
const QString ADD = QStringLiteral("\u2795 Yeni Radyo Ekle");
// Offered for a station that is not a favourite, including a record with no favorite key at all,
// as menu_entries expects.
const QString FAV_ADD = QStringLiteral("\u2b50 Favorilere Ekle");
// Offered instead of FAV_ADD for a favourite, such as row 0 of the list the player starts with
// when no file is given.
const QString FAV_REMOVE = QStringLiteral("\u2b50 Favorilerden \u00c7\u0131kar");
// Includes the variation selector U+FE0F, so a menu text without it would fail the comparison.
const QString EDIT = QStringLiteral("\u270f\ufe0f D\u00fczenle");
const QString DELETE = QStringLiteral("\U0001f5d1\ufe0f Sil");
// Not a menu text: entries() puts it in place of each separator action, so one QStringList can
// describe a whole menu.
const QString SEPARATOR = QStringLiteral("<separator>");

// Selector for the page row whose data-idx is the given index; for example, row(3) gives
// ".row[data-idx='3']", which the fixture then clicks.
QString row(int index) {
    return QStringLiteral(".row[data-idx='%1']").arg(index);
}

// A player in a fresh working directory holding `file` as stations.json (none when null), with
// its page loaded and the list shown. It also keeps the stations file as it stood at each
// refresh of the page list, which shows that every save came first.
struct Session {
    // A null `file` writes nothing, so the player starts without stations.json, while "[]" is not
    // null and writes an empty list; the tests without a file expect 11 stations.
    explicit Session(const QByteArray& file = {}) {
        if (!file.isNull())
            dir.write(QStringLiteral("stations.json"), file);
        // Made only after the file is written, so the file already stands when the player starts.
        fixture = std::make_unique<PlayerFixture>();
        // Snapshots the file each time the player sends the page a statement that begins with
        // loadStations(; the player is the context object, so the connection ends with it.
        QObject::connect(&player(), &RadioPlayer::page_called, &player(),
                         [this](const QString& statement) {
                             if (statement.startsWith(u"loadStations("))
                                 file_at_refresh.append(stations_file());
                         });
    }

    // Waits for the page to load and then for the row count to match the player's list; either
    // timeout makes it false.
    [[nodiscard]] bool ready() {
        return fixture->wait_loaded() &&
               fixture->wait_for(QStringLiteral("document.querySelectorAll('.row').length === %1")
                                     .arg(player().stations.size()));
    }

    RadioPlayer& player() { return fixture->player(); }
    // A missing file reads as an empty QByteArray, which Qt compares equal to the null QByteArray
    // a test passes for "no file".
    [[nodiscard]] QByteArray stations_file() const {
        return dir.exists(QStringLiteral("stations.json"))
                   ? dir.read(QStringLiteral("stations.json"))
                   : QByteArray();
    }
    // Reads the list back from disk, so tests can compare what was written rather than what the
    // player holds in memory.
    [[nodiscard]] StationList saved() const {
        const QByteArray bytes = stations_file();
        return StationList::parse(bytes.toStdString(), nullptr, false);
    }
    // Counts the rows the page renders by evaluating script in it.
    [[nodiscard]] int rows() {
        return fixture->eval(QStringLiteral("document.querySelectorAll('.row').length")).toInt();
    }
    // Forget what happened while the page came up.
    void settle() {
        // Drops the page calls recorded during start-up, so later checks see only the calls made
        // by the action under test.
        fixture->calls().clear();
        // Also drops the file snapshots from the first loadStations, which would otherwise count
        // as a refresh.
        file_at_refresh.clear();
    }

    // The player's working directory, where stations.json is read and written.
    WorkDir dir;
    // Held by pointer so the constructor can write the file before the player exists.
    std::unique_ptr<PlayerFixture> fixture;
    // One entry per loadStations statement, in the order they were sent.
    QList<QByteArray> file_at_refresh;
};

// Texts of the menu's actions in order, with SEPARATOR for each separator action.
QStringList entries(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? SEPARATOR : action->text());
    return texts;
}

// Compact JSON of one record; comparing it with a literal string also checks the key order.
QString dump(const nuvelta::Station& value) {
    return QString::fromStdString(value.dump());
}

// Wraps one JSON object in a list; for example, {"name":"A"} becomes [{"name":"A"}].
QByteArray one_record(const char* json) {
    return QByteArray("[") + json + "]";
}

} // namespace

// Qt Test runs these slots in the order they are declared, and calls init before each run of a
// test function.
class StationEditingTest : public QObject {
    Q_OBJECT

private slots:
    // Drops the shared session before every test except bad_argument_shows_no_menu, so only that
    // test's rows share one player.
    void init();
    // Frees the shared session when bad_argument_shows_no_menu is the last test that runs, for
    // example when it is run alone.
    void cleanupTestCase();

    void plain_edits_keep_key_order_data();
    void plain_edits_keep_key_order();

    void menu_entries_data();
    void menu_entries();
    void menu_look();
    void bad_argument_shows_no_menu_data();
    void bad_argument_shows_no_menu();

    void dialog_look();
    void add_station_data();
    void add_station();
    void add_to_empty_list_writes_eight_lines();
    void edit_unknown_genre_data();
    void edit_unknown_genre();
    void accept_without_change_rewrites_and_refreshes();
    void favorite_toggle_data();
    void favorite_toggle();
    void delete_last_remaining_record();
    void delete_playing_station_leaves_playback();
    void extra_object_key_survives_favorite_edit_and_save();
    void clock_ticks_while_open_data();
    void clock_ticks_while_open();

private:
    // One player for the rows that must change nothing, each of which checks that.
    std::unique_ptr<Session> unchanged;
};

void StationEditingTest::init() {
    // Compares the C string of the current test's name with a literal. Equality here compares the
    // text, not the pointer.
    if (QByteArrayView(QTest::currentTestFunction()) != "bad_argument_shows_no_menu")
        unchanged.reset();
}

void StationEditingTest::cleanupTestCase() {
    unchanged.reset();
}

// `before` is a record's JSON, `operation` is "favorite" or "edit", and `after` is the compact
// JSON expected once it is applied.
void StationEditingTest::plain_edits_keep_key_order_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("after");

    // A record with no favorite key gains one at the end, set to true.
    QTest::newRow("favourite added last")
        << R"({"genre":"Pop","name":"A","url":"u"})"
        << "favorite"
        << R"({"genre":"Pop","name":"A","url":"u","favorite":true})";
    QTest::newRow("favourite cleared in place") << R"({"favorite":true,"name":"A"})"
                                                << "favorite"
                                                << R"({"favorite":false,"name":"A"})";
    // A number 1 counts as set, so the toggle writes false, in the key's existing place.
    QTest::newRow("truthy number becomes false") << R"({"name":"A","favorite":1})"
                                                 << "favorite"
                                                 << R"({"name":"A","favorite":false})";
    // null counts as not set, so the toggle writes true.
    QTest::newRow("null becomes true") << R"({"favorite":null,"name":"A"})"
                                       << "favorite"
                                       << R"({"favorite":true,"name":"A"})";
    // An edit replaces name, url and genre in place and keeps both the unrelated key x and
    // favorite; the values are stored untrimmed.
    QTest::newRow("edit in place, others kept")
        << R"({"x":{"y":[1]},"name":"old","favorite":true,"url":"old","genre":"Caz"})"
        << "edit"
        << R"({"x":{"y":[1]},"name":" N ","favorite":true,"url":" u ","genre":"Pop"})";
    // An edit appends genre when it is missing, and adds no favorite key.
    QTest::newRow("edit adds a missing genre last")
        << R"({"name":"a","url":"b"})"
        << "edit"
        << R"({"name":" N ","url":" u ","genre":"Pop"})";
}

void StationEditingTest::plain_edits_keep_key_order() {
    QFETCH(QString, before);
    QFETCH(QString, operation);
    QFETCH(QString, after);

    // Parses the record with its keys in written order; the dumps compared below depend on that
    // order.
    auto station = nuvelta::Station::parse(before.toStdString());
    if (operation == u"favorite")
        nuvelta::toggle_favorite(station);
    else
        nuvelta::apply_edit(station, {" N ", " u ", "Pop"});
    // Compares the whole compact text, so a key that moved fails even when every value is right.
    QCOMPARE(dump(station), after);
}

// A null `file` means the player starts on its own list of 11 stations.
void StationEditingTest::menu_entries_data() {
    QTest::addColumn<QByteArray>("file");
    // A row or the list to right-click in the page, or else the command's argument.
    QTest::addColumn<QString>("right_click");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("texts");

    // The menu for anything that is not a station offers only ADD and the separator.
    const QStringList add_only{ADD, SEPARATOR};
    // -1 and 11 lie just outside the indices 0 to 10, and 4000000000 lies beyond a 32-bit int; all
    // three are numbers that parse, so they give the add-only menu rather than none.
    QTest::newRow("-1") << QByteArray() << QString() << "-1" << add_only;
    QTest::newRow("n, one past the end") << QByteArray() << QString() << "11" << add_only;
    QTest::newRow("far past the end") << QByteArray() << QString() << "4000000000" << add_only;
    // Right-clicking the empty list area gives the same add-only menu.
    QTest::newRow("empty list, right click in it")
        << QByteArray("[]") << "#list" << QString() << add_only;
    QTest::newRow("favourite") << QByteArray() << row(0) << QString()
                               << QStringList{ADD, SEPARATOR, FAV_REMOVE, EDIT, DELETE};
    QTest::newRow("no favourite") << QByteArray() << row(3) << QString()
                                  << QStringList{ADD, SEPARATOR, FAV_ADD, EDIT, DELETE};
    // Index 10 is the last record of the 11, so it still gets the full menu.
    QTest::newRow("last record") << QByteArray() << row(10) << QString()
                                 << QStringList{ADD, SEPARATOR, FAV_ADD, EDIT, DELETE};
    // A record with no favorite key counts as not a favourite.
    QTest::newRow("without favorite key")
        << one_record(R"({"name":"A","url":"u"})") << row(0) << QString()
        << QStringList{ADD, SEPARATOR, FAV_ADD, EDIT, DELETE};
}

void StationEditingTest::menu_entries() {
    QFETCH(QByteArray, file);
    QFETCH(QString, right_click);
    QFETCH(QString, argument);
    QFETCH(QStringList, texts);

    Session session(file);
    QVERIFY(session.ready());
    session.settle();

    QStringList seen;
    bool separator_visible = true;
    QWidget* parent = nullptr;
    QPoint at;
    ModalDriver driver;
    // Runs while the menu is open: it records what it shows and where, then closes it with Escape
    // so that no choice is made.
    driver.on_menu([&](QMenu& menu) {
        seen = entries(menu);
        // The separator has an empty geometry when it is hidden; the check below expects it shown
        // only when station entries follow it.
        separator_visible = !menu.actionGeometry(menu.actions().value(1)).isEmpty();
        parent = menu.parentWidget();
        at = menu.pos();
        key_click(menu, Qt::Key_Escape);
    });
    // An empty right_click passes the argument straight to the command the page would send;
    // otherwise a real right button click is made in the page.
    if (right_click.isEmpty())
        session.player().handle_web_command(QStringLiteral("contextmenu"), argument);
    else
        QVERIFY(session.fixture->click(right_click, Qt::RightButton));
    // wait_done returns once the handler has run, and closed_leftover reports a modal still open
    // that the handler did not close.
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    QCOMPARE(seen, texts);
    QCOMPARE(separator_visible, texts.size() > 2);
    // The menu belongs to the player window and opens at the cursor.
    QCOMPARE(parent, &session.player());
    QCOMPARE(at, QCursor::pos());
    // Closed without a choice: nothing saved, nothing sent.
    QCOMPARE(session.stations_file(), file);
    QCOMPARE(session.fixture->calls().all, QStringList());
}

void StationEditingTest::menu_look() {
    Session session;
    QVERIFY(session.ready());

    QString style;
    QImage image;
    ModalDriver driver;
    driver.on_menu([&](QMenu& menu) {
        // Only the stylesheet is captured here; its exact text is compared below.
        style = menu.styleSheet();
        // The keyboard highlights the first entry, as the user sees it.
        key_click(menu, Qt::Key_Down);
        // Grabbed after Key_Down, so the image shows the first entry highlighted.
        image = menu.grab().toImage();
        screenshot(QStringLiteral("context_menu"));
        key_click(menu, Qt::Key_Escape);
    });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(driver.wait_done());

    QCOMPARE(style, QStringLiteral("QMenu { background-color: #1e2633; color: white; border: 1px "
                                   "solid #00d2ff; } QMenu::item:selected { background-color: "
                                   "#00d2ff; color: black; }"));
    QVERIFY(!image.isNull());
    // The middle row of pixels is sampled at both edges.
    const int middle = image.height() / 2;
    // At both edges that colour is the 1px border, not the highlight.
    QCOMPARE(image.pixelColor(0, middle).name(), QStringLiteral("#00d2ff"));
    QCOMPARE(image.pixelColor(image.width() - 1, middle).name(), QStringLiteral("#00d2ff"));
    // Below the highlighted first entry, the dark background.
    QCOMPARE(image.pixelColor(image.width() - 4, image.height() - 3).name(),
             QStringLiteral("#1e2633"));
    // Near the top, inside the first entry, the highlight colour shows.
    QCOMPARE(image.pixelColor(image.width() - 4, 4).name(), QStringLiteral("#00d2ff"));
}

// Each argument is not a plain decimal integer: empty, a word, a fraction, hexadecimal, an
// exponent, a double sign, more than 64 bits, or trailing letters.
void StationEditingTest::bad_argument_shows_no_menu_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty") << "";
    QTest::newRow("word") << "abc";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("hexadecimal") << "0x1";
    QTest::newRow("exponent") << "1e1";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("beyond 64 bits") << "99999999999999999999";
    QTest::newRow("trailing word") << "2abc";
}

void StationEditingTest::bad_argument_shows_no_menu() {
    QFETCH(QString, argument);
    // Only the first row starts a player; the later rows reuse it, since init keeps it for this
    // test.
    if (!unchanged) {
        unchanged = std::make_unique<Session>();
        QVERIFY(unchanged->ready());
    }
    Session& session = *unchanged;
    // Clears what the previous row may have left, so each row checks only its own command.
    session.settle();

    bool menu_shown = false;
    ModalDriver driver;
    driver.on_menu([&](QMenu& menu) {
        menu_shown = true;
        key_click(menu, Qt::Key_Escape);
    });
    // The menu would run inside the command, so it has returned without one.
    session.player().handle_web_command(QStringLiteral("contextmenu"), argument);
    // The menu would run inside handle_web_command, so it not having run by now means none was
    // shown.
    QVERIFY(!menu_shown);
    // The driver still has its menu handler pending, unused.
    QCOMPARE(driver.pending(), 1);
    QCOMPARE(session.fixture->calls().all, QStringList());
    // The session started without a file and is shared by all the rows, so this also shows that no
    // earlier row wrote one.
    QVERIFY(!session.dir.exists(QStringLiteral("stations.json")));
    QCOMPARE(session.player().stations.size(), std::size_t(11));
}

void StationEditingTest::dialog_look() {
    Session session;
    QVERIFY(session.ready());
    session.settle();

    QString title;
    QSize size;
    QString style;
    QStringList labels;
    bool buttons_span = false;
    QStringList genres;
    bool editable = true;
    QDialogButtonBox::StandardButtons standard;
    QWidget* parent = nullptr;
    bool frameless = true;
    QImage image;
    QPoint edit_point;
    QPoint button_point;
    QList<int> font_sizes;
    bool hovered = false;
    ModalDriver driver;
    // The dialog comes from the ADD entry of row 3's menu.
    driver.on_menu([](QMenu& menu) { choose(menu, ADD); });
    driver.on_dialog([&](QDialog& dialog) {
        // The dialog the driver passes is the player's EditDialog, whose fields are reached
        // directly.
        auto& edit = static_cast<EditDialog&>(dialog);
        title = dialog.windowTitle();
        size = dialog.size();
        style = dialog.styleSheet();
        auto* form = qobject_cast<QFormLayout*>(dialog.layout());
        QVERIFY(form);
        // Three labelled fields plus one row for the buttons.
        QCOMPARE(form->rowCount(), 4);
        for (int i = 0; i < 3; ++i) {
            auto* label = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
            labels.append(label ? label->text() : QString());
        }
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), edit.name_edit);
        QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), edit.url_edit);
        QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), edit.genre_combo);
        // The buttons sit in a single spanning item across both columns.
        buttons_span = form->itemAt(3, QFormLayout::SpanningRole) &&
                       form->itemAt(3, QFormLayout::SpanningRole)->widget() == edit.buttons;
        for (int i = 0; i < edit.genre_combo->count(); ++i)
            genres.append(edit.genre_combo->itemText(i));
        editable = edit.genre_combo->isEditable();
        standard = edit.buttons->standardButtons();
        parent = dialog.parentWidget();
        frameless = dialog.windowFlags().testFlag(Qt::FramelessWindowHint);
        // The pixel sizes of the first label, the name field and the genre box; all three are
        // expected to be 13.
        for (QWidget* widget :
             {static_cast<QWidget*>(form->itemAt(0, QFormLayout::LabelRole)->widget()),
              static_cast<QWidget*>(edit.name_edit), static_cast<QWidget*>(edit.genre_combo)})
            font_sizes.append(widget->font().pixelSize());
        image = dialog.grab().toImage();
        // A point near the right end of the URL field, to sample the field's background.
        edit_point = edit.url_edit->mapTo(
            &dialog, QPoint(edit.url_edit->width() - 8, edit.url_edit->height() / 2));
        QPushButton* cancel = edit.buttons->button(QDialogButtonBox::Cancel);
        // A point 4 px into the Cancel button at half its height, to sample the button's
        // background.
        button_point = cancel->mapTo(&dialog, QPoint(4, cancel->height() / 2));
        screenshot(QStringLiteral("edit_dialog"));
        // The mouse first moves to a corner away from the button, so the next move enters the
        // button and sets its hover state.
        QTest::mouseMove(dialog.windowHandle(), dialog.rect().bottomLeft() + QPoint(2, -2));
        QTest::mouseMove(dialog.windowHandle(), cancel->mapTo(&dialog, cancel->rect().center()));
        // Hovered means Qt reports the mouse over Cancel within 5 s and the sampled pixel has
        // changed from the plain #27323d to #38444f.
        hovered = nuvelta::test::wait_until([&] { return cancel->underMouse(); }, 5000) &&
                  dialog.grab().toImage().pixelColor(button_point).name() == u"#38444f";
        // Closing with Cancel, so the checks below can show that nothing is saved.
        mouse_click(*cancel);
    });
    QVERIFY(session.fixture->click(row(3), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    QCOMPARE(title, QStringLiteral("Düzenle"));
    QCOMPARE(size, QSize(350, 160));
    QCOMPARE(labels, QStringList({"Adı:", "URL:", "Tür:"}));
    QVERIFY(buttons_span);
    QCOMPARE(genres,
             QStringList({"Genel", "Pop", "Arabesk", "Yabancı", "Türkü", "Haber", "Diğer"}));
    // The genre box cannot be typed into; only the seven listed genres can be chosen.
    QVERIFY(!editable);
    QCOMPARE(standard, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(parent, &session.player());
    QVERIFY(!frameless);
    QVERIFY(style.contains(u"QDialog { background-color: #19212a; color: #eef2f4; }"));
    // The bottom-left pixel shows the dialog's own background from its stylesheet.
    QCOMPARE(image.pixelColor(2, image.height() - 2).name(), QStringLiteral("#19212a"));
    QCOMPARE(image.pixelColor(edit_point).name(), QStringLiteral("#11171d"));
    QCOMPARE(image.pixelColor(button_point).name(), QStringLiteral("#27323d"));
    QVERIFY(hovered);
    QCOMPARE(font_sizes, QList<int>({13, 13, 13}));
    // Cancelled: nothing saved, nothing sent.
    QVERIFY(!session.dir.exists(QStringLiteral("stations.json")));
    QCOMPARE(session.fixture->calls().all, QStringList());
}

// Down steps move through the combo's order Genel, Pop, Arabesk, Yabancı, Türkü, Haber, Diğer; for
// example, 1 step gives Pop and 6 give Diğer.
void StationEditingTest::add_station_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    // How often the down arrow moves the genre on from "Genel".
    QTest::addColumn<int>("genre_steps");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("shown_genre");

    // Empty fields are accepted and stored as empty strings, with favorite false.
    QTest::newRow("empty fields") << ""
                                  << "" << 0
                                  << R"({"name":"","url":"","genre":"Genel","favorite":false})"
                                  << "Genel";
    QTest::newRow("spaces kept, not trimmed")
        << "  Radyo  "
        << " http://h/ " << 1
        << R"({"name":"  Radyo  ","url":" http://h/ ","genre":"Pop","favorite":false})"
        << "Pop";
    QTest::newRow("Turkish letters, last genre")
        << "Türkü Ğ"
        << "http://h/ş" << 6
        << R"({"name":"Türkü Ğ","url":"http://h/ş","genre":"Diğer","favorite":false})"
        << "Diğer";
}

void StationEditingTest::add_station() {
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(int, genre_steps);
    QFETCH(QString, record);
    QFETCH(QString, shown_genre);

    Session session;
    QVERIFY(session.ready());
    session.settle();

    QStringList prefilled;
    ModalDriver driver;
    // ADD is chosen from row 5's menu, yet the new station goes to the end of the list, not after
    // row 5.
    driver.on_menu([](QMenu& menu) { choose(menu, ADD); });
    driver.on_dialog([&](QDialog& dialog) {
        auto& edit = static_cast<EditDialog&>(dialog);
        // A new station opens with empty fields and the genre Genel.
        prefilled = {edit.name_edit->text(), edit.url_edit->text(),
                     edit.genre_combo->currentText()};
        // Clicking puts focus in the name field; each Tab moves one field on, to the URL and then
        // to the genre box.
        mouse_click(*edit.name_edit);
        type_text(dialog, name);
        key_click(dialog, Qt::Key_Tab);
        type_text(dialog, url);
        key_click(dialog, Qt::Key_Tab);
        for (int i = 0; i < genre_steps; ++i)
            key_click(dialog, Qt::Key_Down);
        mouse_click(*edit.buttons->button(QDialogButtonBox::Ok));
    });
    QVERIFY(session.fixture->click(row(5), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    QCOMPARE(prefilled, QStringList({"", "", "Genel"}));
    auto& stations = session.player().stations;
    // The 11 stations plus the one added.
    QCOMPARE(stations.size(), std::size_t(12));
    QCOMPARE(dump(stations.back()), record);
    QCOMPARE(dump(session.saved().back()), record);
    QVERIFY(session.saved() == stations);
    // Saved once, before the one refresh.
    QCOMPARE(session.fixture->calls().names(), QStringList{"loadStations"});
    // One snapshot, equal to the final file: the file was already written when the list was sent
    // to the page.
    QCOMPARE(session.file_at_refresh, QList<QByteArray>{session.stations_file()});

    QVERIFY(session.fixture->wait_for("document.querySelectorAll('.row').length === 12"));
    // Reads the last row's data-idx, data-fav, shown number, name and genre.
    const QVariantList last =
        session.fixture
            ->eval("(() => { const r = document.querySelector('.row:last-child');"
                   " return [r.dataset.idx, r.dataset.fav, r.querySelector('.num').textContent,"
                   " r.querySelector('.name').textContent, r.querySelector('.type').textContent];"
                   " })()")
            .toList();
    // data-idx counts from 0 and the shown number from 1, so the twelfth station has "11" and
    // "12".
    QCOMPARE(last, QVariantList({"11", "false", "12", name, shown_genre}));
}

void StationEditingTest::add_to_empty_list_writes_eight_lines() {
    // On an empty list the menu holds only ADD, so Down and Return below pick ADD.
    Session session("[]");
    QVERIFY(session.ready());

    ModalDriver driver;
    driver.on_menu([](QMenu& menu) {
        key_click(menu, Qt::Key_Down);
        key_click(menu, Qt::Key_Return);
    });
    // Two Tabs leave the URL empty; three Down steps from Genel land on Yabancı; Return accepts.
    driver.on_dialog([](QDialog& dialog) {
        auto& edit = static_cast<EditDialog&>(dialog);
        mouse_click(*edit.name_edit);
        type_text(dialog, QStringLiteral("Süper FM"));
        key_click(dialog, Qt::Key_Tab);
        key_click(dialog, Qt::Key_Tab);
        for (int i = 0; i < 3; ++i)
            key_click(dialog, Qt::Key_Down);
        key_click(dialog, Qt::Key_Return);
    });
    QVERIFY(session.fixture->click("#list", Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    // The exact layout: 4-space indent, keys in the order name, url, genre, favorite, and no final
    // newline.
    QCOMPARE(session.stations_file(), QByteArray("[\n"
                                                 "    {\n"
                                                 "        \"name\": \"Süper FM\",\n"
                                                 "        \"url\": \"\",\n"
                                                 "        \"genre\": \"Yabancı\",\n"
                                                 "        \"favorite\": false\n"
                                                 "    }\n"
                                                 "]"));
    QVERIFY(session.fixture->wait_for(
        "document.querySelector('.row[data-idx=\"0\"] .name').textContent === 'Süper FM'"));
}

// A genre not in the combo shows as Genel. OK stores Genel, while Cancel and Escape keep the old
// value; the match is case sensitive, so "pop" is not "Pop".
void StationEditingTest::edit_unknown_genre_data() {
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("close_with");
    QTest::addColumn<QString>("genre_after");
    QTest::newRow("OK stores Genel") << "Caz"
                                     << "ok"
                                     << "Genel";
    QTest::newRow("Cancel keeps the old genre") << "Caz"
                                                << "cancel"
                                                << "Caz";
    QTest::newRow("Escape keeps the old genre") << "Caz"
                                                << "escape"
                                                << "Caz";
    QTest::newRow("another case is another genre") << "pop"
                                                   << "ok"
                                                   << "Genel";
    QTest::newRow("empty genre") << ""
                                 << "ok"
                                 << "Genel";
}

void StationEditingTest::edit_unknown_genre() {
    QFETCH(QString, genre);
    QFETCH(QString, close_with);
    QFETCH(QString, genre_after);

    // The station's genre is written into the file unchanged, including the empty one.
    const QByteArray file =
        QString(R"([{"name":"Caz Radyo","url":"http://h/","genre":"%1"}])").arg(genre).toUtf8();
    Session session(file);
    QVERIFY(session.ready());
    session.settle();

    QStringList prefilled;
    ModalDriver driver;
    driver.on_menu([](QMenu& menu) { choose(menu, EDIT); });
    driver.on_dialog([&](QDialog& dialog) {
        auto& edit = static_cast<EditDialog&>(dialog);
        prefilled = {edit.name_edit->text(), edit.url_edit->text(),
                     edit.genre_combo->currentText()};
        if (close_with == u"ok")
            mouse_click(*edit.buttons->button(QDialogButtonBox::Ok));
        else if (close_with == u"cancel")
            mouse_click(*edit.buttons->button(QDialogButtonBox::Cancel));
        else
            key_click(dialog, Qt::Key_Escape);
    });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    // The genre shows as Genel whatever the file held.
    QCOMPARE(prefilled, QStringList({"Caz Radyo", "http://h/", "Genel"}));
    // The player's copy in memory, which Cancel and Escape must leave as it was.
    QCOMPARE(QString::fromStdString(session.player().stations[0]["genre"].get<std::string>()),
             genre_after);
    if (close_with == u"ok") {
        // The edit adds no favorite key and keeps the key order.
        const QString stored = R"({"name":"Caz Radyo","url":"http://h/","genre":"Genel"})";
        QCOMPARE(dump(session.saved()[0]), stored);
        QCOMPARE(session.fixture->calls().names(), QStringList{"loadStations"});
        QVERIFY(session.fixture->wait_for(
            "document.querySelector('.row .type').textContent === 'Genel'"));
    } else {
        // Byte for byte the file it started with, and no call to the page.
        QCOMPARE(session.stations_file(), file);
        QCOMPARE(session.fixture->calls().all, QStringList());
    }
}

void StationEditingTest::accept_without_change_rewrites_and_refreshes() {
    // Compact, on one line: any rewrite shows as the program's own layout.
    const QByteArray file = one_record(R"({"name":"A","url":"http://a/","genre":"Pop"})");
    Session session(file);
    QVERIFY(session.ready());
    session.settle();
    // Shown in the page as something else, so that the refresh is seen to reach it.
    QVERIFY(session.fixture->eval("document.querySelector('.row .name').textContent = 'x'; true")
                .toBool());

    ModalDriver driver;
    driver.on_menu([](QMenu& menu) { choose(menu, EDIT); });
    // Return accepts the dialog with every field unchanged.
    driver.on_dialog([](QDialog& dialog) { key_click(dialog, Qt::Key_Return); });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    // Even with nothing changed, accepting saves: the compact one-line file comes back in the
    // indented layout.
    QCOMPARE(session.stations_file(), QByteArray("[\n    {\n        \"name\": \"A\",\n"
                                                 "        \"url\": \"http://a/\",\n"
                                                 "        \"genre\": \"Pop\"\n    }\n]"));
    QCOMPARE(session.fixture->calls().names(), QStringList{"loadStations"});
    // The snapshot taken at the refresh is the rewritten file, so the save came first.
    QCOMPARE(session.file_at_refresh, QList<QByteArray>{session.stations_file()});
    // The name the test overwrote in the page is back, so the refresh reached the page.
    QVERIFY(session.fixture->wait_for("document.querySelector('.row .name').textContent === 'A'"));
}

void StationEditingTest::favorite_toggle_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("record_after");
    QTest::addColumn<QString>("shown_fav");

    QTest::newRow("favourite cleared")
        << one_record(R"({"name":"A","url":"u","genre":"Pop","favorite":true})") << FAV_REMOVE
        << R"({"name":"A","url":"u","genre":"Pop","favorite":false})"
        << "false";
    QTest::newRow("favourite set")
        << one_record(R"({"name":"A","url":"u","genre":"Pop","favorite":false})") << FAV_ADD
        << R"({"name":"A","url":"u","genre":"Pop","favorite":true})"
        << "true";
    // Through the menu, a record lacking genre also gains genre Genel, placed before the new
    // favorite key.
    QTest::newRow("missing favourite added last")
        << one_record(R"({"url":"u","name":"A"})") << FAV_ADD
        << R"({"url":"u","name":"A","genre":"Genel","favorite":true})"
        << "true";
}

void StationEditingTest::favorite_toggle() {
    QFETCH(QByteArray, file);
    QFETCH(QString, entry);
    QFETCH(QString, record_after);
    QFETCH(QString, shown_fav);

    Session session(file);
    QVERIFY(session.ready());
    session.settle();

    ModalDriver driver;
    // Picks the entry by its text, so a favourite must be offered FAV_REMOVE and any other record
    // FAV_ADD.
    driver.on_menu([&](QMenu& menu) { choose(menu, entry); });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    QCOMPARE(dump(session.saved()[0]), record_after);
    QCOMPARE(session.fixture->calls().names(), QStringList{"loadStations"});
    QCOMPARE(session.file_at_refresh, QList<QByteArray>{session.stations_file()});
    // The row's data-fav attribute in the page follows the new value.
    QVERIFY(session.fixture->wait_for(
        QStringLiteral("document.querySelector('.row').dataset.fav === '%1'").arg(shown_fav)));
}

void StationEditingTest::delete_last_remaining_record() {
    Session session(one_record(R"({"name":"A","url":"u","genre":"Pop","favorite":false})"));
    QVERIFY(session.ready());
    session.settle();

    ModalDriver driver;
    driver.on_menu([](QMenu& menu) { choose(menu, DELETE); });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    // An empty list is written as [] on its own, without the indented layout.
    QCOMPARE(session.stations_file(), QByteArray("[]"));
    QVERIFY(session.player().stations.empty());
    // The only call to the page is loadStations with an empty string.
    QCOMPARE(session.fixture->calls().all, QStringList{"loadStations(\"\");"});
    QVERIFY(session.fixture->wait_for("document.querySelector('#list').children.length === 0"));
}

void StationEditingTest::delete_playing_station_leaves_playback() {
    // A live stream on loopback, so that playback cannot end on its own during the test.
    StreamServer stream;
    // The tone station's URL on the local stream server; the other two records point at addresses
    // the test does not serve.
    const QString tone = stream.url().toString();
    const QByteArray file = QString(R"([{"name":"A","url":"http://127.0.0.1:9/a"},)"
                                    R"({"name":"Ton","url":"%1"},)"
                                    R"({"name":"C","url":"http://127.0.0.1:9/c"}])")
                                .arg(tone)
                                .toUtf8();
    Session session(file);
    QVERIFY(session.ready());

    // The user picks the station in the page.
    QVERIFY(session.fixture->click(row(1)));
    RadioPlayer& player = session.player();
    // Starting a stream can be slow, so this waits up to 20 s for playing.
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(player.media.player().playbackState(), QMediaPlayer::PlayingState,
                                     20000);
    QCOMPARE(player.current_station_idx, std::int64_t(1));
    // Drops the calls made while playback started, so the loop below sees only what the delete
    // caused.
    session.settle();

    ModalDriver driver;
    driver.on_menu([](QMenu& menu) { choose(menu, DELETE); });
    QVERIFY(session.fixture->click(row(1), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());

    QCOMPARE(player.stations.size(), std::size_t(2));
    // After the delete the index is still 1, and the source and playback state below are
    // unchanged.
    QCOMPARE(player.current_station_idx, std::int64_t(1));
    QCOMPARE(player.media.player().source(), QUrl(tone));
    QCOMPARE(player.media.player().playbackState(), QMediaPlayer::PlayingState);
    // The clock timer keeps running, so setTimeInfo calls may appear beside the list refresh.
    QVERIFY(player.timer.isActive());
    QVERIFY(session.fixture->wait_for("document.querySelectorAll('.row').length === 2"));
    // Only the list and the running clock reach the page.
    for (const QString& name : session.fixture->calls().names())
        QVERIFY2(name == u"loadStations" || name == u"setTimeInfo", qPrintable(name));
}

void StationEditingTest::extra_object_key_survives_favorite_edit_and_save() {
    // The nested extra value, with an array, a null and an empty object, must survive both
    // operations below.
    Session session(
        one_record(R"({"name":"A","extra":{"k":[1,{"x":null}],"e":{}},"url":"u","genre":"Pop"})"));
    QVERIFY(session.ready());

    ModalDriver favorite;
    // The first pass only sets the favourite, which adds favorite: true at the end.
    favorite.on_menu([](QMenu& menu) { choose(menu, FAV_ADD); });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(favorite.wait_done());

    ModalDriver edit;
    edit.on_menu([](QMenu& menu) { choose(menu, EDIT); });
    edit.on_dialog([](QDialog& dialog) {
        auto& edit_dialog = static_cast<EditDialog&>(dialog);
        // Focus goes to the name field and End moves past "A", so typing B gives "AB".
        mouse_click(*edit_dialog.name_edit);
        key_click(dialog, Qt::Key_End);
        type_text(dialog, QStringLiteral("B"));
        key_click(dialog, Qt::Key_Return);
    });
    QVERIFY(session.fixture->click(row(0), Qt::RightButton));
    QVERIFY(edit.wait_done());
    // Neither driver left a menu or dialog open.
    QVERIFY(!favorite.closed_leftover() && !edit.closed_leftover());

    // The nested value keeps its place and order and is indented 4 more spaces per level; the
    // empty object stays written as {}.
    QCOMPARE(session.stations_file(), QByteArray("[\n"
                                                 "    {\n"
                                                 "        \"name\": \"AB\",\n"
                                                 "        \"extra\": {\n"
                                                 "            \"k\": [\n"
                                                 "                1,\n"
                                                 "                {\n"
                                                 "                    \"x\": null\n"
                                                 "                }\n"
                                                 "            ],\n"
                                                 "            \"e\": {}\n"
                                                 "        },\n"
                                                 "        \"url\": \"u\",\n"
                                                 "        \"genre\": \"Pop\",\n"
                                                 "        \"favorite\": true\n"
                                                 "    }\n"
                                                 "]"));
}

void StationEditingTest::clock_ticks_while_open_data() {
    QTest::addColumn<bool>("in_dialog");
    QTest::newRow("menu") << false;
    QTest::newRow("dialog") << true;
}

// The clock must keep ticking while a modal menu or dialog runs its own event loop.
void StationEditingTest::clock_ticks_while_open() {
    QFETCH(bool, in_dialog);
    Session session;
    QVERIFY(session.ready());
    // Starting the first station starts the clock timer that sends setTimeInfo.
    session.player().handle_web_command(QStringLiteral("play_station"), QStringLiteral("0"));
    QVERIFY(session.player().timer.isActive());

    bool ticked = false;
    // Counts the setTimeInfo calls so far, then waits up to 10 s for one more, inside whichever
    // modal is open.
    const auto wait_for_tick = [&] {
        const qsizetype before = session.fixture->calls().of(u"setTimeInfo").size();
        ticked = nuvelta::test::wait_until(
            [&] { return session.fixture->calls().of(u"setTimeInfo").size() > before; }, 10000);
    };
    ModalDriver driver;
    // For the dialog case, EDIT opens it and the wait runs there; otherwise the wait runs in the
    // menu.
    if (in_dialog) {
        driver.on_menu([](QMenu& menu) { choose(menu, EDIT); });
        driver.on_dialog([&](QDialog& dialog) {
            wait_for_tick();
            key_click(dialog, Qt::Key_Escape);
        });
    } else {
        driver.on_menu([&](QMenu& menu) {
            wait_for_tick();
            key_click(menu, Qt::Key_Escape);
        });
    }
    // The menu is opened on row 2, not on the station that is playing.
    QVERIFY(session.fixture->click(row(2), Qt::RightButton));
    QVERIFY(driver.wait_done());
    QVERIFY(!driver.closed_leftover());
    QVERIFY(ticked);
}

NUVELTA_TEST_MAIN(StationEditingTest)
#include "tst_station_editing.moc"
