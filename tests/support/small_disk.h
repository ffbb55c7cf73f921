#pragma once

#include <QString>

namespace vantra::test {

// A file system of a few bytes of its own on an existing directory, for as long as this exists: a
// tmpfs mounted there, so that the disk filling up is the system's own. It is made as root on
// Linux (VANTRA_REQUIRE_SMALL_DISK skips elsewhere); error() says why it could not be made, and a
// test then fails.
class SmallDisk final
{
public:
    SmallDisk(QString path, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Empty when the file system is mounted.
    QString error() const { return m_error; }
    // The bytes left on it.
    qint64 freeBytes() const;
    // Gives the file system this size, keeping its files: room made on a full disk.
    bool resize(qint64 bytes);

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

} // namespace vantra::test

#if defined(Q_OS_WIN)
#define VANTRA_REQUIRE_SMALL_DISK() QSKIP("a small disk is a tmpfs, made on Linux")
#else
#include <unistd.h>
#define VANTRA_REQUIRE_SMALL_DISK()                                                                          \
    do {                                                                                                     \
        if (geteuid() != 0)                                                                                  \
            QSKIP("a small disk is a tmpfs, mounted as root");                                               \
    } while (false)
#endif
