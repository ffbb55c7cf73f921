/*
 * Captures the calling thread's stack and describes each frame as text. The preprocessor picks one
 * way: the C++ stacktrace library where the standard library has it, otherwise the Windows capture
 * call or the execinfo functions, and failing these a fixed text.
 */
#include "stack_trace.h"

#include <QStringList>

#include <iterator>
#include <memory>
#include <version>

#if defined(__cpp_lib_stacktrace)
#include <stacktrace>
#elif defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif __has_include(<execinfo.h>)
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#endif

namespace vantra {

#if !defined(__cpp_lib_stacktrace) && defined(Q_OS_WIN)
namespace {

// Without debug information at hand a frame is its module and the offset into it, which a
// developer resolves against the build's map or PDB file.
QString describeFrame(void *address)
{
    // The lookup leaves the module's reference count alone, so the handle needs no release. An
    // address outside any module is shown bare.
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0)
        return QStringLiteral("[0x%1]").arg(quintptr(address), 0, 16);
    const QString name = QString::fromWCharArray(path).section(u'\\', -1);
    // A module handle is its load address, so the difference is the offset: address 0x140001a2b in
    // a module at 0x140000000 gives +0x1a2b, which stays the same wherever the module is loaded.
    return QStringLiteral("%1(+0x%2) [0x%3]")
        .arg(name)
        .arg(quintptr(address) - quintptr(module), 0, 16)
        .arg(quintptr(address), 0, 16);
}

} // namespace
#endif

QString currentStackTrace()
{
#if defined(__cpp_lib_stacktrace)
    QStringList frames;
    // The argument 1 skips this function's own frame.
    for (const std::stacktrace_entry &entry : std::stacktrace::current(1))
        frames << QString::fromStdString(std::to_string(entry));
    return frames.join(QStringLiteral(" | "));
#elif defined(Q_OS_WIN)
    void *addresses[62]; // the most that CaptureStackBackTrace takes on older Windows
    const USHORT count = CaptureStackBackTrace(1, DWORD(std::size(addresses)), addresses, nullptr);
    if (count == 0)
        return QStringLiteral("unavailable");
    QStringList frames;
    for (USHORT i = 0; i < count; ++i)
        frames << describeFrame(addresses[i]);
    return frames.join(QStringLiteral(" | "));
#elif __has_include(<execinfo.h>)
    void *addresses[64];
    const int count = backtrace(addresses, int(std::size(addresses)));
    // The pointers and their strings are one malloc block, so a single free() of the array
    // releases them all; the strings must not be freed singly.
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(addresses, count), &std::free);
    if (!symbols)
        return QStringLiteral("unavailable");
    QStringList frames;
    // Starts at 1 because frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        // "module(mangled+offset) [address]": show the function readably when it has a name.
        QString frame = QString::fromLocal8Bit(symbols.get()[i]);
        const qsizetype open = frame.indexOf(u'('), plus = frame.indexOf(u'+', open);
        // In "app(_Z3runv+0x1c) [0x5581]" open is 3 and plus is 11, so the 7 characters between
        // them are the name. A frame like "app(+0x1c)" has none and stays as it is.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = frame.mid(open + 1, plus - open - 1).toLatin1();
            int status = -1;
            std::unique_ptr<char, decltype(&std::free)> demangled(
                abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
            // On success the readable name replaces the whole frame, module and address included.
            // A C name such as main does not demangle and keeps the full text.
            if (status == 0 && demangled)
                frame = QString::fromLatin1(demangled.get());
        }
        frames << frame;
    }
    return frames.join(QStringLiteral(" | "));
#else
    return QStringLiteral("unavailable");
#endif
}

} // namespace vantra
