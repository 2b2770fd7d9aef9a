#include "tools/picture_metadata.h"

namespace quorvane_run {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

uint16_t Read16(const uint8_t* at, bool bigEndian) {
    return bigEndian ? uint16_t(at[0] << 8 | at[1]) : uint16_t(at[1] << 8 | at[0]);
}

uint32_t Read32(const uint8_t* at, bool bigEndian) {
    return bigEndian ? uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]
                     : uint32_t(at[3]) << 24 | uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
}

}  // namespace

int ExifOrientation(const uint8_t* block, size_t size) {
    if (size < 8) return 0;
    const bool bigEndian = block[0] == 'M' && block[1] == 'M';
    if (!bigEndian && !(block[0] == 'I' && block[1] == 'I')) return 0;
    if (Read16(block + 2, bigEndian) != 42) return 0;
    const uint64_t directory = Read32(block + 4, bigEndian);
    if (directory + 2 > size) return 0;
    const uint16_t entries = Read16(block + directory, bigEndian);
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t entry = directory + 2 + 12 * i;
        if (entry + 12 > size) return 0;
        const uint8_t* at = block + entry;
        if (Read16(at, bigEndian) != kOrientationTag) continue;
        if (Read16(at + 2, bigEndian) != kShortType || Read32(at + 4, bigEndian) != 1) return 0;
        const int orientation = Read16(at + 8, bigEndian);  // a SHORT sits first in the field
        return orientation >= 1 && orientation <= 8 ? orientation : 0;
    }
    return 0;
}

std::vector<uint8_t> OrientationOnlyExif(int orientation) {
    return {'M', 'M', 0, 42, 0, 0, 0, 8,                        // header, IFD0 at 8
            0, 1,                                               // one entry
            0x01, 0x12, 0, kShortType, 0, 0, 0, 1,              // Orientation, SHORT, 1 value
            0, uint8_t(orientation), 0, 0,                      // the value
            0, 0, 0, 0};                                        // no next IFD
}

std::vector<uint8_t> ExifToWrite(const PictureMetadata& metadata, PictureFormat format) {
    const bool fits =
        format != PictureFormat::kJpeg || metadata.exif.size() <= kMaximumJpegExifBytes;
    if (!metadata.exif.empty() && fits) return metadata.exif;
    if (metadata.orientation != 0) return OrientationOnlyExif(metadata.orientation);
    return {};
}

std::vector<std::string> MetadataNotKept(const Picture& picture, PictureFormat format) {
    const PictureMetadata& metadata = picture.metadata;
    std::vector<std::string> notes;
    if (format == PictureFormat::kTiff && !metadata.exif.empty())
        notes.push_back("the input's EXIF data is not kept in TIFF" +
                        std::string(metadata.orientation != 0 ? " (its orientation is)" : ""));
    if (format == PictureFormat::kJpeg && metadata.exif.size() > kMaximumJpegExifBytes)
        notes.push_back("the input's EXIF data (" + std::to_string(metadata.exif.size()) +
                        " bytes) is larger than a JPEG holds, and is not kept" +
                        (metadata.orientation != 0 ? " (its orientation is)" : ""));
    if (format == PictureFormat::kPng && metadata.associatedAlpha && picture.HasAlpha())
        notes.push_back("PNG holds unassociated alpha only: the colours, premultiplied by alpha "
                        "in the input, are written as they are, labelled unassociated");
    return notes;
}

}  // namespace quorvane_run
