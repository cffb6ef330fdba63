// A long play of a loopback stream with the elapsed clock running, sampling the memory of the
// player and of its web engine helpers every minute. Skipped unless NUVELTA_SOAK_MINUTES is
// set: bench/soak.sh runs it, the test command does not.
#include "support/harness.h"
#include "support/process_memory.h"
#include "support/test_main.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

using namespace nuvelta::test;

namespace {

// The tone, over and over, at its own bit rate, to every client of 127.0.0.1.
class ToneStream : public QObject {
public:
    ToneStream() {
        QFile file(fixture(QStringLiteral("tone.mp3")));
        if (file.open(QIODevice::ReadOnly))
            tone = file.readAll();
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                client->setParent(this);
                client->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
                clients.append(client);
                connect(client, &QTcpSocket::disconnected, this, [this, client] {
                    clients.removeAll(client);
                    client->deleteLater();
                });
            }
        });
        connect(&pacer, &QTimer::timeout, this, [this] {
            const qsizetype chunk = BYTES_PER_SECOND / 10;
            QByteArray bytes;
            while (!tone.isEmpty() && bytes.size() < chunk) {
                const qsizetype take = std::min(chunk - bytes.size(), tone.size() - offset);
                bytes += tone.mid(offset, take);
                offset = (offset + take) % tone.size();
            }
            for (QTcpSocket* client : std::as_const(clients)) {
                // A little ahead of real time is what a live station sends.
                if (client->bytesToWrite() < BYTES_PER_SECOND)
                    sent += client->write(bytes);
            }
        });
        pacer.start(100);
    }
    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/tone.mp3").arg(server.serverPort()));
    }
    [[nodiscard]] qint64 bytes_sent() const { return sent; }

private:
    static constexpr int BYTES_PER_SECOND = 16000;
    QTcpServer server;
    QTimer pacer;
    QByteArray tone;
    qsizetype offset = 0;
    qint64 sent = 0;
    QList<QTcpSocket*> clients;
};

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void long_play_keeps_memory_flat();
};

void SoakTest::long_play_keeps_memory_flat() {
    const int minutes = qEnvironmentVariableIntValue("NUVELTA_SOAK_MINUTES");
    if (minutes <= 0)
        QSKIP("a soak run; set NUVELTA_SOAK_MINUTES (bench/soak.sh does)");

    ToneStream stream;
    WorkDir dir;
    dir.write(QStringLiteral("stations.json"),
              QStringLiteral(R"([{"name": "Soak FM", "url": "%1"}])")
                  .arg(stream.url().toString())
                  .toUtf8());
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 1"));
    QVERIFY(fixture.click(".row"));
    QTRY_COMPARE(fixture.calls().of(u"setPlayState"), QStringList{"setPlayState(true);"});

    const pid_t self = ::getpid();
    QList<qint64> totals;
    for (int minute = 0; minute <= minutes; ++minute) {
        if (minute > 0)
            QTest::qWait(60000);
        const ProcessTreeMemory memory = process_tree_memory(self);
        totals.append(memory.total_kb());
        qInfo("minute %2d: PSS %7.1f MB (player %6.1f MB, %d helpers %6.1f MB), clock %lld s, "
              "%lld page calls, %lld kB streamed",
              minute, memory.total_kb() / 1024.0, memory.own_kb / 1024.0, memory.descendants,
              memory.descendants_kb / 1024.0, qlonglong(fixture.player().play_time),
              qlonglong(fixture.calls().all.size()), qlonglong(stream.bytes_sent() / 1024));
        fixture.calls().clear();
    }
    QVERIFY(fixture.player().timer.isActive());
    QVERIFY(fixture.player().play_time >= qint64(minutes) * 60 - 5);

    // From the end of the first minute, when start-up has settled, to the end.
    const double growth_mb = (totals.last() - totals.value(1, totals.first())) / 1024.0;
    qInfo("growth over the run after the first minute: %.1f MB (from start: %.1f MB)", growth_mb,
          (totals.last() - totals.first()) / 1024.0);
    QVERIFY2(growth_mb <= 5.0, qPrintable(QStringLiteral("grew %1 MB").arg(growth_mb)));
}

NUVELTA_TEST_MAIN(SoakTest)
#include "tst_soak.moc"
