#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace vantra {

// Every failure of the program is one of these, so that the handler for
// uncaught errors can always print a message that says what went wrong.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A value handed to an operation cannot be used (for example a URL without a host).
class InvalidArgumentError final : public Error
{
public:
    using Error::Error;
};

// The peer could not be reached, or the connection broke or timed out.
class ConnectionError final : public Error
{
public:
    using Error::Error;
};

// The peer answered with a status outside 200 to 299.
class BadResponseError final : public Error
{
public:
    BadResponseError(int status, const QString &message) : Error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// A reply could not be decoded or does not have the expected shape.
class DecodingError final : public Error
{
public:
    using Error::Error;
};

// The per-user preference store could not be read or written.
class PreferenceStoreError final : public Error
{
public:
    using Error::Error;
};

// A file could not be brought into, or read from, the file cache.
class FileCacheError final : public Error
{
public:
    using Error::Error;
};

// Work dropped because the program is ending: the file cache it needed has closed. Nobody is
// told, since nobody asked for the end of this work but the program itself.
class CancelledError final : public Error
{
public:
    using Error::Error;
};

// A platform service (window, displays, tray) reported a failure.
class PlatformError final : public Error
{
public:
    using Error::Error;
};

} // namespace vantra
