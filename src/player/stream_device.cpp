/*
 * Sits between the stream reader and the media player as a read-only, sequential buffer. append
 * copies no more than room() into queued. readData copies from offset start, advances it, drops
 * the read prefix only once start passes COMPACT_AFTER, and emits drained after each nonempty
 * read.
 */
#include "player/stream_device.h"

#include <algorithm>
#include <cstring>

namespace {
// What was read is dropped now and then, not at every read.
constexpr qsizetype COMPACT_AFTER = 64 * 1024;
} // namespace

StreamDevice::StreamDevice(QObject* parent)
    : QIODevice(parent) {
    open(QIODevice::ReadOnly);
}

qint64 StreamDevice::bytesAvailable() const {
    // Counts only the unread tail of queued past start, plus whatever QIODevice has already
    // buffered itself.
    return queued.size() - start + QIODevice::bytesAvailable();
}

qint64 StreamDevice::room() const {
    return std::max<qint64>(0, BUFFER_MAX - (queued.size() - start));
}

qint64 StreamDevice::append(QByteArrayView bytes) {
    const qint64 taken = std::min<qint64>(bytes.size(), room());
    if (taken <= 0)
        return 0;
    queued.append(bytes.first(taken));
    emit readyRead();
    return taken;
}

qint64 StreamDevice::readData(char* data, qint64 size) {
    const qint64 count = std::min<qint64>(size, queued.size() - start);
    if (count <= 0)
        return 0;
    std::memcpy(data, queued.constData() + start, size_t(count));
    start += count;
    read_total += count;
    // For example, after 70 KiB has been read, start is 71680, which is past 65536, so that prefix
    // is removed and start resets to 0.
    if (start > COMPACT_AFTER) {
        queued.remove(0, start);
        start = 0;
    }
    emit drained();
    return count;
}

qint64 StreamDevice::writeData(const char*, qint64) {
    // A return of -1 rejects every write; bytes enter only through append.
    return -1;
}
