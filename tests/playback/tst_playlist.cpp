/*
 * Qt Test cases check playlist handling: deciding from an address whether it names a playlist
 * file, classing a fetched body with its content type as PLS, M3U, HLS, XSPF, ASX or none, pulling
 * its entries out against a base address, and telling audio content types apart. The reads_entries
 * and bare_address_lists slots chain the two steps, feeding the kind that playlist_kind returns
 * into playlist_entries, so a wrong kind shows in both compares. Every relative entry resolves
 * against the shared BASE address. The last slot checks the byte bound MAX_PLAYLIST_BYTES and the
 * flag for a body whose last line is unfinished.
 */
#include "player/playlist.h"
#include "support/test_main.h"

using namespace nuvelta;

// Registered so the enums can serve as QTest columns and be read with QFETCH.
Q_DECLARE_METATYPE(nuvelta::PlaylistKind)
Q_DECLARE_METATYPE(nuvelta::Reading)

namespace {

const QUrl BASE(QStringLiteral("http://radyo.example/yayin/liste.pls?kanal=1"));

} // namespace

class PlaylistTest : public QObject {
    Q_OBJECT

private slots:
    void path_names_playlist_data();
    void path_names_playlist();
    void reads_entries_data();
    void reads_entries();
    void bare_address_lists_data();
    void bare_address_lists();
    void audio_types_data();
    void audio_types();
    void oversize_body_is_cut_off();
};

// Only the extension at the end of the path counts, in any case; a query or fragment that mentions
// .pls, a trailing slash after it, or an .m3u8 extension all give false.
void PlaylistTest::path_names_playlist_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("playlist");

    QTest::newRow("pls") << "http://a.example/radyo.pls" << true;
    QTest::newRow("upper-case M3U") << "https://a.example/x/RADYO.M3U" << true;
    QTest::newRow("xspf") << "http://a.example/l.xspf" << true;
    QTest::newRow("asx with a query") << "http://a.example/l.AsX?sid=3&t=.mp3" << true;
    QTest::newRow("m3u8 is HLS") << "http://a.example/canli/index.m3u8" << false;
    QTest::newRow("query names a pls") << "http://a.example/stream?f=.pls" << false;
    QTest::newRow("direct mp3") << "http://a.example/radyo.mp3" << false;
    QTest::newRow("shoutcast root") << "http://a.example:8000/;" << false;
    QTest::newRow("icecast mount") << "http://a.example:8000/canli" << false;
    QTest::newRow("pls as a directory") << "http://a.example/radyo.pls/" << false;
    QTest::newRow("fragment") << "http://a.example/radyo.mp3#x.pls" << false;
}

void PlaylistTest::path_names_playlist() {
    QFETCH(QString, address);
    QFETCH(bool, playlist);
    QCOMPARE(names_playlist(QUrl(address)), playlist);
}

// Each row names the kind playlist_kind must report and the exact URL strings playlist_entries
// must then return, in order.
void PlaylistTest::reads_entries_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<PlaylistKind>("kind");
    QTest::addColumn<QStringList>("entries");

    // The second address carries a port and a query, which must come through unchanged.
    const QStringList two = {"http://a.example/bir", "https://b.example:8443/iki?x=1"};

    // PLS
    QTest::newRow("pls") << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=http://a.example/bir\n"
                                       "Title1=Bir\nFile2=https://b.example:8443/iki?x=1\n"
                                       "Version=2\n")
                         << QByteArray("audio/x-scpls") << PlaylistKind::Pls << two;
    // PLS keys and the section header match in any case, spaces around = are allowed,
    // NumberOfEntries may be missing or wrong, and a repeated Version line does no harm, as this
    // row and the next show.
    QTest::newRow("pls without NumberOfEntries, lower-case keys")
        << QByteArray("[Playlist]\r\nfile1=http://a.example/bir\r\nfile2=https://b.example:8443/"
                      "iki?x=1\r\n")
        << QByteArray("text/plain") << PlaylistKind::Pls << two;
    QTest::newRow("pls with a wrong count and duplicate Version")
        << QByteArray("[playlist]\nVersion=2\nnumberofentries=7\nFILE1 = http://a.example/bir\n"
                      "Version=2\nFile2=https://b.example:8443/iki?x=1\n")
        << QByteArray() << PlaylistKind::Pls << two;
    // Entries sort by their number, not by text or by their order in the body: File1, File2,
    // File10.
    QTest::newRow("pls ordered by number")
        << QByteArray("[playlist]\nFile10=http://a.example/on\nFile2=http://a.example/iki\n"
                      "File1=http://a.example/bir\n")
        << QByteArray("audio/x-scpls") << PlaylistKind::Pls
        << QStringList{"http://a.example/bir", "http://a.example/iki", "http://a.example/on"};
    // A byte order mark before the header and bare CR line ends must not hide the header or the
    // first entry.
    QTest::newRow("pls with a BOM and CR line ends")
        << QByteArray("\xEF\xBB\xBF[playlist]\rFile1=http://a.example/bir\rFile2=https://"
                      "b.example:8443/iki?x=1\r")
        << QByteArray("audio/x-scpls") << PlaylistKind::Pls << two;
    // With the PLS content type, a body lacking the [playlist] header is still read as PLS, and
    // the type's charset parameter is ignored.
    QTest::newRow("pls typed but headless")
        << QByteArray("File1=http://a.example/bir\n") << QByteArray("audio/x-scpls; charset=utf-8")
        << PlaylistKind::Pls << QStringList{"http://a.example/bir"};
    // File3 repeats File1 and is dropped, the first keeping its place; //c.example/x takes its
    // scheme from BASE.
    QTest::newRow("pls relative and duplicated entries")
        << QByteArray("[playlist]\nFile1=canli.mp3\nFile2=/kok/aac\nFile3=canli.mp3\n"
                      "File4=//c.example/x\n")
        << QByteArray("audio/x-scpls") << PlaylistKind::Pls
        << QStringList{"http://radyo.example/yayin/canli.mp3", "http://radyo.example/kok/aac",
                       "http://c.example/x"};

    // M3U
    QTest::newRow("m3u with CRLF, BOM and comments")
        << QByteArray("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Radyo Bir\r\nhttp://a.example/bir\r\n\r\n"
                      "# yedek\r\n  https://b.example:8443/iki?x=1  \r\n")
        << QByteArray("audio/x-mpegurl") << PlaylistKind::M3u << two;
    // ../ust.mp3 climbs out of yayin to the host root, while ?kanal=2 keeps liste.pls and swaps
    // its query.
    QTest::newRow("m3u relative entries")
        << QByteArray("#EXTM3U\nyayin.aac\n../ust.mp3\n?kanal=2\n") << QByteArray("audio/mpegurl")
        << PlaylistKind::M3u
        << QStringList{"http://radyo.example/yayin/yayin.aac", "http://radyo.example/ust.mp3",
                       "http://radyo.example/yayin/liste.pls?kanal=2"};
    // Plain text without #EXTM3U still reads as M3U, and the last line needs no line end.
    QTest::newRow("m3u headless, plain text")
        << QByteArray("http://a.example/bir\nhttps://b.example:8443/iki?x=1")
        << QByteArray("text/plain") << PlaylistKind::M3u << two;
    // An entry that is itself a playlist comes back as a plain address rather than being expanded.
    QTest::newRow("m3u naming a nested playlist")
        << QByteArray("#EXTM3U\nhttp://a.example/ic.pls\nhttp://a.example/bir\n")
        << QByteArray("audio/x-mpegurl") << PlaylistKind::M3u
        << QStringList{"http://a.example/ic.pls", "http://a.example/bir"};

    // HLS
    QTest::newRow("hls by content")
        << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n")
        << QByteArray("application/vnd.apple.mpegurl") << PlaylistKind::Hls << QStringList();
    // An #EXT-X- tag makes the body HLS even under audio/mpegurl, a type M3U shares, or with no
    // type at all; HLS bodies yield no entries.
    QTest::newRow("hls as audio/mpegurl")
        << QByteArray("#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=64000\r\ncanli/64.m3u8\r\n")
        << QByteArray("audio/mpegurl") << PlaylistKind::Hls << QStringList();
    QTest::newRow("hls untyped") << QByteArray("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\nseg7.ts\n")
                                 << QByteArray() << PlaylistKind::Hls << QStringList();

    // XSPF
    QTest::newRow("xspf")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                      "<title>Liste</title><trackList>\n"
                      "<track><location>http://a.example/bir</location><title>Bir</title></track>\n"
                      "<track><location> https://b.example:8443/iki?x=1 </location></track>\n"
                      "</trackList></playlist>\n")
        << QByteArray("application/xspf+xml") << PlaylistKind::Xspf << two;
    // Element names match in any case, &amp; is decoded, CDATA is taken literally, and relative
    // locations resolve against BASE.
    QTest::newRow("xspf entities, CDATA, relative, any case")
        << QByteArray("<PLAYLIST><TRACKLIST><Track><Location>yayin?a=1&amp;b=2</Location></Track>"
                      "<track><location><![CDATA[http://a.example/c?d=1&e=2]]></location></track>"
                      "</TRACKLIST></PLAYLIST>")
        << QByteArray("application/xspf+xml") << PlaylistKind::Xspf
        << QStringList{"http://radyo.example/yayin/yayin?a=1&b=2", "http://a.example/c?d=1&e=2"};

    // ASX
    QTest::newRow("asx")
        << QByteArray("<asx version=\"3.0\"><title>Radyo</title>\n"
                      "<entry><ref href=\"http://a.example/bir\"/></entry>\n"
                      "<entry><ref href='https://b.example:8443/iki?x=1' /></entry></asx>\n")
        << QByteArray("video/x-ms-asf") << PlaylistKind::Asx << two;
    // Upper- and mixed-case names, a bare & in text and inside an attribute, spaces around = and
    // an unquoted value are all accepted.
    QTest::newRow("asx upper-case elements, stray ampersand")
        << QByteArray("<ASX VERSION=\"3.0\">\r\n<TITLE>Rock & Pop</TITLE>\r\n<ENTRY>\r\n"
                      "<REF HREF=\"http://a.example/bir?sid=1&type=mp3\" />\r\n</ENTRY>\r\n"
                      "<Entry><Ref Href = http://a.example/iki ></Entry>\r\n</ASX>\r\n")
        << QByteArray("video/x-ms-asf") << PlaylistKind::Asx
        << QStringList{"http://a.example/bir?sid=1&type=mp3", "http://a.example/iki"};

    // Refused entries
    QTest::newRow("file and javascript entries refused")
        << QByteArray("#EXTM3U\nfile:///etc/passwd\njavascript:alert(1)\nhttp://a.example/bir\n"
                      "data:audio/mpeg;base64,AAAA\nftp://a.example/x\nFILE:/home\n")
        << QByteArray("audio/x-mpegurl") << PlaylistKind::M3u
        << QStringList{"http://a.example/bir"};
    // Only http and https addresses with a host are kept, whatever the format; these PLS values
    // lack a host, are malformed or are empty, and leave no entries.
    QTest::newRow("pls entries without a host refused")
        << QByteArray("[playlist]\nFile1=http://\nFile2=http:bir\nFile3=https:///yol\n"
                      "File4=http://[::1\nFile5=\n")
        << QByteArray("audio/x-scpls") << PlaylistKind::Pls << QStringList();
    // mms is refused like file, javascript, data and ftp in the M3U row above, where a scheme in
    // capitals is refused too.
    QTest::newRow("asx refs to a local file and to mms refused")
        << QByteArray("<asx><entry><ref href=\"file:///dev/zero\"/></entry>"
                      "<entry><ref href=\"mms://a.example/yayin\"/></entry></asx>")
        << QByteArray("video/x-ms-asf") << PlaylistKind::Asx << QStringList();

    // Garbage and things that are no playlist
    QTest::newRow("empty") << QByteArray() << QByteArray() << PlaylistKind::None << QStringList();
    // An HTML page is None even when it links an address.
    QTest::newRow("html page")
        << QByteArray("<!DOCTYPE html><html><a href=\"http://a.example/bir\">x</a></html>")
        << QByteArray("text/html") << PlaylistKind::None << QStringList();
    // Under text/html, bare address lines give None with the two-argument call; bare_address_lists
    // shows when they count.
    QTest::newRow("html listing addresses")
        << QByteArray("http://a.example/bir\n") << QByteArray("text/html") << PlaylistKind::None
        << QStringList();
    // Audio bytes give None even under an audio type.
    QTest::newRow("mp3 audio") << QByteArray("ID3\x04\0\0\0\0\0\0\xFF\xFB\x90\x64", 14)
                               << QByteArray("audio/mpeg") << PlaylistKind::None << QStringList();
    // A binary body under the ASX content type is still None, so the type alone does not make an
    // ASX; a binary body typed as M3U, by contrast, is M3u with no entries.
    QTest::newRow("asf binary")
        << QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\0\xAA\0\x62\xCE\x6C", 16)
        << QByteArray("video/x-ms-asf") << PlaylistKind::None << QStringList();
    QTest::newRow("binary typed as m3u")
        << QByteArray("\0\x01\x02\xFF\xFE\n\x80\x81", 8) << QByteArray("audio/x-mpegurl")
        << PlaylistKind::M3u << QStringList();
    // Markup left open is still classed as ASX, but the ref whose quote never closes is not taken
    // as an entry.
    QTest::newRow("unclosed markup") << QByteArray("<asx><entry><ref href=\"http://a.example/bir")
                                     << QByteArray() << PlaylistKind::Asx << QStringList();
}

// Entries are compared through QUrl::toString, so each expected string must match Qt's rendering
// of the parsed URL.
void PlaylistTest::reads_entries() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, content_type);
    QFETCH(PlaylistKind, kind);
    QFETCH(QStringList, entries);
    QCOMPARE(playlist_kind(body, content_type), kind);
    QStringList read;
    for (const QUrl& url : playlist_entries(body, kind, BASE))
        read << url.toString();
    QCOMPARE(read, entries);
}

// Each row adds a Reading hint to the body and type; the AsServed row shows that the same bare
// lines under text/html are None without the NotAudio hint.
void PlaylistTest::bare_address_lists_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<PlaylistKind>("kind");
    QTest::addColumn<QStringList>("entries");

    const QStringList two = {"http://a.example/bir", "https://b.example:8443/iki?x=1"};
    const QByteArray bare = "http://a.example/bir\r\nhttps://b.example:8443/iki?x=1\r\n";
    const auto N = Reading::NotAudio;

    QTest::newRow("bare lines as a web page, known not audio")
        << bare << QByteArray("text/html; charset=UTF-8") << N << PlaylistKind::M3u << two;
    QTest::newRow("bare lines as a web page, as served")
        << bare << QByteArray("text/html") << Reading::AsServed << PlaylistKind::None
        << QStringList();
    QTest::newRow("bare lines typed as audio, known not audio")
        << bare << QByteArray("audio/mpeg") << N << PlaylistKind::M3u << two;
    // Blank lines, # comment lines and leading or trailing spaces may sit between the addresses.
    QTest::newRow("bare lines with comments and blank lines, untyped by a script")
        << QByteArray("\n# yedek listesi\nhttp://a.example/bir\n\n  https://b.example:8443/iki?x=1")
        << QByteArray("application/x-httpd-php") << N << PlaylistKind::M3u << two;
    QTest::newRow("one bare line without a line end")
        << QByteArray("http://a.example/bir") << QByteArray("text/html") << N << PlaylistKind::M3u
        << QStringList{"http://a.example/bir"};
    // A single line that is not an absolute http(s) address, whether markup, words, an address
    // with a space, a relative path or another scheme, makes the whole body None, so nothing is
    // read.
    QTest::newRow("a web page with an address in it")
        << QByteArray("<!DOCTYPE html>\n<p>Yayın:</p>\nhttp://a.example/bir\n")
        << QByteArray("text/html") << N << PlaylistKind::None << QStringList();
    QTest::newRow("an address, then words")
        << QByteArray("http://a.example/bir\nYayın şu an kapalı\n") << QByteArray("text/html") << N
        << PlaylistKind::None << QStringList();
    QTest::newRow("an address with a space in it")
        << QByteArray("http://a.example/bir iki\nhttp://a.example/uc\n") << QByteArray("text/html")
        << N << PlaylistKind::None << QStringList();
    QTest::newRow("relative lines are no bare addresses")
        << QByteArray("canli.mp3\nyedek.aac\n") << QByteArray("text/html") << N
        << PlaylistKind::None << QStringList();
    QTest::newRow("other schemes are no bare addresses")
        << QByteArray("file:///etc/passwd\nhttp://a.example/bir\n") << QByteArray("text/html") << N
        << PlaylistKind::None << QStringList();
    // Comments alone hold no address, so there is no list.
    QTest::newRow("only comments")
        << QByteArray("# http://a.example/bir\n#\n") << QByteArray("text/html") << N
        << PlaylistKind::None << QStringList();
    // The NotAudio hint does not turn audio bytes into a list.
    QTest::newRow("mp3 audio, known not audio")
        << QByteArray("ID3\x04\0\0\0\0\0\0\xFF\xFB\x90\x64", 14) << QByteArray("audio/mpeg") << N
        << PlaylistKind::None << QStringList();
}

// Script-made playlists are often sent as web pages: where the address is known to be no audio,
// lines that are each an absolute http(s) address make a list, whatever the type; a page that
// merely holds an address does not.
void PlaylistTest::bare_address_lists() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, content_type);
    QFETCH(Reading, reading);
    QFETCH(PlaylistKind, kind);
    QFETCH(QStringList, entries);
    // The three-argument form takes the hint; reads_entries uses the two-argument form.
    QCOMPARE(playlist_kind(body, content_type, reading), kind);
    QStringList read;
    for (const QUrl& url : playlist_entries(body, kind, BASE))
        read << url.toString();
    QCOMPARE(read, entries);
}

// The type's main part matches in any case and parameters after ; are ignored; application/ogg
// counts as audio, while the playlist types, including audio/mpegurl, plain text and an empty type
// do not.
void PlaylistTest::audio_types_data() {
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<bool>("audio");

    QTest::newRow("mp3") << QByteArray("audio/mpeg") << true;
    QTest::newRow("aac+ with parameters") << QByteArray("Audio/AACP; charset=x") << true;
    QTest::newRow("ogg") << QByteArray("application/ogg") << true;
    QTest::newRow("pls") << QByteArray("audio/x-scpls") << false;
    QTest::newRow("m3u") << QByteArray("audio/x-mpegurl") << false;
    QTest::newRow("m3u or hls") << QByteArray("audio/mpegurl") << false;
    QTest::newRow("text") << QByteArray("text/plain") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void PlaylistTest::audio_types() {
    QFETCH(QByteArray, content_type);
    QFETCH(bool, audio);
    QCOMPARE(is_audio_type(content_type), audio);
}

// Whatever is handed in, nothing past the bound is read, and the entry the bound cuts in two
// is not taken for a whole one.
void PlaylistTest::oversize_body_is_cut_off() {
    // Builds an M3U body 4096 bytes past the bound, numbering entries from 0, so after all.size()
    // entries have been read the next line is yayin/ followed by all.size().
    QByteArray body = "#EXTM3U\n";
    int written = 0;
    while (body.size() < MAX_PLAYLIST_BYTES + 4096)
        body += "http://a.example/yayin/" + QByteArray::number(written++) + '\n';
    // playlist_entries applies the bound itself, so the oversize body is passed in whole.
    const QList<QUrl> all = playlist_entries(body, PlaylistKind::M3u, BASE);
    QVERIFY(!all.isEmpty());
    // Fewer entries than were written shows the tail past the bound was dropped.
    QCOMPARE_LT(all.size(), written);
    const QByteArray last = all.last().toString().toLatin1();
    // Searching for the last read address with its line end finds where that line sits in the
    // body.
    const qsizetype at = body.indexOf(last + '\n');
    QVERIFY(at > 0);
    // The last entry's line end lies inside the bound.
    QVERIFY(at + last.size() < MAX_PLAYLIST_BYTES);
    // The line that the bound cuts would have read as a shorter, different address.
    const QByteArray next = "http://a.example/yayin/" + QByteArray::number(all.size()) + '\n';
    // The following line runs past the bound, so it is the line the bound cut, and the checks
    // above show it was left out rather than read short.
    QVERIFY(at + last.size() + 1 + next.size() > MAX_PLAYLIST_BYTES);

    // A body cut off by its reader: the unfinished last line is left out too.
    const QByteArray cut = "http://a.example/bir\nhttp://a.example/ik";
    // With false the last line, which has no line end, is dropped; with true it is kept, giving
    // both addresses.
    QCOMPARE(playlist_entries(cut, PlaylistKind::M3u, BASE, false),
             QList<QUrl>{QUrl("http://a.example/bir")});
    QCOMPARE(playlist_entries(cut, PlaylistKind::M3u, BASE, true).size(), 2);
}

NUVELTA_TEST_MAIN(PlaylistTest)
#include "tst_playlist.moc"
