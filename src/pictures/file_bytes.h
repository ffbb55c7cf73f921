#pragma once

#include <QByteArray>
#include <QFile>

namespace vantra {

// The bytes of an open file, mapped where the system allows it, read otherwise; the file is left
// at its start for a reader that comes after.
class FileBytes final
{
public:
    explicit FileBytes(QFile &file);
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    const uchar *data() const
    {
        return m_mapped ? m_mapped : reinterpret_cast<const uchar *>(m_copy.constData());
    }
    qint64 size() const { return m_size; }

private:
    QFile &m_file;
    uchar *m_mapped = nullptr;
    QByteArray m_copy;
    qint64 m_size = 0;
};

} // namespace vantra
