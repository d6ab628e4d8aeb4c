#include "hostileFiles.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

bool hasSpecialFiles()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

silentPipe::silentPipe(const QString& path)
{
#ifndef Q_OS_WIN
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return;
    // The shell blocks in opening the pipe until a reader comes, then sleeps
    // with it open: the reader waits for data that never arrives.
    writer_ = std::make_unique<QProcess>();
    writer_->start(
        QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec sleep 120 > \"$0\""), path });
    valid_ = writer_->waitForStarted(10000);
#else
    Q_UNUSED(path);
#endif
}

silentPipe::~silentPipe()
{
    if (writer_) {
        writer_->kill();
        writer_->waitForFinished(10000);
    }
}

listeningSocket::listeningSocket(const QString& path)
{
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor_ < 0)
        return;
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor_, 1) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
#else
    Q_UNUSED(path);
#endif
}

listeningSocket::~listeningSocket()
{
#ifndef Q_OS_WIN
    if (descriptor_ >= 0)
        ::close(descriptor_);
#endif
}

namespace {

void appendLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), size);
}

} // namespace

QByteArray bmpClaiming(QSize size)
{
    constexpr quint32 headerBytes = 14 + 40;
    constexpr int pixelBytes = 64;
    QByteArray bmp("BM");
    appendLittleEndian(bmp, headerBytes + pixelBytes, 4);
    appendLittleEndian(bmp, 0, 4); // reserved
    appendLittleEndian(bmp, headerBytes, 4);
    appendLittleEndian(bmp, 40, 4); // BITMAPINFOHEADER
    appendLittleEndian(bmp, quint32(size.width()), 4);
    appendLittleEndian(bmp, quint32(size.height()), 4);
    appendLittleEndian(bmp, 1, 2); // planes
    appendLittleEndian(bmp, 24, 2); // bits per pixel
    appendLittleEndian(bmp, 0, 4); // no compression
    appendLittleEndian(bmp, 0, 4); // image size: may be 0 when uncompressed
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 0, 4);
    appendLittleEndian(bmp, 0, 4);
    bmp.append(pixelBytes, char(0x80));
    return bmp;
}
