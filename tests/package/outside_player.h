#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace nuvelta::test {

struct CommandResult {
    bool finished = false;
    int exit_code = -1;
    QByteArray output;
    QByteArray errors;
    [[nodiscard]] bool ok() const { return finished && exit_code == 0; }
};

// Runs a command to its end.
CommandResult run_command(const QString& program, const QStringList& arguments,
                          const QString& working_dir = {}, int timeout_ms = 300000);

// The environment a user's shell would hand the player: the test bed's display and sound,
// no bundle directory of a launcher.
[[nodiscard]] QProcessEnvironment user_environment();

// The player started as its own process, the way a user starts it, and seen only from outside:
// its window through the X server (xdotool, real input), its page through Qt WebEngine's remote
// debugging on loopback (the DevTools protocol), which needs nothing of the program.
class OutsidePlayer {
public:
    OutsidePlayer(const QString& program, const QString& working_dir,
                  QProcessEnvironment environment = user_environment());
    ~OutsidePlayer();
    OutsidePlayer(const OutsidePlayer&) = delete;
    OutsidePlayer& operator=(const OutsidePlayer&) = delete;

    // The main window "Nuvelta - Profesyonel" is on the screen.
    [[nodiscard]] bool wait_window(int timeout_ms = 120000);
    // The address of the document in the web view; empty while there is none.
    [[nodiscard]] QString page_url();
    // The value of a script expression in the page; undefined when it cannot be had.
    QJsonValue evaluate(const QString& expression);
    [[nodiscard]] bool wait_for(const QString& condition, int timeout_ms = 60000);

    // A real right click on the station row, then "⭐ Favorilere Ekle" (or "… Çıkar") from the
    // program's context menu by keyboard.
    [[nodiscard]] bool toggle_favorite(int index);
    // A real click on the title bar's close button.
    [[nodiscard]] bool click_close();

    // Ctrl+C in the terminal that started the player: SIGINT to its whole process group.
    [[nodiscard]] bool interrupt();

    [[nodiscard]] bool running() const { return process.state() != QProcess::NotRunning; }
    [[nodiscard]] qint64 process_id() const { return process.processId(); }
    [[nodiscard]] bool wait_finished(int timeout_ms = 30000);
    [[nodiscard]] int exit_code() const { return process.exitCode(); }
    [[nodiscard]] bool exited_normally() const {
        return process.exitStatus() == QProcess::NormalExit;
    }
    // Everything the process wrote, for failure messages.
    [[nodiscard]] QByteArray output();

private:
    // The DevTools description of the web view's page.
    [[nodiscard]] QJsonObject page_target();
    [[nodiscard]] QRect window_geometry();
    [[nodiscard]] int visible_windows();
    [[nodiscard]] bool click(QPoint screen_point, int button);
    [[nodiscard]] QPoint screen_point_of(const QString& selector);

    QProcess process;
    quint16 debugging_port = 0;
    QString window_id;
    QByteArray log;
};

} // namespace nuvelta::test
