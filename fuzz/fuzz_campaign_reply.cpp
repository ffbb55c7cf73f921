// Feeds arbitrary campaign replies through what the program does with one: decodeBody by its
// content type, then collectMediaUrls. An input is "<Content-Type>\n<body>" (no newline: the
// whole input is the body, without a content type). Either a list of URLs comes out, within the
// campaign limit, or a DecodingError; anything else (another exception, a crash, a sanitizer
// report) is a finding.

#include "core/errors.h"
#include "http/http_body_decoding.h"
#include "campaign/media_urls.h"

#include <QByteArray>
#include <QJsonValue>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : input.left(newline);
    const QByteArray body = newline < 0 ? input : input.mid(newline + 1);
    try {
        const QJsonValue reply = vantra::decodeBody(contentType, body);
        const QStringList urls = vantra::collectMediaUrls(reply);
        if (urls.size() > vantra::maximumPicturesPerCampaign)
            __builtin_trap();
    } catch (const vantra::DecodingError &) {
        // The expected way to refuse a reply.
    }
    return 0;
}
