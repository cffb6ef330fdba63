// The ICY stream taken apart: audio and metadata blocks exact however the reads cut the stream,
// the interval header read within its bound, and titles read as the program reads them.
#include "recording/frame_finder.h"
#include "recording/icy_demuxer.h"
#include "recording/icy_title.h"
#include "support/icecast.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <optional>

using nuvelta::IcyDemuxer;

namespace {

// A stream as a server sends it: `metaint` audio bytes, then a length byte and the padded
// block (the empty text makes a zero-length block), and so on.
struct IcyStream {
    QByteArray bytes;
    QByteArray audio;
    QList<std::pair<qint64, QByteArray>> blocks; // the audio offset each stands at, its bytes
};

QByteArray padded_block(const QByteArray& text) {
    const qsizetype units = (text.size() + 15) / 16;
    return char(units) + text + QByteArray(units * 16 - text.size(), '\0');
}

// `audio` cut every `metaint` bytes, the blocks' texts taken in turn at each cut.
IcyStream icy_stream(qsizetype metaint, const QByteArray& audio, const QList<QByteArray>& texts,
                     bool block_at_end) {
    IcyStream stream;
    stream.audio = audio;
    qsizetype at = 0;
    qsizetype next_text = 0;
    while (at < audio.size()) {
        const QByteArray piece = audio.mid(at, metaint);
        stream.bytes += piece;
        at += piece.size();
        if (piece.size() < metaint || (at == audio.size() && !block_at_end))
            break;
        const QByteArray text = texts.isEmpty() ? QByteArray() : texts[next_text++ % texts.size()];
        stream.bytes += padded_block(text);
        if (!text.isEmpty())
            stream.blocks.append({at, padded_block(text).sliced(1)});
    }
    return stream;
}

// Each piece of output as the demuxer hands it out, after feeding `bytes` in chunks that end at
// the given cuts.
struct Demuxed {
    QByteArray audio;
    QList<std::pair<qint64, QByteArray>> blocks;
};

Demuxed demux(IcyDemuxer demuxer, const QByteArray& bytes, const QList<qsizetype>& cuts) {
    Demuxed out;
    qsizetype at = 0;
    QList<qsizetype> ends = cuts;
    ends.append(bytes.size());
    for (const qsizetype end : ends) {
        const qsizetype until = std::clamp<qsizetype>(end, at, bytes.size());
        demuxer.feed(
            QByteArrayView(bytes).sliced(at, until - at),
            [&](QByteArrayView audio) { out.audio += audio; },
            [&](QByteArrayView block) {
                QVERIFY(block.size() <= nuvelta::ICY_BLOCK_MAX);
                out.blocks.append({demuxer.audio_bytes(), block.toByteArray()});
            });
        at = until;
    }
    return out;
}

QByteArray counting_audio(qsizetype size) {
    QByteArray audio(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        audio[i] = char((i * 7 + i / 251) & 0xFF); // every byte value, the length byte's among them
    return audio;
}

} // namespace

class IcyDemuxerTest : public QObject {
    Q_OBJECT

private slots:
    void splits_exactly_data();
    void splits_exactly();
    void reads_the_interval_header_data();
    void reads_the_interval_header();
    void reads_stream_titles_data();
    void reads_stream_titles();
    void reads_titles_that_icecast_sends_data();
    void reads_titles_that_icecast_sends();
};

void IcyDemuxerTest::splits_exactly_data() {
    QTest::addColumn<qsizetype>("metaint");
    QTest::addColumn<QByteArray>("audio");
    QTest::addColumn<QList<QByteArray>>("texts"); // the blocks' texts in turn; "" is no change
    QTest::addColumn<bool>("block_at_end");
    QTest::addColumn<QList<qsizetype>>("cuts"); // where reads end, besides one byte at a time

    const QByteArray title = "StreamTitle='Sezen Aksu - Gidiyorum';";
    QTest::newRow("Icecast's interval, a title, then no change")
        << qsizetype(16000) << counting_audio(50000) << QList<QByteArray>{title, ""} << false
        << QList<qsizetype>{4096, 16000, 16001, 16002, 40000};
    // The block of the first interval spans bytes 16001 to 16048.
    QTest::newRow("a block split across reads")
        << qsizetype(16000) << counting_audio(20000) << QList<QByteArray>{title} << false
        << QList<qsizetype>{16010, 16030};
    QTest::newRow("a read ending on the length byte")
        << qsizetype(16000) << counting_audio(20000) << QList<QByteArray>{title} << false
        << QList<qsizetype>{16001};
    QTest::newRow("metaint of 1") << qsizetype(1) << QByteArray("radyo")
                                  << QList<QByteArray>{"StreamTitle='a';", "", "StreamTitle='';"}
                                  << true << QList<qsizetype>{3, 20, 21};
    QTest::newRow("zero-length blocks only")
        << qsizetype(3) << QByteArray("abcdefghij") << QList<QByteArray>{""} << false
        << QList<qsizetype>{4, 8};
    QTest::newRow("a block at the very end")
        << qsizetype(8) << QByteArray("abcdefgh") << QList<QByteArray>{title} << true
        << QList<qsizetype>{8};
    QTest::newRow("the largest block")
        << qsizetype(100) << counting_audio(250) << QList<QByteArray>{QByteArray(4080, 'x')}
        << false << QList<qsizetype>{101, 2000, 4181};
}

// One-shot, one byte at a time and at the row's cuts, the same audio and the same blocks come
// out, each block at the audio offset it was sent at.
void IcyDemuxerTest::splits_exactly() {
    QFETCH(qsizetype, metaint);
    QFETCH(QByteArray, audio);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(bool, block_at_end);
    QFETCH(QList<qsizetype>, cuts);
    const IcyStream stream = icy_stream(metaint, audio, texts, block_at_end);

    QList<qsizetype> every_byte;
    for (qsizetype i = 1; i < stream.bytes.size(); ++i)
        every_byte.append(i);
    for (const QList<qsizetype>& reads : {QList<qsizetype>{}, every_byte, cuts}) {
        const Demuxed out = demux(IcyDemuxer(metaint), stream.bytes, reads);
        QCOMPARE(out.audio, stream.audio);
        QCOMPARE(out.blocks, stream.blocks);
    }
    // Without metadata every byte is audio, what looks like a length byte too.
    const Demuxed plain = demux(IcyDemuxer(0), stream.bytes, cuts);
    QCOMPARE(plain.audio, stream.bytes);
    QVERIFY(plain.blocks.isEmpty());
}

void IcyDemuxerTest::reads_the_interval_header_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<qsizetype>>("metaint"); // nullopt: the stream is refused

    using Metaint = std::optional<qsizetype>;
    QTest::newRow("Icecast's") << QByteArray("16000") << Metaint(16000);
    QTest::newRow("Shoutcast's, padded") << QByteArray(" 8192 ") << Metaint(8192);
    QTest::newRow("no header: all audio") << QByteArray() << Metaint(0);
    QTest::newRow("one") << QByteArray("1") << Metaint(1);
    QTest::newRow("the bound") << QByteArray("1048576") << Metaint(nuvelta::ICY_METAINT_MAX);
    QTest::newRow("zero") << QByteArray("0") << Metaint();
    QTest::newRow("past the bound") << QByteArray("1048577") << Metaint();
    QTest::newRow("negative") << QByteArray("-16000") << Metaint();
    QTest::newRow("a sign") << QByteArray("+16000") << Metaint();
    QTest::newRow("not a number") << QByteArray("yes") << Metaint();
    QTest::newRow("trailing letters") << QByteArray("16000kb") << Metaint();
    QTest::newRow("overflowing") << QByteArray("99999999999999999999999") << Metaint();
}

void IcyDemuxerTest::reads_the_interval_header() {
    QFETCH(QByteArray, value);
    QFETCH(std::optional<qsizetype>, metaint);
    const std::optional<IcyDemuxer> demuxer = IcyDemuxer::for_header(value);
    QCOMPARE(demuxer.has_value(), metaint.has_value());
    if (demuxer)
        QCOMPARE(demuxer->metaint(), *metaint);
}

void IcyDemuxerTest::reads_stream_titles_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("encoding"); // GST_ICY_TAG_ENCODING; empty: as main sets it
    QTest::addColumn<std::optional<QString>>("title");

    using Title = std::optional<QString>;
    QTest::newRow("a title") << padded_block("StreamTitle='Sezen Aksu - Gidiyorum';").sliced(1)
                             << QByteArray() << Title(u"Sezen Aksu - Gidiyorum"_qs);
    QTest::newRow("an empty title")
        << QByteArray("StreamTitle='';") << QByteArray() << Title(u""_qs);
    QTest::newRow("a quote inside") << QByteArray("StreamTitle='Rock 'n' Roll';StreamUrl='';")
                                    << QByteArray() << Title(u"Rock 'n' Roll"_qs);
    QTest::newRow("a quote and a semicolon inside")
        << QByteArray("StreamTitle='Aşk';ın Sesi';") << QByteArray() << Title(u"Aşk';ın Sesi"_qs);
    QTest::newRow("after another field")
        << QByteArray("StreamUrl='http://radyo.example/';StreamTitle='Tarkan - Şımarık';")
        << QByteArray() << Title(u"Tarkan - Şımarık"_qs);
    QTest::newRow("UTF-8 kept") << QByteArray("StreamTitle='Bar\xC4\xB1\xC5\x9F Man\xC3\xA7o';")
                                << QByteArray() << Title(u"Barış Manço"_qs);
    QTest::newRow("Windows-1254 when not UTF-8")
        << QByteArray("StreamTitle='Bar\xFD\xFE Man\xE7o - \xDE\xD0\xDD\xFD\xFE\xF0';")
        << QByteArray() << Title(u"Barış Manço - ŞĞİışğ"_qs);
    QTest::newRow("the user's code page") << QByteArray("StreamTitle='\xF0\xD2\xC9\xD7\xC5\xD4';")
                                          << QByteArray("KOI8-R") << Title(u"Привет"_qs);
    QTest::newRow("the user's list, a name not known passed over")
        << QByteArray("StreamTitle='\xF0\xD2\xC9\xD7\xC5\xD4';")
        << QByteArray("NO-SUCH-CODE-PAGE:KOI8-R") << Title(u"Привет"_qs);
    QTest::newRow("cut short of its end")
        << QByteArray("StreamTitle='Yar\xC4\xB1m") << QByteArray() << Title(u"Yarım"_qs);
    QTest::newRow("no title") << QByteArray("StreamUrl='http://radyo.example/';") << QByteArray()
                              << Title();
    QTest::newRow("a key inside another field")
        << QByteArray("StreamUrl='xStreamTitle='y';") << QByteArray() << Title();
}

void IcyDemuxerTest::reads_stream_titles() {
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, encoding);
    QFETCH(std::optional<QString>, title);
    const QByteArray before = qgetenv(nuvelta::ICY_TAG_ENCODING_VARIABLE);
    if (!encoding.isEmpty())
        qputenv(nuvelta::ICY_TAG_ENCODING_VARIABLE, encoding);
    const std::optional<QString> read = nuvelta::icy_stream_title(block);
    qputenv(nuvelta::ICY_TAG_ENCODING_VARIABLE, before);
    QCOMPARE(read.has_value(), title.has_value());
    QCOMPARE(read.value_or(QString()), title.value_or(QString()));
}

void IcyDemuxerTest::reads_titles_that_icecast_sends_data() {
    QTest::addColumn<QByteArray>("song"); // as the playout sends it, percent-encoded
    QTest::addColumn<QString>("title");
    QTest::newRow("Windows-1254 bytes")
        << QByteArray("Bar%FD%FE%20Man%E7o%20-%20%DE%D0%DD%FD%FE%F0") << "Barış Manço - ŞĞİışğ";
    QTest::newRow("UTF-8") << QByteArray("Bar%C4%B1%C5%9F%20Man%C3%A7o") << "Barış Manço";
}

// A real server's stream read as the program's own reader will: the title changed through
// icecast2's admin interface comes out of the demuxer, and no audio byte is lost to it (the
// audio between blocks is exactly the interval the server named).
void IcyDemuxerTest::reads_titles_that_icecast_sends() {
    constexpr qsizetype AUDIO_KEPT = 50000;
    QFETCH(QByteArray, song);
    QFETCH(QString, title);
    nuvelta::test::Icecast icecast;
    const QString failure = icecast.start("mp3");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(icecast.set_title(song).isEmpty(), "the title change failed");

    QNetworkAccessManager network;
    QNetworkRequest request(icecast.mount());
    request.setRawHeader("Icy-MetaData", "1");
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    std::optional<IcyDemuxer> demuxer;
    QList<qint64> block_offsets;
    std::optional<QString> heard;
    QByteArray audio_start; // the first intervals' audio, blocks taken out
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
        if (!demuxer)
            demuxer = IcyDemuxer::for_header(reply->rawHeader("icy-metaint"));
        if (!demuxer)
            return;
        demuxer->feed(
            reply->readAll(),
            [&](QByteArrayView audio) {
                if (audio_start.size() < AUDIO_KEPT)
                    audio_start += audio.first(
                        std::min<qsizetype>(audio.size(), AUDIO_KEPT - audio_start.size()));
            },
            [&](QByteArrayView block) {
                block_offsets.append(demuxer->audio_bytes());
                if (const std::optional<QString> read = nuvelta::icy_stream_title(block))
                    heard = read;
            });
    });
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(heard.has_value() && audio_start.size() == AUDIO_KEPT, 30000);
    reply->disconnect();
    reply->abort();
    QVERIFY(demuxer.has_value());
    QVERIFY(demuxer->metaint() > 0);
    QCOMPARE(*heard, title);
    for (qsizetype i = 0; i < block_offsets.size(); ++i)
        QCOMPARE(block_offsets[i], (i + 1) * qint64(demuxer->metaint()));
    // The MP3 frames run on unbroken across the places the blocks were taken from.
    std::optional<qsizetype> frame = nuvelta::find_frame(nuvelta::FrameFormat::Mp3, audio_start, 0);
    QVERIFY(frame.has_value());
    while (*frame + 4 <= audio_start.size()) {
        const std::optional<qsizetype> length =
            nuvelta::mp3_frame_length(QByteArrayView(audio_start).sliced(*frame));
        QVERIFY2(length.has_value(), qPrintable(QString::number(*frame)));
        *frame += *length;
    }
}

NUVELTA_TEST_MAIN(IcyDemuxerTest)
#include "tst_icy_demuxer.moc"
