#include "tools/png_files.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvane_run {

namespace {

constexpr double kMaximumPixels = double(1 << 28);

// libpng reports errors through a callback that must not return: it records the message and
// jumps back to the setjmp of the read or write in progress.
struct PngErrorState {
    std::jmp_buf jump;
    char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

// Asks libpng for 8-bit gray, gray + alpha, RGB or RGBA rows, or the same with 16-bit samples
// in PNG order (big-endian), whatever the file's own colour type.
void RequestPlainSamples(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// The part of the read that libpng may leave by longjmp: no object with a destructor lives
// here, and nothing changed after the setjmp is kept in a local (whose value the jump would
// lose): the samples and row pointers belong to the caller.
bool ReadWithLibpng(std::FILE* file, PngErrorState* state, Picture* picture,
                    std::vector<png_byte>* bytes, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(state->jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, 1u << 16, 1u << 16);
    png_read_info(png, info);
    RequestPlainSamples(png, info);
    picture->width = int(png_get_image_width(png, info));
    picture->height = int(png_get_image_height(png, info));
    picture->channels = png_get_channels(png, info);
    picture->depth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (picture->depth != 8 && picture->depth != 16) png_error(png, "unsupported bit depth");
    if (double(picture->width) * double(picture->height) > kMaximumPixels)
        png_error(png, "more than 268 megapixels");
    bytes->resize(rowBytes * size_t(picture->height));
    rows->resize(size_t(picture->height));
    for (int y = 0; y < picture->height; ++y) (*rows)[size_t(y)] = bytes->data() + rowBytes * size_t(y);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool WriteWithLibpng(std::FILE* file, PngErrorState* state, const Picture& picture,
                     const std::vector<png_byte>& bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(state->jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.depth,
                 kColorTypes[picture.channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = bytes.size() / size_t(picture.height);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(bytes.data() + rowBytes * size_t(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (file.file == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        *error = path + " is not a PNG file";
        return false;
    }
    std::rewind(file.file);
    PngErrorState state;
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
    Picture read;
    if (!ReadWithLibpng(file.file, &state, &read, &bytes, &rows)) {
        *error = "cannot read " + path + ": " + state.message;
        return false;
    }
    read.samples.resize(size_t(read.width) * size_t(read.height) * size_t(read.channels));
    for (size_t i = 0; i < read.samples.size(); ++i)
        read.samples[i] = read.depth == 16 ? uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1])
                                           : bytes[i];
    *picture = std::move(read);
    return true;
}

bool WritePngInPlace(const std::string& path, const Picture& picture, std::string* error) {
    std::vector<png_byte> bytes(picture.samples.size() * size_t(picture.depth / 8));
    for (size_t i = 0; i < picture.samples.size(); ++i) {
        if (picture.depth == 16) {
            bytes[2 * i] = png_byte(picture.samples[i] >> 8);
            bytes[2 * i + 1] = png_byte(picture.samples[i] & 0xFF);
        } else {
            bytes[i] = png_byte(picture.samples[i]);
        }
    }
    std::string temporary = path + ".partial-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    fchmod(descriptor, 0644);
    std::FILE* file = fdopen(descriptor, "wb");
    PngErrorState state;
    bool written = file != nullptr && WriteWithLibpng(file, &state, picture, bytes);
    if (file != nullptr) {
        written = std::fflush(file) == 0 && written;
        written = std::fclose(file) == 0 && written;
    } else {
        close(descriptor);
    }
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " +
                 (state.message[0] != '\0' ? std::string(state.message) : std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace quorvane_run
