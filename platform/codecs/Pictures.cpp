// The terminal's codec module: pictures of barcodes for the emulated reader (a PNG or JPEG photo of a
// label is decoded into the code type and data a real reader would report, and pictures of codes can
// be written for tests), screenshots as PNG, and libzip for the archives. Loaded on first use (see
// Codecs.h); it keeps no state of the terminal's own.
#define ZX_USE_UTF8 1
#include "Codecs.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <png.h>
#include <stdio.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace zivov {

namespace {

// One 8-bit grey plane, rows one after another with no padding, so pixels holds width * height
// bytes. This is the layout ZXing's Lum image view reads in ReadBarcodePicture.
struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The largest picture taken, each way.
constexpr unsigned kMaxSide = 20000;
// The text repeats the number in kMaxSide, so the two must change together. ReadPng and ReadJpeg
// both return it.
constexpr char kTooLarge[] = "the picture is too large (at most 20000 x 20000 pixels)";

// Returns an empty string on success, or the problem. Uses libpng's simplified API: begin_read
// reads only the header, and finish_read decodes into the caller's buffer in the format chosen in
// between.
std::string ReadPng(const std::filesystem::path& file, Gray& image) {
    png_image png;
    // The simplified API needs a zeroed png_image with only its version set before begin_read.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str()))
        return std::string("not a readable PNG picture: ") + png.message;
    // Choosing grey after the header is read makes libpng convert any palette, RGB, alpha or
    // 16-bit file to one byte per pixel.
    png.format = PNG_FORMAT_GRAY;
    // Only the header has been read: the declared size is refused before any pixel is decoded.
    if (png.width > kMaxSide || png.height > kMaxSide) {
        png_image_free(&png);
        return kTooLarge;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // With the grey format and row stride 0 this is width * height bytes, for example 640 x 480
    // gives 307200.
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, matching the size allocated above.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        return std::string("the PNG picture is damaged: ") + png.message;
    return "";
}

// manager must stay the first member. libjpeg keeps only the jpeg_error_mgr pointer in info->err,
// and JpegFail casts it back to the whole struct to reach jump and message.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would exit the process. It formats the library's
// message into the struct, then longjmps to the setjmp in ReadJpeg or WriteJpeg, whose branch
// destroys the codec and closes the file.
void JpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// libjpeg reports errors by longjmp: nothing with a destructor may live across the setjmp.
std::string ReadJpeg(const std::filesystem::path& file, Gray& image) {
    // Opened before the setjmp so that the error branch has a file to close.
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) return "the picture cannot be opened";
    jpeg_decompress_struct info;
    JpegError error;
    // err is set before jpeg_create_decompress because creating the decompressor can already
    // report an error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    // setjmp returns 0 when first reached. It returns 1 when JpegFail jumps back from any later
    // libjpeg call.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        fclose(in);
        return std::string("the JPEG picture is damaged: ") + error.message;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    // TRUE demands an image: a file holding only tables is reported through JpegFail like any
    // damage.
    jpeg_read_header(&info, TRUE);
    // The size the header declares is checked before anything is decoded: a progressive picture has its
    // whole-image buffers made at the start of the decoding, so a small file that declares a huge picture
    // would take gigabytes before a later check could refuse it.
    if (info.image_width > kMaxSide || info.image_height > kMaxSide) {
        jpeg_destroy_decompress(&info);
        fclose(in);
        return kTooLarge;
    }
    // The output colour space may only be changed between reading the header and starting
    // decompression. Grey gives one byte per pixel.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    // output_width and output_height are set only by jpeg_start_decompress. With one component, a
    // row is exactly width bytes.
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // Each call reads one scanline into its place in the buffer, and output_scanline advances by
    // the lines read.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<size_t>(info.output_scanline) * image.width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(in);
    return "";
}

// The reader's code type of a decoded symbology; empty for one the reader does not read.
std::string ReaderType(ZXing::BarcodeFormat format) {
    using F = ZXing::BarcodeFormat;
    // Maps ZXing's symbologies onto the reader's names. EAN-13, EAN-8, UPC-A and UPC-E all report
    // as JAN, and both DataBar kinds as RSS.
    switch (format) {
    case F::EAN13:
    case F::EAN8:
    case F::UPCA:
    case F::UPCE: return "JAN";
    case F::Code39: return "CODE39";
    case F::Code93: return "CODE93";
    case F::Code128: return "CODE128";
    case F::ITF: return "ITF";
    case F::Codabar: return "NW7";
    case F::DataBar:
    case F::DataBarExpanded: return "RSS";
    case F::QRCode:
    case F::MicroQRCode: return "QR";
    case F::PDF417: return "PDF417";
    case F::DataMatrix: return "DataMatrix";
    case F::MaxiCode: return "Maxi";
    default: return "";
    }
}

// A grey JPEG at high quality, as a camera would deliver a label.
std::string WriteJpeg(const std::filesystem::path& file, int width, int height,
                      std::vector<uint8_t>& pixels) {
    FILE* out = fopen(file.c_str(), "wb");
    if (!out) return "cannot write the picture " + file.string();
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        fclose(out);
        return std::string("cannot write the JPEG picture: ") + error.message;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // The input is one grey component per pixel. in_color_space must be set before
    // jpeg_set_defaults, which picks its settings from it.
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantisation tables at quality 95.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.next_scanline) * width;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The close is checked because buffered bytes are written only then, so a full disk shows up
    // here.
    bool closed = fclose(out) == 0;
    return closed ? "" : "cannot write the picture " + file.string();
}

// Picks the decoder from the file's first bytes, not its extension: the PNG signature or the JPEG
// start-of-image marker. It then asks ZXing for one barcode. DecodedPicture's problem is empty
// only when type and data are set.
DecodedPicture ReadBarcodePicture(const std::filesystem::path& file) {
    DecodedPicture out;
    std::ifstream probe(file, std::ios::binary);
    if (!probe) {
        out.problem = "cannot read the picture " + file.string();
        return out;
    }
    // The array starts zeroed, so a file shorter than four bytes fails both checks unless its
    // first bytes match.
    unsigned char magic[4] = {};
    probe.read(reinterpret_cast<char*>(magic), 4);
    Gray image;
    if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        out.problem = ReadPng(file, image);
    else if (magic[0] == 0xFF && magic[1] == 0xD8)
        out.problem = ReadJpeg(file, image);
    else
        out.problem = "the picture is neither PNG nor JPEG";
    if (!out.problem.empty()) return out;
    ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    // TryHarder and TryRotate make ZXing search longer and also try turned orientations, so small
    // or sideways labels in a photo can still be found.
    hints.setTryHarder(true).setTryRotate(true);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        out.problem = "no readable barcode in the picture";
        return out;
    }
    out.type = ReaderType(result.format());
    if (out.type.empty()) {
        out.problem = std::string("the picture holds a ") + ZXing::ToString(result.format()) +
                      " code, which the reader does not read";
        return out;
    }
    // The code's raw bytes are kept, not ZXing's decoded text.
    const ZXing::ByteArray& bytes = result.bytes();
    out.data.assign(bytes.begin(), bytes.end());
    // A UPC-A code is a JAN-13 code with a leading zero, as the reader reports it.
    if (result.format() == ZXing::BarcodeFormat::UPCA && out.data.size() == 12) out.data = "0" + out.data;
    return out;
}

// The reader's code type names, as the session's steps write them (`scan JAN ...`), with the picture
// format each is drawn in. JAN is EAN-13, or EAN-8 for eight digits.
ZXing::BarcodeFormat FormatOfReaderType(std::string_view type, std::string_view data) {
    using F = ZXing::BarcodeFormat;
    // Reader names other than JAN, which is handled first because its picture format depends on
    // the data's length. A name not found gives None.
    static const std::pair<std::string_view, F> kTypes[] = {
        {"CODE39", F::Code39}, {"CODE93", F::Code93},         {"CODE128", F::Code128}, {"ITF", F::ITF},
        {"NW7", F::Codabar},   {"QR", F::QRCode},             {"PDF417", F::PDF417},   {"Maxi", F::MaxiCode},
        {"RSS", F::DataBar},   {"DataMatrix", F::DataMatrix},
    };
    // For example "49123456" (eight digits) draws EAN-8. Any other length draws EAN-13.
    if (type == "JAN") return data.size() == 8 ? F::EAN8 : F::EAN13;
    for (const auto& [name, format] : kTypes)
        if (type == name) return format;
    return F::None;
}

// Returns an empty string when the picture is written, or the problem. The format is taken as a
// reader type first, then as one of ZXing's own format names.
std::string DrawBarcodePicture(const std::filesystem::path& file, std::string_view format,
                                std::string_view data) {
    ZXing::BarcodeFormat f = FormatOfReaderType(format, data);
    if (f == ZXing::BarcodeFormat::None) f = ZXing::BarcodeFormatFromString(std::string(format));
    if (f == ZXing::BarcodeFormat::None) return "no picture format '" + std::string(format) + "'";
    ZXing::BitMatrix matrix;
    try {
        // Each byte of data becomes one wide character.
        std::wstring text(data.begin(), data.end());
        // Linear codes are requested on a wide, low canvas of 300 x 120, and two-dimensional ones
        // on 200 x 200, each with a quiet margin of 10.
        bool linear = ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(f);
        matrix =
            ZXing::MultiFormatWriter(f).setMargin(10).encode(text, linear ? 300 : 200, linear ? 120 : 200);
    } catch (const std::exception& e) {
        return std::string("cannot draw the code: ") + e.what();
    }
    // A set module becomes a black pixel (0), any other a white one (255), row by row.
    std::vector<uint8_t> pixels(static_cast<size_t>(matrix.width()) * matrix.height());
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            pixels[static_cast<size_t>(y) * matrix.width() + x] = matrix.get(x, y) ? 0 : 255;
    // The extension is compared lower-cased, so ".JPG" also writes JPEG. Any other extension, or
    // none, writes PNG.
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".jpg" || extension == ".jpeg")
        return WriteJpeg(file, matrix.width(), matrix.height(), pixels);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(matrix.width());
    png.height = static_cast<png_uint_32>(matrix.height());
    png.format = PNG_FORMAT_GRAY;
    // Stride 0 again means packed rows of width bytes.
    if (!png_image_write_to_file(&png, file.c_str(), 0, pixels.data(), 0, nullptr))
        return std::string("cannot write the picture: ") + png.message;
    return "";
}


// Refuses a buffer of the wrong size before creating the file: for example 320 x 240 must be
// exactly 230400 bytes. Uses libpng's lower-level API, whose errors longjmp to the setjmp below.
bool WriteRgbPng(const std::filesystem::path& file, const std::vector<uint8_t>& image, int width, int height,
                 std::string* error) {
    if (width <= 0 || height <= 0 || image.size() != static_cast<size_t>(width) * height * 3) {
        *error = file.string() + ": cannot write the screenshot";
        return false;
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        *error = file.string() + ": cannot write the screenshot: " + std::strerror(errno);
        return false;
    }
    // The info struct is made only when the write struct exists. Either being null, or a later
    // longjmp from libpng, reaches the same cleanup.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        *error = file.string() + ": cannot write the screenshot";
        return false;
    }
    png_init_io(png, out);
    // 8 bits per channel, RGB without alpha, not interlaced, so rows are written once, top to
    // bottom.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row is width * 3 bytes taken straight from the vector.
    for (int y = 0; y < height; ++y)
        png_write_row(png, &image[static_cast<size_t>(y) * width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed close means buffered data may not have reached the file.
    if (std::fclose(out) != 0) {
        *error = file.string() + ": cannot write the screenshot";
        return false;
    }
    return true;
}

// Returns false on any failure, when *rgb, *width and *height may already be partly set. The
// transformations turn 16-bit, palette, alpha and grey files into 8-bit RGB, and
// png_read_update_info makes the row size reflect them.
bool ReadRgbPng(const std::filesystem::path& file, std::vector<uint8_t>* rgb, int* width, int* height) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    // Pictures over 8192 on a side are refused. So is any file whose rows did not come out at
    // exactly three bytes per pixel, which the row-by-row reading below relies on.
    if (*width > 8192 || *height > 8192 || png_get_rowbytes(png, info) != static_cast<size_t>(*width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return false;
    }
    // The buffer is zero-filled to its full size before the rows are read into it.
    rgb->assign(static_cast<size_t>(*width) * *height * 3, 0);
    for (int y = 0; y < *height; ++y)
        png_read_row(png, &(*rgb)[static_cast<size_t>(y) * *width * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return true;
}

} // namespace

} // namespace zivov

// The module's exported entry, named by ZIVOV_CODECS_ENTRY. The table is built once, on the first
// call, and the returned pointer stays valid while the module is loaded. The initialisers are
// positional, so they must follow CodecCalls' field order. The first field lets the loader compare
// the table's size with its own.
extern "C" __attribute__((visibility("default"))) const zivov::detail::CodecCalls* ZiVovCodecCalls() {
    using namespace zivov;
    static const detail::CodecCalls calls{
        sizeof(detail::CodecCalls),
        ReadBarcodePicture,
        DrawBarcodePicture,
        WriteRgbPng,
        ReadRgbPng,
        zip_open,
        zip_close,
        zip_discard,
        zip_dir_add,
        zip_source_file,
        zip_source_free,
        zip_file_add,
        zip_file_set_encryption,
        zip_set_default_password,
        zip_get_num_entries,
        zip_stat_init,
        zip_stat_index,
        zip_fopen_index,
        zip_fread,
        zip_fclose,
    };
    return &calls;
}
