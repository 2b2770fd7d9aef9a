#include "tests/support/tool_fixture.h"

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace tool_testing {

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Picture RandomPicture(int width, int height, int channels, int depth, uint64_t seed) {
    Picture picture = quorvane_run::BlankPicture(width, height, channels, depth);
    Random random(seed);
    for (uint16_t& sample : picture.samples)
        sample = uint16_t(random.Between(0, picture.MaximumValue()));
    return picture;
}

PngHeader ReadHeader(const std::string& path) {
    const std::string bytes = ReadFile(path);
    PngHeader header;
    if (bytes.size() < 29 || bytes.compare(12, 4, "IHDR") != 0) return header;
    auto word = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    header.width = word(16);
    header.height = word(20);
    header.depth = uint8_t(bytes[24]);
    header.colorType = uint8_t(bytes[25]);
    return header;
}

int ColorType(int channels) {
    static const int kTypes[] = {0, 4, 2, 6};  // gray, gray + alpha, RGB, RGBA
    return kTypes[channels - 1];
}

uint16_t BorderSample(const Picture& picture, int channel, int y, int x, BorderMode mode) {
    auto fold = [&](int i, int n) {
        if (mode == BorderMode::kReplicate) return std::clamp(i, 0, n - 1);
        if (mode == BorderMode::kZero) return (i < 0 || i >= n) ? -1 : i;
        return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;  // margins narrower than the picture
    };
    const int row = fold(y, picture.height), column = fold(x, picture.width);
    return row < 0 || column < 0 ? 0 : picture.at(row, column, channel);
}

uint16_t FromRoutine(uint8_t value, int) { return value; }
uint16_t FromRoutine(uint16_t value, int maximum) {
    return value >= 32768 ? uint16_t(maximum)
                          : uint16_t(std::lround(value * double(maximum) / 32768.0));
}
uint16_t FromRoutine(float value, int maximum) {
    if (!(value > 0)) return 0;
    return value >= 1 ? uint16_t(maximum) : uint16_t(std::lround(double(value) * maximum));
}

std::vector<float> GaussianTable(double sigma) {
    std::vector<float> table(65537);
    for (int d = -32768; d <= 32768; ++d) {
        const double levels = d * 255.0 / 32768.0;
        table[size_t(d + 32768)] = float(std::exp(-(levels * levels) / (2 * sigma * sigma)));
    }
    return table;
}

Picture ExpectedConvolution(host::HostApplication& h, const Picture& input,
                            host::SparseKernel& kernel) {
    const auto params = host::MakeConvolutionParams(&kernel.record);
    const quorvane_run::Margins m{kernel.rows >> 1, kernel.rows - 1 - (kernel.rows >> 1),
                                  kernel.columns >> 1, kernel.columns - 1 - (kernel.columns >> 1)};
    return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotConvolve16), &params, input, m);
}

Picture ExpectedDiffusion(host::HostApplication& h, const Picture& input, int iterations,
                          double timeStep, double fidelity,
                          const quorvane_run::DiffusionCoefficientPlanes& coefficients) {
    Picture expected = input;
    const quorvane_run::Margins m{1, 1, 1, 1};
    const int stride = input.width + 2;
    auto withMargin = [&](const std::vector<float>& samples) {
        std::vector<float> plane(size_t(stride) * size_t(input.height + 2), 0.0f);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                plane[size_t(y + 1) * size_t(stride) + size_t(x + 1)] =
                    samples[size_t(y) * size_t(input.width) + size_t(x)];
        return plane;
    };
    const auto xx = withMargin(coefficients.xx), yy = withMargin(coefficients.yy),
               xy = withMargin(coefficients.xy);
    const size_t origin = size_t(stride) + 1;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        std::vector<float> first = ReplicatedChannel<float>(input, channel, m), second = first;
        const std::vector<float> data = first;
        float* buffers[2] = {first.data() + origin, second.data() + origin};
        int32_t index = 0;
        h.diffusion()(buffers, data.data() + origin, yy.data() + origin, xx.data() + origin,
                      xy.data() + origin, input.height, input.width, stride, iterations, timeStep,
                      fidelity, &index);
        const float* result = buffers[index];
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                StoreResult(expected, y, x, channel, result[ptrdiff_t(y) * stride + x]);
    }
    return expected;
}

size_t SampleBytes(const Picture& picture) {
    return picture.IsFloat() ? 4 : size_t(picture.depth / 8);
}

// Sample i of the picture as a file stores it (libtiff swaps to and from host order).
void PutSample(const Picture& picture, size_t i, uint8_t* to) {
    if (picture.IsFloat())
        std::memcpy(to, &picture.floats[i], 4);
    else if (picture.depth == 16)
        std::memcpy(to, &picture.samples[i], 2);
    else
        *to = uint8_t(picture.samples[i]);
}

void GetSample(const uint8_t* from, size_t i, Picture* picture) {
    if (picture->IsFloat())
        std::memcpy(&picture->floats[i], from, 4);
    else if (picture->depth == 16)
        std::memcpy(&picture->samples[i], from, 2);
    else
        picture->samples[i] = *from;
}

void WriteTiff(const std::string& path, const Picture& picture, const TiffKind& kind, int bits,
               uint16_t format) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    const bool jpeg = kind.compression == COMPRESSION_JPEG;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE,
                 uint16_t(bits != 0 ? bits : int(SampleBytes(picture) * 8)));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT,
                 format != 0         ? format
                 : picture.IsFloat() ? SAMPLEFORMAT_IEEEFP
                                     : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 kind.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
    if (kind.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, kind.predictor);
    if (picture.HasAlpha()) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (jpeg) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB handed in
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     picture.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    const int planeCount = kind.planes ? picture.channels : 1,
              perPixel = kind.planes ? 1 : picture.channels;
    const size_t bytes = SampleBytes(picture);
    bool good = true;
    if (kind.tiled) {
        const int side = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(side));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(side));
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planeCount; ++plane)
            for (int top = 0; top < picture.height; top += side)
                for (int left = 0; left < picture.width; left += side) {
                    std::fill(tile.begin(), tile.end(), uint8_t(0));
                    for (int y = top; y < std::min(top + side, picture.height); ++y)
                        for (int x = left; x < std::min(left + side, picture.width); ++x)
                            for (int k = 0; k < perPixel; ++k)
                                PutSample(
                                    picture, picture.Index(y, x, kind.planes ? plane : k),
                                    &tile[((size_t(y - top) * side + size_t(x - left)) * perPixel +
                                           k) *
                                          bytes]);
                    good = good && TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top),
                                                 0, uint16_t(plane)) >= 0;
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(jpeg ? 16 : 5));
        std::vector<uint8_t> row(size_t(picture.width) * size_t(perPixel) * bytes);
        for (int plane = 0; plane < planeCount; ++plane)
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        PutSample(picture, picture.Index(y, x, kind.planes ? plane : k),
                                  &row[(size_t(x) * perPixel + k) * bytes]);
                good =
                    good && TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) == 1;
            }
    }
    TIFFClose(tiff);
    ASSERT_TRUE(good) << path;
}

// What the tool writes: interleaved samples in strips, read back with the file's own tags.
TiffFile ReadTiff(const std::string& path) {
    TiffFile file;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return file;
    uint32_t width = 0, height = 0;
    uint16_t channels = 1, bits = 0, format = SAMPLEFORMAT_UINT, planar = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &file.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &file.photometric);
    file.picture = quorvane_run::BlankPicture(
        int(width), int(height), channels,
        format == SAMPLEFORMAT_IEEEFP ? quorvane_run::kFloatDepth : bits);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    const size_t bytes = SampleBytes(file.picture), rowSamples = size_t(width) * channels;
    file.read =
        !TIFFIsTiled(tiff) && planar == PLANARCONFIG_CONTIG && row.size() == rowSamples * bytes;
    for (uint32_t y = 0; y < height && file.read; ++y) {
        file.read = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (size_t i = 0; i < rowSamples; ++i)
            GetSample(&row[i * bytes], y * rowSamples + i, &file.picture);
    }
    TIFFClose(tiff);
    return file;
}

Picture ReadTiffAsRgb(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> pixels(size_t(width) * height);
    const int read =
        TIFFReadRGBAImageOriented(tiff, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    Picture picture = quorvane_run::BlankPicture(int(width), int(height), 3, 8);
    if (read != 1) return Picture{};
    for (size_t i = 0; i < pixels.size(); ++i) {
        picture.samples[3 * i] = uint16_t(TIFFGetR(pixels[i]));
        picture.samples[3 * i + 1] = uint16_t(TIFFGetG(pixels[i]));
        picture.samples[3 * i + 2] = uint16_t(TIFFGetB(pixels[i]));
    }
    return picture;
}

void WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive,
               bool arithmetic) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = picture.channels;
    info.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(picture.width) * size_t(picture.channels));
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(picture.samples[info.next_scanline * row.size() + i]);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

Picture ReadJpeg(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Picture{};
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    Picture picture = quorvane_run::BlankPicture(int(info.output_width), int(info.output_height),
                                                 info.output_components, 8);
    std::vector<uint8_t> row(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        const size_t first = size_t(info.output_scanline) * row.size();
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&info, &pointer, 1);
        std::copy(row.begin(), row.end(), picture.samples.begin() + ptrdiff_t(first));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

Picture RandomFloatPicture(int width, int height, int channels, uint64_t seed) {
    Picture picture =
        quorvane_run::BlankPicture(width, height, channels, quorvane_run::kFloatDepth);
    Random random(seed);
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1e-40f, -0.0f, 3.4e38f, -7.5f};
    for (size_t i = 0; i < picture.floats.size(); ++i)
        picture.floats[i] =
            i % 23 == 11 ? specials[(i / 23) % 7] : float(random.Between(-250000, 1250000)) / 1e6f;
    return picture;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

bool SameSamples(const Picture& first, const Picture& second) {
    if (first.IsFloat() != second.IsFloat() || first.SampleCount() != second.SampleCount())
        return false;
    for (size_t i = 0; i < first.SampleCount(); ++i)
        if (first.IsFloat() ? Bits(first.floats[i]) != Bits(second.floats[i])
                            : first.samples[i] != second.samples[i])
            return false;
    return true;
}

void ExpectSameSamples(const Picture& actual, const Picture& expected, const std::string& what) {
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.channels, expected.channels) << what;
    ASSERT_EQ(actual.depth, expected.depth) << what;
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.SampleCount(); ++i) {
        const bool same = expected.IsFloat() ? Bits(actual.floats[i]) == Bits(expected.floats[i])
                                             : actual.samples[i] == expected.samples[i];
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << what << ", sample " << i << ": tool "
                          << (expected.IsFloat() ? actual.floats[i] : actual.samples[i])
                          << ", routine "
                          << (expected.IsFloat() ? expected.floats[i] : expected.samples[i]);
    }
    EXPECT_EQ(mismatches, 0u) << what;
}
Picture ExpectedMedian8(host::HostApplication& h, const Picture& in, int radius) {
    const auto p = host::MakeMedianParams(radius);
    return ExpectedFromRoutine<uint8_t>(h.filter(host::kSlotMedian8), &p, in,
                                        quorvane_run::EvenMargins(radius));
}

Picture ExpectedMedian16(host::HostApplication& h, const Picture& in, int radius) {
    const auto p = host::MakeMedianParams(radius);
    return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in,
                                         quorvane_run::EvenMargins(radius));
}

Picture ExpectedSmoothFloat(host::HostApplication& h, const Picture& in, int radius,
                            int threshold) {
    const auto p = host::MakeRangeSmoothFloatParams(radius, threshold);
    return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in,
                                      quorvane_run::EvenMargins(radius));
}

}  // namespace tool_testing
