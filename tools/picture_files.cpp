#include "tools/picture_files.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "tools/picture_codecs.h"

namespace quorvane_run {

namespace {

struct ExtensionFormat {
    const char* extension;
    PictureFormat format;
};
constexpr ExtensionFormat kExtensions[] = {
    {".png", PictureFormat::kPng},   {".tif", PictureFormat::kTiff}, {".tiff", PictureFormat::kTiff},
    {".jpg", PictureFormat::kJpeg},  {".jpeg", PictureFormat::kJpeg},
};

// The length is passed explicitly because the TIFF signatures contain a zero byte, where strlen
// would stop. Data shorter than the signature is no match and is not read past its end.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Standard input up to kMaximumInputBytes, in pieces as they arrive (a pipe tells no size).
bool ReadStandardInput(std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    size_t used = 0;
    for (;;) {
        if (used == bytes->size()) {
            if (used > kMaximumInputBytes) {
                *error = "standard input holds more than " +
                         std::to_string(kMaximumInputBytes >> 20) +
                         " MiB, more than a picture within the tool's pixel limit takes";
                return false;
            }
            // Doubling, up to one byte past the limit, which tells a larger input apart.
            bytes->resize(std::min(kMaximumInputBytes + 1, std::max(size_t(1) << 20, used * 2)));
        }
        const ssize_t got = read(STDIN_FILENO, bytes->data() + used, bytes->size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        used += size_t(got);
    }
    bytes->resize(used);
    bytes->shrink_to_fit();
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    if (path == kStandardStream) return ReadStandardInput(bytes, error);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = "cannot read " + path + ": not a regular file";
        std::fclose(file);
        return false;
    }
    bytes->resize(size_t(status.st_size));
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->resize(got);
    return true;
}

// The temporary file being written, removed by the handler of SIGINT and SIGTERM (Ctrl-C, kill)
// before the signal ends the process as it would have without the handler. The name is copied
// into a fixed buffer before the handlers are installed, and the handlers are gone before it is
// cleared, so the handler only ever sees a whole name.
char gTemporaryName[4096];
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM};

void RemoveTemporaryAndDie(int signalNumber) {
    unlink(gTemporaryName);  // async-signal-safe
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Installs the handler for the time one temporary file exists; a signal the process was started
// to ignore stays ignored (as a shell's background job expects).
struct TemporaryFileGuard {
    struct sigaction previous[2];
    bool installed[2] = {false, false};

    explicit TemporaryFileGuard(const std::string& name) {
        if (name.size() >= sizeof gTemporaryName) return;
        std::memcpy(gTemporaryName, name.c_str(), name.size() + 1);
        struct sigaction removing = {};
        removing.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&removing.sa_mask);
        for (int i = 0; i < 2; ++i) {
            if (sigaction(kRemovingSignals[i], nullptr, &previous[i]) != 0 ||
                previous[i].sa_handler == SIG_IGN)
                continue;
            installed[i] = sigaction(kRemovingSignals[i], &removing, nullptr) == 0;
        }
    }
    ~TemporaryFileGuard() {
        for (int i = 0; i < 2; ++i)
            if (installed[i]) sigaction(kRemovingSignals[i], &previous[i], nullptr);
        gTemporaryName[0] = '\0';
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
};

// The pictures in `format` into `descriptor`, which the encoder closes; `name` is the file's
// name for libtiff.
bool Encode(int descriptor, const std::string& name, const std::vector<const Picture*>& pictures,
            PictureFormat format, const WriteSettings& settings, std::string* reason) {
    const Picture& first = *pictures.front();
    switch (format) {
        case PictureFormat::kPng:
            return EncodePng(descriptor, first, settings.pngLevel, reason, settings.threads);
        case PictureFormat::kTiff:
            return EncodeTiffPages(descriptor, name, pictures, settings.compression, reason,
                                   settings.bigTiffAboveSampleBytes);
        case PictureFormat::kJpeg:
            return EncodeJpeg(descriptor, first, settings.jpegQuality, reason);
    }
    return false;
}

bool WriteAll(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t wrote = write(descriptor, bytes, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        count -= size_t(wrote);
    }
    return true;
}

// The whole file is encoded into memory first (a TIFF is written out of order, which a pipe
// cannot take) and copied to standard output once it is complete, so that a failed encoding
// sends nothing.
bool WriteToStandardOutput(const std::vector<const Picture*>& pictures, PictureFormat format,
                           const WriteSettings& settings, std::string* error) {
    const char* const name = "standard output";
    const int memory = memfd_create("quorvane-run-output", MFD_CLOEXEC);
    if (memory < 0) {
        *error = std::string("cannot hold the output in memory: ") + std::strerror(errno);
        return false;
    }
    const int encoderCopy = dup(memory);  // the encoder closes the descriptor it is given
    std::string reason;
    if (encoderCopy < 0 || !Encode(encoderCopy, name, pictures, format, settings, &reason)) {
        if (encoderCopy < 0) reason = std::strerror(errno);
        close(memory);
        *error = std::string("cannot write ") + name + ": " + reason;
        return false;
    }
    bool copied = lseek(memory, 0, SEEK_SET) == 0;
    std::vector<uint8_t> chunk(size_t(1) << 20);
    while (copied) {
        const ssize_t got = read(memory, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = WriteAll(STDOUT_FILENO, chunk.data(), size_t(got));
    }
    const int copyError = errno;
    close(memory);
    if (!copied) {
        *error = std::string("cannot write ") + name + ": " + std::strerror(copyError);
        return false;
    }
    return true;
}

}  // namespace

const char* const kKnownExtensions = ".png, .tif, .tiff, .jpg or .jpeg";
const char* const kStandardStream = "-";

std::string InputName(const std::string& path) {
    return path == kStandardStream ? "standard input" : path;
}

std::string OutputName(const std::string& path) {
    return path == kStandardStream ? "standard output" : path;
}

const char* FormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::kPng: return "PNG";
        case PictureFormat::kTiff: return "TIFF";
        case PictureFormat::kJpeg: return "JPEG";
    }
    return "?";
}

std::string TooManyPixels(double width, double height, const DecodeLimits& limits) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%.0f x %.0f is %.0f pixels, more than the tool's limit of %.0f pixels",
                  width, height, width * height, limits.maximumPixels);
    return text;
}

bool FormatFromContent(const uint8_t* data, size_t size, PictureFormat* format) {
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) *format = PictureFormat::kPng;
    // Classic and big TIFF, in either byte order.
    else if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
             StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4))
        *format = PictureFormat::kTiff;
    else if (StartsWith(data, size, "\xff\xd8\xff", 3)) *format = PictureFormat::kJpeg;
    else return false;
    return true;
}

bool FormatFromExtension(const std::string& path, PictureFormat* format) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "out.d/picture" the dot is at 3 and
    // the slash at 5, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string extension = path.substr(dot);
    for (const ExtensionFormat& known : kExtensions)
        if (strcasecmp(extension.c_str(), known.extension) == 0) {
            *format = known.format;
            return true;
        }
    return false;
}

bool FormatHolds(PictureFormat format, int depth, int channels, std::string* reason) {
    switch (format) {
        case PictureFormat::kTiff:
            return true;
        case PictureFormat::kPng:
            if (depth != kFloatDepth) return true;
            *reason = "PNG holds 8- or 16-bit samples, not float ones";
            return false;
        case PictureFormat::kJpeg:
            if (depth != 8) {
                *reason = std::string("JPEG holds 8-bit samples, not ") + DepthName(depth) + " ones";
                return false;
            }
            // The JPEG encoder gets no alpha, so 2 and 4 channels are refused instead of losing a
            // channel silently.
            if (channels != 1 && channels != 3) {
                *reason = std::string("JPEG holds gray or RGB, not ") + ChannelsName(channels);
                return false;
            }
            return true;
    }
    return false;
}

bool DecodePicture(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                   std::string* error) {
    PictureFormat format;
    if (!FormatFromContent(data, size, &format)) {
        *error = "not a PNG, TIFF or JPEG file";
        return false;
    }
    switch (format) {
        case PictureFormat::kPng: return DecodePng(data, size, limits, picture, error);
        case PictureFormat::kTiff: return DecodeTiff(data, size, limits, picture, error);
        case PictureFormat::kJpeg: return DecodeJpeg(data, size, limits, picture, error);
    }
    return false;
}

namespace {

// The file's pictures: every page of a TIFF when allPages, else the one picture it must hold.
bool ReadFilePictures(const std::string& path, bool allPages, std::vector<Picture>* pictures,
                      std::string* error, PictureFormat* format) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    const std::string name = InputName(path);
    PictureFormat found;
    if (!FormatFromContent(bytes.data(), bytes.size(), &found)) {
        *error = name + " is not a PNG file, nor a TIFF or JPEG file";
        return false;
    }
    std::string reason;
    std::vector<Picture> read(1);
    const bool decoded =
        allPages && found == PictureFormat::kTiff
            ? DecodeTiffPages(bytes.data(), bytes.size(), DecodeLimits{}, &read, &reason)
            : DecodePicture(bytes.data(), bytes.size(), DecodeLimits{}, &read.front(), &reason);
    if (!decoded) {
        *error = "cannot read " + name + " (" + FormatName(found) + "): " + reason;
        return false;
    }
    *pictures = std::move(read);
    if (format != nullptr) *format = found;
    return true;
}

}  // namespace

bool ReadPicture(const std::string& path, Picture* picture, std::string* error,
                 PictureFormat* format) {
    std::vector<Picture> pictures;
    if (!ReadFilePictures(path, false, &pictures, error, format)) return false;
    *picture = std::move(pictures.front());
    return true;
}

bool ReadPictures(const std::string& path, std::vector<Picture>* pictures, std::string* error,
                  PictureFormat* format) {
    return ReadFilePictures(path, true, pictures, error, format);
}

bool WritePicturesInPlace(const std::string& path, const std::vector<const Picture*>& pictures,
                          PictureFormat format, const WriteSettings& settings,
                          std::string* error) {
    std::string reason;
    if (pictures.size() != 1 && format != PictureFormat::kTiff) {
        *error = "cannot write " + OutputName(path) + ": " + FormatName(format) +
                 " holds one picture, not " + std::to_string(pictures.size()) +
                 " pages (write them as .tif)";
        return false;
    }
    for (const Picture* picture : pictures)
        if (!FormatHolds(format, picture->depth, picture->channels, &reason)) {
            *error = "cannot write " + OutputName(path) + ": " + reason;
            return false;
        }
    if (path == kStandardStream) return WriteToStandardOutput(pictures, format, settings, error);
    std::string temporary = path + ".partial-XXXXXX";
    // Blocked while the file is created and its name handed to the guard, so no signal falls
    // between the two.
    sigset_t removing, previousMask;
    sigemptyset(&removing);
    for (int signalNumber : kRemovingSignals) sigaddset(&removing, signalNumber);
    sigprocmask(SIG_BLOCK, &removing, &previousMask);
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    TemporaryFileGuard guard(temporary);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    fchmod(descriptor, 0644);
    bool written = Encode(descriptor, temporary, pictures, format, settings, &reason);
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        written = false;
    }
    if (!written) {
        *error = "cannot write " + path + ": " + reason;
        std::remove(temporary.c_str());
    }
    return written;
}

bool WritePictureInPlace(const std::string& path, const Picture& picture, PictureFormat format,
                         const WriteSettings& settings, std::string* error) {
    return WritePicturesInPlace(path, {&picture}, format, settings, error);
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    // An inode number is unique only within its device, so both must agree. stat follows symbolic
    // links, and hard links share an inode.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

RowProgress& PictureRowProgress() {
    static RowProgress progress;
    return progress;
}

std::string OneLine(const char* message) {
    std::string line;
    // The length is tested before each append, so the line stops at 200 characters. Line breaks
    // become spaces and trailing ones are then removed: "bad data\n" gives "bad data".
    for (const char* c = message; *c != '\0' && line.size() < 200; ++c)
        line += (*c == '\n' || *c == '\r' || *c == '\t') ? ' ' : *c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? "unknown error" : line;
}

}  // namespace quorvane_run
