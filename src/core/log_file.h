#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

namespace vantra {

// The console lines kept where an operator finds them when the program was
// started by the desktop session: each line with its local time, appended to
// a file that is bounded by keeping one predecessor (`<path>.1`). Appending
// never fails: a file that cannot be written is noted once on standard error
// and opened again at the next line. Safe to call from any thread.
class LogFile final
{
public:
    static constexpr qint64 defaultMaxBytes = qint64(1) << 20;

    explicit LogFile(QString path, qint64 maxBytes = defaultMaxBytes);

    // The per-user state location of the program where Qt knows it, its
    // local data location otherwise, and the file name in it.
    static QString standardPath();

    const QString &path() const { return m_path; }
    void append(const QString &text);

private:
    bool ensureOpen();
    void rotate();
    void noteFailure(const QString &reason);

    const QString m_path;
    const qint64 m_maxBytes;
    QMutex m_mutex;
    QFile m_file;
    bool m_failureNoted = false;
};

} // namespace vantra
