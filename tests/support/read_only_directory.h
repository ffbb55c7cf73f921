#pragma once

#include <QString>

namespace vantra::test {

// Makes an existing directory read-only for this process for as long as it exists: as root (who
// passes every permission check) by bind-mounting it onto itself and remounting that read-only,
// otherwise by taking away its write permissions. error() says why neither worked; a test must
// then fail rather than skip, since a skip counts as a pass.
class ReadOnlyDirectory final
{
public:
    explicit ReadOnlyDirectory(QString path);
    ~ReadOnlyDirectory();
    ReadOnlyDirectory(const ReadOnlyDirectory &) = delete;
    ReadOnlyDirectory &operator=(const ReadOnlyDirectory &) = delete;

    // Empty when the directory is read-only now.
    QString error() const { return m_error; }

private:
    QString m_path;
    bool m_mounted = false;
    bool m_chmodded = false;
    QString m_error;
};

} // namespace vantra::test
