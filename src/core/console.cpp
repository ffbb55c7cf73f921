#include "console.h"

#include "log_file.h"

#include <cstdio>

namespace vantra::console {
namespace {

Sink &currentSink()
{
    // Built at first use, so a line written during static initialisation finds it ready.
    static Sink sink;
    return sink;
}

std::unique_ptr<LogFile> &currentLogFile()
{
    static std::unique_ptr<LogFile> file;
    return file;
}

void write(const QString &text, bool isError)
{
    if (LogFile *file = currentLogFile().get())
        file->append(text);
    if (const Sink &sink = currentSink()) {
        sink(text, isError);
        return;
    }
    FILE *stream = isError ? stderr : stdout;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed per line, so that text going to a pipe or file is not held back in the buffer.
    std::fflush(stream);
}

} // namespace

void line(const QString &text)
{
    write(text, false);
}

void error(const QString &text)
{
    write(text, true);
}

void logOnly(const QString &text)
{
    if (LogFile *file = currentLogFile().get())
        file->append(text);
}

void setSink(Sink sink)
{
    currentSink() = std::move(sink);
}

void setLogFile(std::unique_ptr<LogFile> file)
{
    currentLogFile() = std::move(file);
}

} // namespace vantra::console
