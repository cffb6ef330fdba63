// The time-shift buffer's arithmetic, with a real file: what the writer puts through the ring
// comes back to a reader byte for byte, the oldest bytes make way for the newest, and a reader
// whose bytes were overwritten, or who steps back too far, is moved to the oldest kept.
#include "recording/shift_ring.h"
#include "support/test_main.h"

#include <QTemporaryFile>

using nuvelta::ShiftRing;

namespace {

// i * 31 repeats every 256 bytes; the i / 253 term shifts the pattern every 253 bytes, so a read
// from the wrong place, even a multiple of 256 off, differs.
QByteArray stream_bytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 253) & 0xFF);
    return bytes;
}

// Places `bytes` from newest() on, span by span, each at the file position the ring gives, taking
// the bytes in order; true only when every byte was placed.
bool write_through(QFile& file, const ShiftRing& ring, QByteArrayView bytes) {
    qint64 from = 0;
    for (const ShiftRing::Span& span : ring.spans(ring.newest(), bytes.size())) {
        if (span.length == 0)
            continue;
        if (!file.seek(span.file_position) ||
            file.write(bytes.data() + from, span.length) != span.length)
            return false;
        from += span.length;
    }
    return from == bytes.size();
}

// A failed seek gives an empty result, and a short read gives fewer bytes, so either fails the
// comparison with the stream.
QByteArray read_through(QFile& file, const ShiftRing& ring, qint64 offset, qint64 length) {
    QByteArray read;
    for (const ShiftRing::Span& span : ring.spans(offset, length)) {
        if (span.length == 0)
            continue;
        if (!file.seek(span.file_position))
            return {};
        read += file.read(span.length);
    }
    return read;
}

} // namespace

class ShiftRingTest : public QObject {
    Q_OBJECT

private slots:
    void capacity_data();
    void capacity();
    void keeps_the_newest_bytes_data();
    void keeps_the_newest_bytes();
    void places_readers_data();
    void places_readers();
};

// Capacity is 1800 seconds (30 minutes) of the rate, with 0 taken as 40,000 B/s, and never above
// SHIFT_MAX_BYTES.
void ShiftRingTest::capacity_data() {
    QTest::addColumn<qint64>("bytes_per_second");
    QTest::addColumn<qint64>("capacity");
    QTest::newRow("128 kbit/s: 30 minutes") << qint64(16000) << qint64(16000) * 1800;
    QTest::newRow("320 kbit/s") << qint64(40000) << qint64(40000) * 1800;
    QTest::newRow("not known: 320 kbit/s assumed") << qint64(0) << qint64(40000) * 1800;
    QTest::newRow("FLAC, 1 MB/s: the byte maximum") << qint64(1000000) << nuvelta::SHIFT_MAX_BYTES;
    // 2^60 times 1800 is past qint64's range; the byte maximum is still expected.
    QTest::newRow("absurd: the byte maximum") << (qint64(1) << 60) << nuvelta::SHIFT_MAX_BYTES;
}

void ShiftRingTest::capacity() {
    QFETCH(qint64, bytes_per_second);
    QFETCH(qint64, capacity);
    QCOMPARE(ShiftRing(bytes_per_second).capacity(), capacity);
    QVERIFY(capacity <= nuvelta::SHIFT_MAX_BYTES);
}

void ShiftRingTest::keeps_the_newest_bytes_data() {
    // With 1 B/s, oldest is the total less 1800, or 0: the many wraps total 6603, which gives
    // 4803.
    QTest::addColumn<qint64>("bytes_per_second"); // 1 B/s: a ring of 1,800 bytes
    QTest::addColumn<QList<qint64>>("writes");
    QTest::addColumn<qint64>("oldest");

    QTest::newRow("not yet full") << qint64(1) << QList<qint64>{500, 700} << qint64(0);
    QTest::newRow("exactly full") << qint64(1) << QList<qint64>{900, 900} << qint64(0);
    // The third write starts at ring position 1400: 400 bytes reach the end, and 300 go to the
    // start.
    QTest::newRow("wrapped once, a write across the end")
        << qint64(1) << QList<qint64>{700, 700, 700} << qint64(300);
    QTest::newRow("wrapped many times")
        << qint64(1) << QList<qint64>{1800, 1, 1799, 1000, 1000, 1000, 3} << qint64(4803);
    QTest::newRow("a write of the whole ring at an odd place")
        << qint64(1) << QList<qint64>{17, 1800} << qint64(17);
    // 3 B/s keeps 5400 bytes, and 8000 - 5400 = 2600.
    QTest::newRow("a larger ring") << qint64(3) << QList<qint64>{4000, 4000} << qint64(2600);
}

// Every byte from oldest() to newest() reads back as the stream had it, from any offset.
void ShiftRingTest::keeps_the_newest_bytes() {
    QFETCH(qint64, bytes_per_second);
    QFETCH(QList<qint64>, writes);
    QFETCH(qint64, oldest);
    ShiftRing ring(bytes_per_second);
    qint64 total = 0;
    for (const qint64 length : writes)
        total += length;
    const QByteArray stream = stream_bytes(total);
    QTemporaryFile file;
    QVERIFY(file.open());
    qint64 at = 0;
    for (const qint64 length : writes) {
        // The spans are taken from newest() before written() moves it on; the other way round, the
        // bytes would land one write further on.
        QVERIFY(write_through(file, ring, QByteArrayView(stream).sliced(at, length)));
        ring.written(length);
        at += length;
    }
    QCOMPARE(ring.newest(), total);
    QCOMPARE(ring.oldest(), oldest);
    QVERIFY(file.size() <= ring.capacity());
    // The odd step of 97 starts reads at many places on both sides of the wrap.
    for (qint64 from = ring.oldest(); from < ring.newest(); from += 97) {
        const qint64 length = std::min<qint64>(ring.newest() - from, 1000);
        QCOMPARE(read_through(file, ring, from, length), stream.mid(from, length));
    }
    QCOMPARE(read_through(file, ring, ring.oldest(), ring.newest() - ring.oldest()),
             stream.mid(ring.oldest()));
}

void ShiftRingTest::places_readers_data() {
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("wanted");
    QTest::addColumn<qint64>("rewind"); // seconds stepped back from where it was placed
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("clamped");
    QTest::addColumn<qint64>("behind_ms");
    QTest::addColumn<qint64>("rewound");
    QTest::addColumn<bool>("rewind_clamped");

    // 16,000 B/s (128 kbit/s): 28,800,000 bytes kept.
    constexpr qint64 RATE = 16000;
    constexpr qint64 FULL = RATE * 1800;
    QTest::newRow("at the live point")
        << qint64(RATE * 60) << qint64(RATE * 60) << qint64(30) << qint64(RATE * 60) << false
        << qint64(0) << qint64(RATE * 30) << false;
    QTest::newRow("paused for 10 s")
        << qint64(RATE * 70) << qint64(RATE * 60) << qint64(30) << qint64(RATE * 60) << false
        << qint64(10000) << qint64(RATE * 30) << false;
    QTest::newRow("3:12 behind, half a second")
        << qint64(RATE * 600) << qint64(RATE * 408 - 8000) << qint64(0) << qint64(RATE * 408 - 8000)
        << false << qint64(192500) << qint64(RATE * 408 - 8000) << false;
    QTest::newRow("30 s back, only 12 s kept")
        << qint64(RATE * 12) << qint64(RATE * 12) << qint64(30) << qint64(RATE * 12) << false
        << qint64(0) << qint64(0) << true;
    // Asked for bytes already overwritten, the reader is put at the oldest kept, RATE × 300, and
    // is a whole ring, 1,800,000 ms, behind.
    QTest::newRow("paused longer than the buffer")
        << FULL + RATE * 300 << qint64(RATE * 100) << qint64(0) << qint64(RATE * 300) << true
        << qint64(1800000) << qint64(RATE * 300) << false;
    QTest::newRow("at the oldest, 30 s back")
        << FULL + RATE * 300 << qint64(RATE * 300) << qint64(30) << qint64(RATE * 300) << false
        << qint64(1800000) << qint64(RATE * 300) << true;
    // A place past the live point is moved back to it, and that counts as no clamp.
    QTest::newRow("ahead of the live point")
        << qint64(RATE * 5) << qint64(RATE * 9) << qint64(0) << qint64(RATE * 5) << false
        << qint64(0) << qint64(RATE * 5) << false;
    // 2^62 seconds of bytes is past qint64's range; the step back still ends at the oldest, 0, and
    // is clamped.
    QTest::newRow("an absurd rewind")
        << qint64(RATE * 5) << qint64(RATE * 5) << (qint64(1) << 62) << qint64(RATE * 5) << false
        << qint64(0) << qint64(0) << true;
}

void ShiftRingTest::places_readers() {
    QFETCH(qint64, written);
    QFETCH(qint64, wanted);
    QFETCH(qint64, rewind);
    QFETCH(qint64, offset);
    QFETCH(bool, clamped);
    QFETCH(qint64, behind_ms);
    QFETCH(qint64, rewound);
    QFETCH(bool, rewind_clamped);
    ShiftRing ring(16000);
    // written() is never told more than a ring at once.
    for (qint64 left = written; left > 0;) { // as a writer does, at most a ring at a time
        const qint64 length = std::min(left, ring.capacity());
        ring.written(length);
        left -= length;
    }
    const ShiftRing::ReaderPosition placed = ring.reader_at(wanted);
    QCOMPARE(placed.offset, offset);
    QCOMPARE(placed.clamped, clamped);
    QCOMPARE(ring.behind_ms(placed.offset), behind_ms);
    // The byte distance is newest() less the offset, the same bytes as the milliseconds above.
    QCOMPARE(ring.behind_bytes(placed.offset), ring.newest() - offset);
    const ShiftRing::ReaderPosition back = ring.rewound(placed.offset, rewind);
    QCOMPARE(back.offset, rewound);
    QCOMPARE(back.clamped, rewind_clamped);
}

NUVELTA_TEST_MAIN(ShiftRingTest)
#include "tst_shift_ring.moc"
