// The picture readers of quorvane-run on arbitrary bytes: PNG, TIFF and JPEG, each through its
// library, told apart by their first bytes. A read either fails with a one-line reason (and
// prints nothing: the libraries' messages are caught) or gives a picture whose samples fit its
// depth; such a picture written as TIFF, and as PNG where it has integer samples, reads back
// sample for sample (float samples bit for bit).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/picture_codecs.h"
#include "tools/picture_files.h"

namespace {

using quorvane_run::Picture;

// Pictures beyond this are refused before their samples are allocated, so each input stays
// quick; the readers' checks are the same at any limit.
constexpr double kMaximumPixels = double(1 << 20);
constexpr size_t kRoundTripSamples = 1 << 16;  // larger pictures are not written back

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckPicture(const Picture& picture) {
    Require(picture.width > 0 && picture.height > 0);
    Require(double(picture.width) * picture.height <= kMaximumPixels);
    Require(picture.channels >= 1 && picture.channels <= 4);
    Require(picture.depth == 8 || picture.depth == 16 || picture.depth == quorvane_run::kFloatDepth);
    if (picture.IsFloat()) {
        Require(picture.floats.size() == picture.SampleCount() && picture.samples.empty());
        return;
    }
    Require(picture.samples.size() == picture.SampleCount() && picture.floats.empty());
    for (uint16_t sample : picture.samples) Require(sample <= picture.MaximumValue());
}

// Encodes into an anonymous file and decodes what it holds.
Picture RoundTrip(const Picture& picture, quorvane_run::PictureFormat format) {
    const int file = memfd_create("picture", 0);
    Require(file >= 0);
    std::string error;
    const int handedOver = dup(file);  // the encoder closes the descriptor it is given
    const bool written = format == quorvane_run::PictureFormat::kTiff
                             ? quorvane_run::EncodeTiff(handedOver, "picture", picture,
                                                        quorvane_run::TiffCompression::kDeflate, &error)
                             : quorvane_run::EncodePng(handedOver, picture, &error);
    Require(written);
    const off_t size = lseek(file, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Require(pread(file, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
    close(file);
    Picture back;
    quorvane_run::DecodeLimits limits;
    limits.maximumPixels = kMaximumPixels;
    Require(quorvane_run::DecodePicture(bytes.data(), bytes.size(), limits, &back, &error));
    return back;
}

void RequireSame(const Picture& first, const Picture& second) {
    Require(first.width == second.width && first.height == second.height);
    Require(first.channels == second.channels && first.depth == second.depth);
    if (first.IsFloat()) {
        Require(std::memcmp(first.floats.data(), second.floats.data(), first.floats.size() * sizeof(float)) == 0);
    } else {
        Require(first.samples == second.samples);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvane_run::DecodeLimits limits;
    limits.maximumPixels = kMaximumPixels;
    Picture picture;
    std::string error;
    if (!quorvane_run::DecodePicture(data, size, limits, &picture, &error)) {
        Require(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    CheckPicture(picture);
    if (picture.SampleCount() <= kRoundTripSamples) {
        RequireSame(picture, RoundTrip(picture, quorvane_run::PictureFormat::kTiff));
        if (!picture.IsFloat()) RequireSame(picture, RoundTrip(picture, quorvane_run::PictureFormat::kPng));
    }
    return 0;
}
