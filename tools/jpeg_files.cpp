// JPEG through libjpeg: 8-bit gray and RGB (YCbCr files come out as RGB), read from memory,
// written with a chosen quality.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "tools/picture_codecs.h"
#include "tools/picture_metadata.h"

namespace quorvane_run {

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture: far
// more than a real file has would only make the decoder crawl.
constexpr int kMaximumScans = 1000;

// What a JPEG of several scans (progressive, or its components in scans of their own) may ask
// of memory for the size of its file: libjpeg holds the coefficients of the whole picture
// before its first row, and the scans that fill them need not be there. A file of a few
// hundred bytes whose frame announces a picture at the pixel limit would have it take and write
// gigabytes before the reader learns that the data is short (an arithmetic-coded scan that
// meets a marker reads on as zeros). Such a file is refused where the picture's coefficients
// (64 of 2 bytes per block, every component's blocks rounded up to whole MCUs) pass 1024 bytes
// per byte of file, the most that a Huffman-coded first scan over every component can give
// (at least one bit per block), and a floor that keeps every small picture readable whatever
// its coding (16 MiB, some 5.6 million pixels of 4:2:0 colour). A file of one scan keeps its
// rows as they arrive and needs no bound.
constexpr double kCoefficientBytesPerFileByte = 1024;
constexpr double kCoefficientBytesFloor = 16.0 * 1024 * 1024;

double CoefficientBytes(const jpeg_decompress_struct& info) {
    double blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](double count, int multiple) {
            return std::ceil(count / multiple) * multiple;
        };
        blocks += roundUp(component.width_in_blocks, component.h_samp_factor) *
                  roundUp(component.height_in_blocks, component.v_samp_factor);
    }
    return blocks * double(sizeof(JBLOCK));
}

bool CoefficientsFitTheFile(const jpeg_decompress_struct& info, size_t fileBytes) {
    const double allowed = std::max(kCoefficientBytesFloor,
                                    kCoefficientBytesPerFileByte * double(fileBytes));
    return !jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info)) ||
           CoefficientBytes(info) <= allowed;
}

// libjpeg's error manager, extended by the jump back to the read or write in progress. Its
// default error_exit ends the process: here it formats the message and jumps.
struct JpegErrors {
    jpeg_error_mgr manager;  // first member: libjpeg hands back its address
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning of corrupt data: the decoder would go on and invent the samples it
// lacks (a file that ends early reads as gray down to its last row), so for a read it ends
// like an error. Only bytes skipped before a marker lose nothing and pass, and so does a
// malformed colour profile, which is then not kept: the samples do not depend on it. Trace messages
// (levels above 0) and everything else are dropped, never printed.
void OnJpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->is_decompressor && info->err->msg_code != JWRN_EXTRANEOUS_DATA &&
        info->err->msg_code != JWRN_BOGUS_ICC)
        OnJpegError(info);
}

void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaximumScans) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaximumScans);
    std::longjmp(errors->jump, 1);
}

void UseErrorManager(JpegErrors* errors, jpeg_error_mgr** slot) {
    *slot = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = OnJpegError;
    errors->manager.emit_message = OnJpegMessage;
    errors->manager.output_message = OnJpegOutput;
}

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
const char kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

// The profile (APP2, possibly in several segments), the first EXIF APP1 segment and the JFIF
// density of a file whose header has been read with those markers kept.
void ReadMetadata(jpeg_decompress_struct* info, PictureMetadata* metadata) {
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    if (jpeg_read_icc_profile(info, &profile, &profileLength) && profile != nullptr)
        metadata->iccProfile.assign(profile, profile + profileLength);
    std::free(profile);
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == kExifMarker && marker->data_length > sizeof kExifSignature &&
            std::memcmp(marker->data, kExifSignature, sizeof kExifSignature) == 0) {
            metadata->exif.assign(marker->data + sizeof kExifSignature,
                                  marker->data + marker->data_length);
            metadata->orientation = ExifOrientation(metadata->exif.data(), metadata->exif.size());
            break;
        }
    // Density unit 1: dots per inch, 2: per centimetre; 0 states an aspect ratio only.
    if (info->saw_JFIF_marker && info->X_density != 0 && info->Y_density != 0 &&
        (info->density_unit == 1 || info->density_unit == 2)) {
        const double perInch = info->density_unit == 1 ? 1.0 : 2.54;
        metadata->xDpi = info->X_density * perInch;
        metadata->yDpi = info->Y_density * perInch;
    }
}

// The JFIF density in dots per inch, rounded to JFIF's whole numbers (1..65535).
void SetDensity(const PictureMetadata& metadata, jpeg_compress_struct* info) {
    if (!(metadata.xDpi > 0 && metadata.yDpi > 0)) return;
    auto whole = [](double dpi) { return UINT16(std::clamp(std::floor(dpi + 0.5), 1.0, 65535.0)); };
    info->write_JFIF_header = TRUE;
    info->density_unit = 1;
    info->X_density = whole(metadata.xDpi);
    info->Y_density = whole(metadata.yDpi);
}

// EXIF then the profile, right after the JFIF header that jpeg_start_compress wrote.
void WriteMetadata(const PictureMetadata& metadata, const std::vector<uint8_t>& exif,
                   jpeg_compress_struct* info) {
    if (!exif.empty()) {
        jpeg_write_m_header(info, kExifMarker, unsigned(sizeof kExifSignature + exif.size()));
        for (char c : kExifSignature) jpeg_write_m_byte(info, uint8_t(c));
        for (uint8_t byte : exif) jpeg_write_m_byte(info, byte);
    }
    if (!metadata.iccProfile.empty())
        jpeg_write_icc_profile(info, metadata.iccProfile.data(),
                               unsigned(metadata.iccProfile.size()));
}

// The parts libjpeg may leave by longjmp: no object with a destructor lives in them, and what
// they produce goes to the caller's objects.
bool DecodeWithLibjpeg(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       JpegErrors* errors, jpeg_decompress_struct* info,
                       jpeg_progress_mgr* progress, Picture* picture, std::vector<uint8_t>* samples) {
    UseErrorManager(errors, &info->err);
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    progress->progress_monitor = OnJpegProgress;
    info->progress = progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(info, kExifMarker, 0xFFFF);
    jpeg_save_markers(info, kIccMarker, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(errors->message, sizeof errors->message, "the file holds no picture");
        jpeg_destroy_decompress(info);
        return false;
    }
    if (info->num_components == 1) {
        info->out_color_space = JCS_GRAYSCALE;
    } else if (info->num_components == 3) {
        info->out_color_space = JCS_RGB;
    } else {
        std::snprintf(errors->message, sizeof errors->message,
                      "%d colour components (CMYK?) are not taken: the tool reads gray and RGB",
                      info->num_components);
        jpeg_destroy_decompress(info);
        return false;
    }
    if (double(info->image_width) * double(info->image_height) > limits.maximumPixels) {
        std::snprintf(errors->message, sizeof errors->message, "%s",
                      TooManyPixels(info->image_width, info->image_height, limits).c_str());
        jpeg_destroy_decompress(info);
        return false;
    }
    if (!CoefficientsFitTheFile(*info, size)) {
        std::snprintf(errors->message, sizeof errors->message,
                      "its %u x %u picture would take %.0f MB of coefficients, more than a "
                      "file of %zu bytes can fill",
                      unsigned(info->image_width), unsigned(info->image_height),
                      CoefficientBytes(*info) / 1e6, size);
        jpeg_destroy_decompress(info);
        return false;
    }
    ReadMetadata(info, &picture->metadata);
    jpeg_start_decompress(info);
    picture->width = int(info->output_width);
    picture->height = int(info->output_height);
    picture->channels = info->output_components;
    picture->depth = 8;
    const size_t rowBytes = size_t(info->output_width) * size_t(info->output_components);
    PictureRowProgress().Start(long(info->output_height));
    // The rows are kept as they arrive (the vector grows geometrically), so a file that announces
    // more than it holds fails before its announced size is taken.
    while (info->output_scanline < info->output_height) {
        samples->resize(rowBytes * (info->output_scanline + 1));
        JSAMPROW row = samples->data() + rowBytes * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
        ++PictureRowProgress().done;
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

bool EncodeWithLibjpeg(std::FILE* file, const Picture& picture, int quality,
                       const std::vector<uint8_t>& samples, const std::vector<uint8_t>& exif,
                       JpegErrors* errors, jpeg_compress_struct* info) {
    UseErrorManager(errors, &info->err);
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    jpeg_stdio_dest(info, file);
    info->image_width = JDIMENSION(picture.width);
    info->image_height = JDIMENSION(picture.height);
    info->input_components = picture.channels;
    info->in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    SetDensity(picture.metadata, info);
    jpeg_start_compress(info, TRUE);
    WriteMetadata(picture.metadata, exif, info);
    const size_t rowBytes = size_t(picture.width) * size_t(picture.channels);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + rowBytes * info->next_scanline);
        jpeg_write_scanlines(info, &row, 1);
        ++PictureRowProgress().done;
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                std::string* error) {
    JpegErrors errors;
    jpeg_decompress_struct info;
    jpeg_progress_mgr progress;
    std::memset(&info, 0, sizeof info);
    std::memset(&progress, 0, sizeof progress);
    std::vector<uint8_t> samples;
    Picture read;
    if (!DecodeWithLibjpeg(data, size, limits, &errors, &info, &progress, &read, &samples)) {
        *error = OneLine(errors.message);
        return false;
    }
    read.samples.assign(samples.begin(), samples.end());
    *picture = std::move(read);
    return true;
}

bool EncodeJpeg(int descriptor, const Picture& picture, int quality, std::string* error) {
    const std::vector<uint8_t> samples(picture.samples.begin(), picture.samples.end());
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        close(descriptor);
        return false;
    }
    JpegErrors errors;
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    const std::vector<uint8_t> exif = ExifToWrite(picture.metadata, PictureFormat::kJpeg);
    bool written = EncodeWithLibjpeg(file, picture, quality, samples, exif, &errors, &info);
    written = std::fflush(file) == 0 && written;
    const int savedErrno = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) *error = errors.message[0] != '\0' ? OneLine(errors.message) : std::strerror(savedErrno);
    return written;
}

}  // namespace quorvane_run
