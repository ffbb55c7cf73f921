#pragma once

#include <QFile>
#include <QString>

namespace vantra {

// The file a download's body goes to until it is complete: `<target>.<random>.part`, beside the
// target, on every system (so that one way of moving it into place serves Linux and Windows). It is
// made only when a body arrives, so that a conditional request from a cache that cannot be written
// still gets its answer. Its failures name the file the body was meant for and the system's reason.
// Unless kept, it is removed with this object, and at once when a write fails.
class CachePartFile final
{
public:
    // `target` is where the complete file will be moved to.
    explicit CachePartFile(QString target);
    ~CachePartFile();
    CachePartFile(const CachePartFile &) = delete;
    CachePartFile &operator=(const CachePartFile &) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    // Makes the directory and a file beside the target, taking the disk space of `expectedSize`
    // bytes (when known, otherwise 0) before the first byte is written.
    bool open(qint64 expectedSize = 0);
    bool write(QByteArrayView data);
    // Everything written is on its way to the disk, and the file holds just that.
    bool finish();
    // Closes the file and gives its path, to be moved into place.
    QString close();
    // The file now has its place: it is no longer removed with this object.
    void keep() { m_kept = true; }
    // "creating a file in <directory> failed: <reason>" or "writing <target> failed: <reason>".
    QString problem() const { return m_problem; }

private:
    bool reserve(qint64 size);
    void removeNow();

    QString m_target;
    // Not a QTemporaryFile: that keeps its handle open after close(), and Windows moves no open file.
    QFile m_file;
    qint64 m_written = 0;
    bool m_kept = false;
    QString m_problem;
};

} // namespace vantra
