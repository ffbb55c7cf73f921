/*
 * Maps a file or copies its bytes; the QFile must outlive this object, which unmaps through it.
 */
#include "file_bytes.h"

namespace vantra {

FileBytes::FileBytes(QFile &file) : m_file(file)
{
    m_size = file.size();
    m_mapped = file.map(0, m_size);
    if (!m_mapped) {
        m_copy = file.readAll();
        file.seek(0);
        // A read may yield fewer bytes than file.size() reported.
        m_size = m_copy.size();
    }
}

FileBytes::~FileBytes()
{
    if (m_mapped)
        m_file.unmap(m_mapped);
}

} // namespace vantra
