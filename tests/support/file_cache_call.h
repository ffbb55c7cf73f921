#pragma once

#include "core/errors.h"
#include "support/files.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vantra::test {

// What one getSingleFile call ended with; an empty errorType is success.
struct FileCacheResult
{
    QString path;
    QString errorType;
    QString message;
    int status = 0;
};

// Runs one call to its end and tells how it ended.
inline FileCacheResult outcome(QCoro::Task<QString> task)
{
    FileCacheResult result;
    try {
        result.path = vantra::test::waitFor(std::move(task));
    } catch (const BadResponseError &e) {
        result = {{}, QStringLiteral("BadResponseError"), e.message(), e.status()};
    } catch (const ConnectionError &e) {
        result = {{}, QStringLiteral("ConnectionError"), e.message(), 0};
    } catch (const FileCacheError &e) {
        result = {{}, QStringLiteral("FileCacheError"), e.message(), 0};
    } catch (const CancelledError &e) {
        result = {{}, QStringLiteral("CancelledError"), e.message(), 0};
    } catch (const Error &e) {
        result = {{}, QStringLiteral("Error"), e.message(), 0};
    }
    return result;
}

// The time as an HTTP header gives it.
inline QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

} // namespace vantra::test
