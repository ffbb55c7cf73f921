#include "console.h"

#include <cstdio>

namespace vantra::console {
namespace {

Sink &currentSink()
{
    static Sink sink;
    return sink;
}

void write(const QString &text, bool isError)
{
    if (const Sink &sink = currentSink()) {
        sink(text, isError);
        return;
    }
    FILE *stream = isError ? stderr : stdout;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void line(const QString &text) { write(text, false); }

void error(const QString &text) { write(text, true); }

void setSink(Sink sink) { currentSink() = std::move(sink); }

} // namespace vantra::console
