// The picture files of quorvane-run on arbitrary bytes: PNG, TIFF and JPEG, each through its
// library, told apart by their first bytes. Each input is written to a file in a folder of the
// target's own and read with ReadPictures (every page of a TIFF) and ReadPicture, at the tool's
// own pixel limit; the second takes a file of one picture only. A read either fails
// with a one-line reason naming the file (the libraries' messages are caught) or gives a
// picture whose samples fit its depth; such a picture goes through every writer that holds it
// (WritePictureInPlace: PNG, JPEG, TIFF uncompressed, deflate and LZW) and reads back with the
// same shape, and, except from JPEG, sample for sample (float samples bit for bit). No write
// leaves its temporary file behind, and the extension and same-file checks agree with the
// names the target wrote.
//
// The readers keep samples as the file's rows arrive (on every page of a TIFF), and the JPEG
// reader refuses a file of several scans whose coefficients would pass what its size can
// fill, so any header up to the tool's limit is read, JPEG included.
// One TIFF writer and, on every other input, the pages' TIFF are written as BigTIFF (the
// writers' switch lowered to 0 bytes), and the file must say so.
//
// A PNG's chunks carry CRCs that almost every mutation breaks, and libpng refuses the file at
// the first broken one; so before reading, the target rewrites the CRC of every whole chunk,
// and mutations reach the chunks and rows behind the header.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/picture_files.h"

namespace {

using quorvane_run::Picture;
using quorvane_run::PictureFormat;

// Larger pictures are not written back, so each input stays quick; the readers' checks and
// the pixel limit are the tool's at any size.
constexpr size_t kRoundTripSamples = 1 << 16;
const double kToolPixelLimit = quorvane_run::DecodeLimits{}.maximumPixels;

std::string g_folder;  // the target's own folder, made once, emptied at exit

void Require(bool condition) {
    if (!condition) std::abort();
}

// PNG's CRC-32 (the reflected 0xEDB88320 polynomial) over the chunk's type and data.
uint32_t ChunkCrc(const uint8_t* bytes, size_t count) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t BigEndian32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// Rewrites the CRC of every chunk that lies whole in the file, up to the first that does not.
void RecomputePngCrcs(std::vector<uint8_t>* file) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file->size() < 8 || std::memcmp(file->data(), kSignature, 8) != 0) return;
    size_t at = 8;
    while (file->size() - at >= 12) {
        const uint32_t length = BigEndian32(file->data() + at);
        if (length > file->size() - at - 12) break;
        const uint32_t crc = ChunkCrc(file->data() + at + 4, size_t(length) + 4);
        uint8_t* stored = file->data() + at + 8 + length;
        for (int i = 0; i < 4; ++i) stored[i] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + size_t(length);
    }
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(size == 0 || std::fwrite(data, 1, size, file) == size);
    Require(std::fclose(file) == 0);
}

bool OneLineNaming(const std::string& error, const std::string& path) {
    return !error.empty() && error.find('\n') == std::string::npos &&
           error.find(path) != std::string::npos;
}

// No write leaves a temporary file ("<name>.partial-XXXXXX") in the folder.
void RequireNoPartialFiles() {
    DIR* folder = opendir(g_folder.c_str());
    Require(folder != nullptr);
    while (const dirent* entry = readdir(folder))
        Require(std::strstr(entry->d_name, ".partial-") == nullptr);
    closedir(folder);
}

void CheckPicture(const Picture& picture) {
    Require(picture.width > 0 && picture.height > 0);
    Require(double(picture.width) * picture.height <= kToolPixelLimit);
    Require(picture.channels >= 1 && picture.channels <= 4);
    Require(picture.depth == 8 || picture.depth == 16 ||
            picture.depth == quorvane_run::kFloatDepth);
    if (picture.IsFloat()) {
        Require(picture.floats.size() == picture.SampleCount() && picture.samples.empty());
        return;
    }
    Require(picture.samples.size() == picture.SampleCount() && picture.floats.empty());
    for (uint16_t sample : picture.samples) Require(sample <= picture.MaximumValue());
}

void RequireSameShape(const Picture& first, const Picture& second) {
    Require(first.width == second.width && first.height == second.height);
    Require(first.channels == second.channels && first.depth == second.depth);
}

void RequireSame(const Picture& first, const Picture& second) {
    RequireSameShape(first, second);
    if (first.IsFloat()) {
        Require(std::memcmp(first.floats.data(), second.floats.data(),
                            first.floats.size() * sizeof(float)) == 0);
    } else {
        Require(first.samples == second.samples);
    }
}

struct Writer {
    const char* name;  // the extension tells the format, in the cases the tool accepts
    PictureFormat format;
    quorvane_run::TiffCompression compression;
    bool bigTiff;
};

const Writer kWriters[] = {
    {"written.png", PictureFormat::kPng, quorvane_run::TiffCompression::kNone, false},
    {"written.JPEG", PictureFormat::kJpeg, quorvane_run::TiffCompression::kNone, false},
    {"written.tif", PictureFormat::kTiff, quorvane_run::TiffCompression::kNone, false},
    {"written.Tiff", PictureFormat::kTiff, quorvane_run::TiffCompression::kDeflate, false},
    {"written.tif", PictureFormat::kTiff, quorvane_run::TiffCompression::kLzw, true},
};

// The TIFF file at path is BigTIFF (version 43) or classic TIFF (42), as asked.
void RequireTiffVersion(const std::string& path, bool bigTiff) {
    uint8_t header[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr && std::fread(header, 1, 4, file) == 4);
    std::fclose(file);
    const uint8_t version = header[0] == 'I' ? header[2] : header[3];
    Require(version == (bigTiff ? 43 : 42));
}

quorvane_run::WriteSettings TiffSettings(quorvane_run::TiffCompression compression,
                                         bool bigTiff) {
    quorvane_run::WriteSettings settings;
    settings.compression = compression;
    if (bigTiff) settings.bigTiffAboveSampleBytes = 0;
    return settings;
}

// Every writer that holds the picture writes it over the file of the writer before (the
// rename into place replaces it), and the file reads back as the picture.
void WriteThroughEveryWriter(const Picture& picture, int jpegQuality) {
    for (const Writer& writer : kWriters) {
        const std::string path = g_folder + "/" + writer.name;
        PictureFormat named;
        Require(quorvane_run::FormatFromExtension(path, &named) && named == writer.format);
        std::string reason;
        const bool holds =
            quorvane_run::FormatHolds(writer.format, picture.depth, picture.channels, &reason);
        quorvane_run::WriteSettings settings = TiffSettings(writer.compression, writer.bigTiff);
        settings.jpegQuality = jpegQuality;
        std::string error;
        const bool written =
            quorvane_run::WritePictureInPlace(path, picture, writer.format, settings, &error);
        Require(written == holds);
        RequireNoPartialFiles();
        if (!written) {
            Require(OneLineNaming(error, path));
            continue;
        }
        if (writer.format == PictureFormat::kTiff) RequireTiffVersion(path, writer.bigTiff);
        Picture back;
        PictureFormat read;
        Require(quorvane_run::ReadPicture(path, &back, &error, &read) && read == writer.format);
        if (writer.format == PictureFormat::kJpeg) RequireSameShape(picture, back);
        else RequireSame(picture, back);
    }
    // A write into a folder that does not exist fails, naming the file, and leaves nothing.
    const std::string nowhere = g_folder + "/missing/written.png";
    std::string error;
    Require(!quorvane_run::WritePictureInPlace(nowhere, picture, PictureFormat::kTiff, {}, &error));
    Require(OneLineNaming(error, nowhere));
}

// Pages go back into one TIFF, page for page, and into no format of one picture.
void WritePagesBack(const std::vector<Picture>& pages, bool bigTiff) {
    std::vector<const Picture*> pointers;
    for (const Picture& page : pages) pointers.push_back(&page);
    std::string error;
    const std::string png = g_folder + "/pages.png";
    Require(!quorvane_run::WritePicturesInPlace(png, pointers, PictureFormat::kPng, {}, &error));
    Require(OneLineNaming(error, png));
    const std::string path = g_folder + "/pages.tif";
    const quorvane_run::WriteSettings settings =
        TiffSettings(quorvane_run::TiffCompression::kDeflate, bigTiff);
    Require(quorvane_run::WritePicturesInPlace(path, pointers, PictureFormat::kTiff, settings,
                                               &error));
    RequireNoPartialFiles();
    RequireTiffVersion(path, bigTiff);
    std::vector<Picture> back;
    Require(quorvane_run::ReadPictures(path, &back, &error) && back.size() == pages.size());
    for (size_t page = 0; page < pages.size(); ++page) RequireSame(pages[page], back[page]);
}

// The same-file check on the input, a link to it, a written file and a missing one.
void CheckSameFile(const std::string& input) {
    const std::string linked = g_folder + "/linked";
    unlink(linked.c_str());
    Require(symlink(input.c_str(), linked.c_str()) == 0);
    Require(quorvane_run::SameFile(input, input));
    Require(quorvane_run::SameFile(input, linked));
    Require(quorvane_run::SameFile(linked, g_folder + "/./input"));
    Require(!quorvane_run::SameFile(input, g_folder + "/written.png"));
    Require(!quorvane_run::SameFile(input, g_folder + "/missing"));
    Require(!quorvane_run::SameFile(g_folder + "/missing", g_folder + "/missing"));
}

// The extension check on a name ending in the input's last bytes: a name it accepts ends in
// one of the five extensions, in any case.
void CheckExtension(const uint8_t* data, size_t size) {
    const size_t tail = size < 6 ? size : 6;
    std::string name = "picture.";
    for (size_t i = size - tail; i < size; ++i)
        name += data[i] == 0 || data[i] == '/' ? '_' : char(data[i]);
    PictureFormat format;
    if (!quorvane_run::FormatFromExtension(name, &format)) return;
    std::string lower;
    for (char c : name.substr(name.rfind('.'))) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const PictureFormat expected = lower == ".png"                     ? PictureFormat::kPng
                                   : lower == ".tif" || lower == ".tiff" ? PictureFormat::kTiff
                                   : lower == ".jpg" || lower == ".jpeg" ? PictureFormat::kJpeg
                                                                          : PictureFormat(-1);
    Require(format == expected);
}

void RemoveFolder() {
    DIR* folder = opendir(g_folder.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') unlink((g_folder + "/" + entry->d_name).c_str());
    closedir(folder);
    rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                          "/picture_readers_fuzz-XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr);
    g_folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    RecomputePngCrcs(&file);
    const std::string input = g_folder + "/input";
    WriteFile(input, file.data(), file.size());
    CheckExtension(data, size);

    std::vector<Picture> pages;
    std::string error;
    PictureFormat format;
    if (!quorvane_run::ReadPictures(input, &pages, &error, &format)) {
        Require(OneLineNaming(error, input));
        return 0;
    }
    Require(!pages.empty() && (pages.size() == 1 || format == PictureFormat::kTiff));
    size_t samples = 0;
    for (const Picture& page : pages) {
        CheckPicture(page);
        samples += page.SampleCount();
    }
    // One picture of a file: the only one, or a file of several pages refused with a line.
    Picture picture;
    const bool single = quorvane_run::ReadPicture(input, &picture, &error, &format);
    Require(single == (pages.size() == 1));
    if (!single) Require(OneLineNaming(error, input));
    if (samples <= kRoundTripSamples) {
        const int jpegQuality = size > 0 ? 1 + data[size - 1] % 100 : 92;
        if (single) {
            RequireSame(picture, pages.front());
            WriteThroughEveryWriter(picture, jpegQuality);
        } else {
            WritePagesBack(pages, size % 2 == 1);
        }
        CheckSameFile(input);
    }
    return 0;
}
