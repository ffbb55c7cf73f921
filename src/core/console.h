#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vantra {
class LogFile;
}

namespace vantra::console {

// The program's diagnostics: plain lines on standard output, without level,
// time or prefix. Tests may capture them by installing a sink.
void line(const QString &text);

// A failure nobody else handled; goes to standard error.
void error(const QString &text);

// Kept in the log file only (none: nowhere): what helps whoever reads the log later but is no
// line for the operator, such as Qt's own warnings. Safe to call from any thread.
void logOnly(const QString &text);

using Sink = std::function<void(const QString &text, bool isError)>;
// Replaces the output for both kinds of line; an empty sink restores the default.
void setSink(Sink sink);

// Every line of both kinds is also appended to this log file, whatever the
// sink; none (the default) keeps no log.
void setLogFile(std::unique_ptr<LogFile> file);

} // namespace vantra::console
