/*
 * Wraps libjpeg for reading a JPEG from memory: one path collects the header facts a caller plans
 * with, the other decodes a rectangle of the picture at some eighths of its size, a few rows at a
 * time. Both share one decompressor object whose steps must run in order: read the header, set
 * scale and colour, start and position, then read rows. A fatal libjpeg error makes the running
 * step return false and leaves its text in the decompressor, from where it is passed on to the
 * caller. EXIF orientation is parsed here but applied separately, on a finished image.
 */
#include "jpeg_decoder.h"

#include "picture_memory.h"

#include <QTransform>
#include <QtEndian>

#include <csetjmp>
#include <cstdio> // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>

#include <algorithm>
#include <cstring>

namespace vantra {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the step that called libjpeg. Those steps hold nothing that needs destroying.
struct ErrorManager
{
    // Must stay the first member: libjpeg hands back a pointer to this field, and exitWithError
    // casts it to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void exitWithError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (data it could repair) go where Qt's reader puts them.
void printWarning(j_common_ptr info)
{
    // A buffer of its own, so that a warning never overwrites the text kept for a fatal error.
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    qWarning("%s", message);
}

} // namespace

// Ties libjpeg's state to a C++ lifetime. It stands outside the unnamed namespace because the
// header forward-declares it for JpegPartReader's pointer.
struct JpegDecompressor
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    bool created = false;

    JpegDecompressor()
    {
        std::memset(&info, 0, sizeof info);
        // The error handlers have to be in place before jpeg_create_decompress, which can already
        // fail and report through them.
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = exitWithError;
        errors.manager.output_message = printWarning;
        errors.message[0] = '\0';
    }
    ~JpegDecompressor()
    {
        // Stays false when creation itself failed, as there is then nothing for libjpeg to
        // destroy.
        if (created)
            jpeg_destroy_decompress(&info);
    }
    // info.err points into this same object, so a copy would report its errors into the original.
    JpegDecompressor(const JpegDecompressor &) = delete;
    JpegDecompressor &operator=(const JpegDecompressor &) = delete;

    QString error() const { return QString::fromLocal8Bit(errors.message); }
};

namespace {

bool startReading(JpegDecompressor &d, const uchar *data, qint64 size, bool withExif)
{
    // Every step that calls libjpeg sets its own jump target, because a jump buffer is dead once
    // the function that called setjmp has returned.
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    // libjpeg keeps the pointer and does not copy the bytes, so `data` has to stay valid until the
    // last row is read.
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    // Markers are dropped unless asked for before the header is read. EXIF lives in APP1, and
    // 0xFFFF keeps a segment of any length whole.
    if (withExif)
        jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
    return true;
}

bool prepareOutput(JpegDecompressor &d, int eighths)
{
    if (setjmp(d.errors.jump))
        return false;
    // These settings must follow jpeg_read_header, which resets them to defaults, and precede
    // jpeg_start_decompress.
    d.info.scale_num = unsigned(eighths);
    d.info.scale_denom = 8;
    // The bytes of QImage::Format_RGB32 in memory, the alpha byte set to 0xFF.
    d.info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    d.info.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

// libjpeg may move the start of the rows to the left, which `part` is told.
bool startDecoding(JpegDecompressor &d, QRect &part)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_start_decompress(&d.info);
    // Cropping has to come before any row is skipped or read; libjpeg refuses it later. It also
    // changes output_width to the cropped width.
    if (part.width() != int(d.info.output_width)) {
        auto left = JDIMENSION(part.left());
        auto width = JDIMENSION(part.width());
        jpeg_crop_scanline(&d.info, &left, &width);
        part.setLeft(int(left));
    }
    if (part.top() > 0)
        jpeg_skip_scanlines(&d.info, JDIMENSION(part.top()));
    return true;
}

// Rows after the part are left undecoded: the decompressor is destroyed without finishing.
bool decodeRows(JpegDecompressor &d, uchar *pixels, qsizetype bytesPerLine, int rowCount)
{
    if (setjmp(d.errors.jump))
        return false;
    const JDIMENSION first = d.info.output_scanline;
    const JDIMENSION end = first + JDIMENSION(rowCount);
    while (d.info.output_scanline < end) {
        JSAMPROW rows[8];
        const JDIMENSION count = std::min<JDIMENSION>(8, end - d.info.output_scanline);
        // Targets are computed from output_scanline because libjpeg may deliver fewer rows than
        // asked. A call for 20 rows asks for 8, 8 and 4 if each batch arrives in full.
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + qsizetype(d.info.output_scanline - first + i) * bytesPerLine;
        // Without this check a call that makes no progress would loop forever. The text goes where
        // libjpeg's own errors go, so the caller reports both alike.
        if (jpeg_read_scanlines(&d.info, rows, count) == 0) {
            std::snprintf(d.errors.message, sizeof d.errors.message, "libjpeg gave no more rows");
            return false;
        }
    }
    // Finishing is an error in libjpeg while rows are still unread, so it happens just when the
    // part reaches the bottom of the picture.
    if (end == d.info.output_height)
        jpeg_finish_decompress(&d.info);
    return true;
}

QImageIOHandler::Transformations transformationOf(int orientation)
{
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// The Orientation tag of the first directory of an EXIF segment, 1 (upright) when there is none.
int exifOrientation(const uchar *data, unsigned size)
{
    // 6 bytes of identifier and 8 of TIFF header. This also keeps `length - 2` below from wrapping
    // around.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const uchar *tiff = data + 6;
    const unsigned length = size - 6;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const auto read16 = [&](unsigned at) {
        return bigEndian ? qFromBigEndian<quint16>(tiff + at) : qFromLittleEndian<quint16>(tiff + at);
    };
    const auto read32 = [&](unsigned at) {
        return bigEndian ? qFromBigEndian<quint32>(tiff + at) : qFromLittleEndian<quint32>(tiff + at);
    };
    // Offsets count from the TIFF header, not from the segment's start.
    const quint32 directory = read32(4);
    if (directory > length - 2)
        return 1;
    const unsigned entries = read16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a 2-byte count. With the directory at 8, entry 0 spans bytes
        // 10 to 21, so `length` must be at least 22.
        const quint64 entry = quint64(directory) + 2 + 12 * quint64(i);
        if (entry + 12 > length)
            return 1;
        // Tag at 0, type at 2, value at 8. A SHORT sits in the first two bytes of the value field
        // in either byte order.
        if (read16(unsigned(entry)) == 0x0112 && read16(unsigned(entry) + 2) == 3) // SHORT
            return read16(unsigned(entry) + 8);
    }
    return 1;
}

qint64 coefficientBytes(const jpeg_decompress_struct &info)
{
    if (!info.progressive_mode)
        return 0;
    qint64 total = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info &component = info.comp_info[i];
        // Sizes are rounded up to whole blocks per component. For 1000x600 in 4:2:0, luma has
        // 125x75 blocks and both chroma components 63x38, together 14163 blocks of 128 bytes.
        const qint64 across = qint64(info.image_width) * component.h_samp_factor;
        const qint64 down = qint64(info.image_height) * component.v_samp_factor;
        const qint64 blocksAcross = (across + 8 * info.max_h_samp_factor - 1) / (8 * info.max_h_samp_factor);
        const qint64 blocksDown = (down + 8 * info.max_v_samp_factor - 1) / (8 * info.max_v_samp_factor);
        total += blocksAcross * blocksDown * qint64(sizeof(JBLOCK));
    }
    return total;
}

} // namespace

int JpegHeader::eighthsFor(QSize wanted) const
{
    // For 3000x2000 stored and 1000x600 wanted, 2 gives 750x500, too small, and 3 gives 1125x750,
    // which is returned.
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize scaled = sizeAt(eighths);
        if (scaled.width() >= wanted.width() && scaled.height() >= wanted.height())
            return eighths;
    }
    return 8;
}

// libjpeg's own rounding of a scaled size.
QSize JpegHeader::sizeAt(int eighths) const
{
    return QSize(int((qint64(size.width()) * eighths + 7) / 8),
                 int((qint64(size.height()) * eighths + 7) / 8));
}

std::optional<JpegHeader> readJpegHeader(const uchar *data, qint64 size, QString *error)
{
    JpegDecompressor d;
    if (!startReading(d, data, size, true)) {
        if (error)
            *error = d.error();
        return std::nullopt;
    }
    JpegHeader header;
    header.size = QSize(int(d.info.image_width), int(d.info.image_height));
    const J_COLOR_SPACE space = d.info.jpeg_color_space;
    header.toRgb = space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
    header.workingBytes = coefficientBytes(d.info);
    header.maxHorizontalSampling = d.info.max_h_samp_factor;
    for (jpeg_saved_marker_ptr marker = d.info.marker_list; marker; marker = marker->next) {
        // APP1 can also carry other data, for which exifOrientation returns 1, so the search goes
        // on to the next segment.
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = exifOrientation(marker->data, marker->data_length);
            if (orientation != 1) {
                header.transformation = transformationOf(orientation);
                break;
            }
        }
    }
    return header;
}

QRect jpegPartDecoded(const JpegHeader &header, int eighths, QRect wanted)
{
    const QSize whole = header.sizeAt(eighths);
    // A block 8 pixels wide shrinks to `eighths` pixels. At 3 eighths with sampling 2 a column is
    // 6 wide, so a wanted left of 103 becomes 99 with the margin, then 96.
    const int blockColumn = eighths * std::max(1, header.maxHorizontalSampling);
    constexpr int sideMargin = 4; // two chroma samples of a 4:2:0 picture decoded whole
    int left = wanted.left() > 0 ? std::max(0, wanted.left() - sideMargin) : 0;
    left -= left % blockColumn;
    const int right = wanted.right() + 1 < whole.width()
                          ? std::min(whole.width(), wanted.right() + 1 + sideMargin)
                          : whole.width();
    return QRect(left, wanted.top(), right - left, wanted.height());
}

JpegPartReader::JpegPartReader(const uchar *data, qint64 size, const JpegHeader &header, int eighths,
                               QRect wanted)
    : m_decompressor(std::make_unique<JpegDecompressor>())
    , m_decoded(jpegPartDecoded(header, eighths, wanted))
{
    JpegDecompressor &d = *m_decompressor;
    if (!startReading(d, data, size, false) || !prepareOutput(d, eighths)) {
        m_error = d.error();
        return;
    }
    // Checked against the scaled size that prepareOutput had libjpeg compute, before any decoding
    // starts.
    if (!QRect(0, 0, int(d.info.output_width), int(d.info.output_height)).contains(wanted) ||
        wanted.isEmpty()) {
        m_error = QStringLiteral("the part to decode lies outside the picture");
        return;
    }
    if (!startDecoding(d, m_decoded)) {
        m_error = d.error();
        return;
    }
    // Callers size their rows from decoded(), so a different width here would make libjpeg write
    // past or short of them.
    if (int(d.info.output_width) != m_decoded.width() || int(d.info.output_scanline) != m_decoded.top() ||
        !m_decoded.contains(wanted))
        m_error = QStringLiteral("libjpeg did not start the part where it was asked to");
}

// Defined here because the unique_ptr needs the complete JpegDecompressor to delete it.
JpegPartReader::~JpegPartReader() = default;

bool JpegPartReader::read(uchar *pixels, qsizetype bytesPerLine, int rows)
{
    if (!isValid())
        return false;
    JpegDecompressor &d = *m_decompressor;
    // Both sides count rows of the whole scaled picture. With top 40 and height 100, asking for 30
    // rows at row 120 is refused, since 150 exceeds 140. The error stays set, so later reads fail
    // too.
    if (int(d.info.output_scanline) + rows > m_decoded.top() + m_decoded.height()) {
        m_error = QStringLiteral("more rows were asked for than the part has");
        return false;
    }
    if (!decodeRows(d, pixels, bytesPerLine, rows)) {
        m_error = d.error();
        return false;
    }
    return true;
}

// Mirrors first, then the quarter turn clockwise, as Qt's reader applies them.
QImage transformed(QImage image, QImageIOHandler::Transformations transformation)
{
    // Qt's flags combine: a half turn is mirror plus flip, and Rotate270 is those two plus
    // Rotate90, so these three tests cover all eight orientations.
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip)
        image = std::move(image).mirrored(mirror, flip);
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

} // namespace vantra
