// The declaration resources of the built DLL, read as the host reads them: the file loaded with
// LoadLibraryW and every resource found through the Windows resource API in U.S. English.
// The expected bytes are built here field by field, not copied from the resource script.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_loader.h"

namespace {

// MAKELANGID puts the sublanguage above the ten primary-language bits, so this is 0x0409. It
// serves both as the language of every direct resource lookup and as the language expected in the
// version resource's translation entry.
const WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr int kDeclarationId = 16000;

using Bytes = std::vector<uint8_t>;

// Shifting out the low byte first gives little-endian output whatever the byte order of the
// machine: 0x0102 is appended as 02 01. The bytes go on without alignment, so a field may start at
// an odd or unaligned offset.
void AppendU16(Bytes& bytes, uint16_t value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void AppendU32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
}

void AppendText(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A four-character code is the 32-bit number whose most significant byte is its first
// character, stored little-endian like every number of the list.
uint32_t FourCharCode(std::string_view code) {
    // Each character goes through uint8_t before widening, so a negative char cannot sign-extend
    // into the other bytes. "8664" gives 0x38363634, which AppendU32 writes as the characters 4,
    // 6, 6, 8. The code reads four characters without a check, so a key must have at least that
    // many.
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// resize also shortens, so a value longer than the given length would lose its tail; the length
// must cover the whole value.
Bytes ZeroExtended(Bytes value, size_t length) {
    value.resize(length, 0);
    return value;
}

// The length byte counts the text alone, not itself or the padding, and one byte limits the text
// to 255 characters. "Quorvane Routines" has 17 characters: with its length byte that is 18 bytes,
// then two zeros up to 20.
Bytes LengthPrefixed(std::string_view text, size_t length) {
    Bytes value{uint8_t(text.size())};
    AppendText(value, text);
    return ZeroExtended(value, length);
}

Bytes U32Value(uint32_t number) {
    Bytes value;
    AppendU32(value, number);
    return value;
}

// Each property is a 16-byte head followed by its value: "KWQV" at 0, the key at 4, a zero at 8
// and the value length at 12. The length counts any padding inside the value but not the head, so
// the next property starts 16 + length bytes further on.
void AppendProperty(Bytes& list, std::string_view key, const Bytes& value) {
    AppendU32(list, FourCharCode("KWQV"));
    AppendU32(list, FourCharCode(key));
    AppendU32(list, 0);
    AppendU32(list, uint32_t(value.size()));
    list.insert(list.end(), value.begin(), value.end());
}

// The property list the host reads: header, then the eight properties in order.
Bytes ExpectedPropertyList() {
    Bytes list;
    AppendU16(list, 1);
    AppendU32(list, 0);  // list version
    AppendU32(list, 8);  // number of properties
    AppendProperty(list, "kind", U32Value(FourCharCode("KWNP")));
    AppendProperty(list, "name", LengthPrefixed("Quorvane Routines", 20));
    AppendProperty(list, "nabo", U32Value(1));
    AppendProperty(list, "znam",
                   LengthPrefixed("$$$/OrvexPlugin/QDRLInfo/PluginName/QuorvaneRoutines="
                                  "Quorvane Routines",
                                  72));
    AppendProperty(list, "vers", U32Value(0x00020000));
    AppendProperty(list, "prty", U32Value(0));
    // Four bytes of number and eight of text make 12, then four zeros fill the value up to 16.
    Bytes compatibility = U32Value(5);
    AppendText(compatibility, "Quorvane");
    AppendProperty(list, "cmpt", ZeroExtended(compatibility, 16));
    Bytes entryPoint;
    AppendText(entryPoint, "PluginMain");
    // The name takes 10 of the 12 bytes. The two zeros after it end the string for a reader that
    // takes the value as a C string, as the entry point test does.
    AppendProperty(list, "8664", ZeroExtended(entryPoint, 12));
    return list;
}

// Reads two bytes, low one first, without a bounds check, so callers must first establish that the
// bytes are there.
uint16_t ReadU16(const Bytes& bytes, size_t offset) {
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t ReadU32(const Bytes& bytes, size_t offset) {
    return uint32_t(ReadU16(bytes, offset)) | uint32_t(ReadU16(bytes, offset + 2)) << 16;
}

// Each char becomes one wchar_t with no code page conversion, which keeps the text the same for
// ASCII paths.
std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The project's version as CMake states it ("major.minor.patch"), which the version resource's
// numbers must follow; everything else in the declaration is fixed.
struct ProjectVersion {
    uint32_t major = 0, minor = 0, patch = 0;
};

ProjectVersion ParsedProjectVersion() {
    ProjectVersion version;
    const std::string text = QUORVANE_PROJECT_VERSION;
    const size_t first = text.find('.'), second = text.find('.', first + 1);
    version.major = uint32_t(std::stoul(text.substr(0, first)));
    version.minor = uint32_t(std::stoul(text.substr(first + 1, second - first - 1)));
    version.patch = uint32_t(std::stoul(text.substr(second + 1)));
    return version;
}

class DeclarationResourcesTest : public ::testing::Test {
  protected:
    // The path is kept because the version functions take a file name, not a module handle. A
    // failed assertion here skips the test body, but TearDown still runs, hence its null check.
    void SetUp() override {
        path_ = Widened(host::DefaultModulePath());
        module_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // The U.S. English resource's bytes; empty when there is none.
    Bytes Resource(LPCWSTR type, int id) {
        HRSRC found = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), kUsEnglish);
        if (found == nullptr) return {};
        const DWORD size = SizeofResource(module_, found);
        HGLOBAL loaded = LoadResource(module_, found);
        if (loaded == nullptr) return {};
        const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
        // LockResource points into the loaded module's own memory. Copying the bytes lets the
        // result outlive FreeLibrary, and the resource handle needs no release.
        return Bytes(data, data + size);
    }

    std::wstring path_;
    HMODULE module_ = nullptr;
};

TEST_F(DeclarationResourcesTest, PropertyListIsTheExpected274Bytes) {
    const Bytes expected = ExpectedPropertyList();
    // The header takes 2 + 4 + 4 = 10 bytes, the eight property heads 8 * 16 = 128, and the values
    // 4 + 20 + 4 + 72 + 4 + 4 + 16 + 12 = 136, together 274.
    ASSERT_EQ(expected.size(), 274u);  // the expectation itself is the documented size
    const Bytes list = Resource(L"QDRL", kDeclarationId);
    ASSERT_EQ(list.size(), 274u);
    // The size assertion before this loop keeps both indexes in range. The casts to int make a
    // mismatch print as numbers, and the first one ends the test.
    for (size_t offset = 0; offset < list.size(); ++offset)
        ASSERT_EQ(int(list[offset]), int(expected[offset])) << "byte " << offset;
}

// Walks the list by its own length fields, as a host would, to the eighth property: the name
// it holds must be the routine that the DLL exports.
TEST_F(DeclarationResourcesTest, EighthPropertyNamesTheExportedEntryPoint) {
    const Bytes list = Resource(L"QDRL", kDeclarationId);
    ASSERT_EQ(list.size(), 274u);
    // The property count follows the 2-byte first field and the 4-byte list version, so it sits at
    // offset 6 and the first property at 10.
    ASSERT_EQ(ReadU32(list, 6), 8u);
    size_t offset = 10;
    for (int property = 1; property < 8; ++property) {
        // The whole head must lie inside the list before its length field at offset + 12 is read.
        // Seven steps lead from 10 to 246, where the eighth property starts.
        ASSERT_LE(offset + 16, list.size()) << "property " << property;
        offset += 16 + ReadU32(list, offset + 12);
    }
    ASSERT_LE(offset + 16, list.size()) << "property 8";
    ASSERT_EQ(ReadU32(list, offset + 4), FourCharCode("8664"));
    const uint32_t length = ReadU32(list, offset + 12);
    // This also bounds the value, so the string built from it next stops at a zero inside the
    // list.
    ASSERT_EQ(offset + 16 + length, list.size()) << "the eighth property ends the list";

    const std::string name(reinterpret_cast<const char*>(&list[offset + 16]));
    EXPECT_EQ(name, "PluginMain");
    EXPECT_NE(GetProcAddress(module_, name.c_str()), nullptr);
}

TEST_F(DeclarationResourcesTest, DialogTemplateHeader) {
    const Bytes dialog = Resource(MAKEINTRESOURCEW(5) /* RT_DIALOG */, kDeclarationId);
    const std::u16string font = u"MS Sans Serif";
    // Fixed header (18 bytes), menu, class and title (one zero word each), point size, font.
    const size_t fontOffset = 18 + 3 * 2 + 2;
    ASSERT_EQ(dialog.size(), fontOffset + 2 * (font.size() + 1)) << "a template without controls";
    EXPECT_EQ(ReadU32(dialog, 0), 0x800000C0u) << "popup, modal frame, set-font";
    EXPECT_EQ(ReadU32(dialog, 4), 0u) << "extended style";
    EXPECT_EQ(ReadU16(dialog, 8), 0) << "controls";
    EXPECT_EQ(ReadU16(dialog, 10), 0) << "x";
    EXPECT_EQ(ReadU16(dialog, 12), 0) << "y";
    EXPECT_EQ(ReadU16(dialog, 14), 215) << "width";
    EXPECT_EQ(ReadU16(dialog, 16), 77) << "height";
    EXPECT_EQ(ReadU16(dialog, 18), 0) << "menu";
    EXPECT_EQ(ReadU16(dialog, 20), 0) << "class";
    EXPECT_EQ(ReadU16(dialog, 22), 0) << "title";
    EXPECT_EQ(ReadU16(dialog, 24), 8) << "point size";
    // The loop runs one past the last character to check the terminating zero as well.
    for (size_t i = 0; i <= font.size(); ++i)
        EXPECT_EQ(ReadU16(dialog, fontOffset + 2 * i), i < font.size() ? font[i] : 0)
            << "font character " << i;
}

// The block of ids 16000 to 16015; only 16001 and 16002 hold text.
const wchar_t* const kStrings[16] = {
    L"",
    L"Quorvane Routines",
    L"Fast image routines for the host's filters: medians, edge-preserving smoothing, sparse "
    L"convolution and diffusion.",
};

TEST_F(DeclarationResourcesTest, StringTableBlockInUsEnglish) {
    // A string block holds 16 strings, each a 16-bit length and that many UTF-16 units.
    const Bytes block = Resource(MAKEINTRESOURCEW(6) /* RT_STRING */, kDeclarationId / 16 + 1);
    ASSERT_FALSE(block.empty());
    size_t offset = 0;
    for (int index = 0; index < 16; ++index) {
        // The array's entries without an initializer are null pointers and stand for empty
        // strings, which still take up a length word of zero in the block.
        const std::wstring expected = kStrings[index] != nullptr ? kStrings[index] : L"";
        ASSERT_LE(offset + 2, block.size());
        const uint16_t length = ReadU16(block, offset);
        ASSERT_EQ(length, expected.size()) << "string " << kDeclarationId + index;
        std::wstring text;
        for (uint16_t i = 0; i < length; ++i) text += wchar_t(ReadU16(block, offset + 2 + 2 * i));
        EXPECT_EQ(text, expected) << "string " << kDeclarationId + index;
        // The length counts UTF-16 units, so it is doubled to get bytes; no terminator is stored
        // between strings.
        offset += 2 + 2 * length;
    }
    EXPECT_EQ(offset, block.size());
}

TEST_F(DeclarationResourcesTest, StringsThroughLoadString) {
    for (int index = 0; index < 16; ++index) {
        const std::wstring expected = kStrings[index] != nullptr ? kStrings[index] : L"";
        wchar_t buffer[256] = {L'?'};
        const int length = LoadStringW(module_, kDeclarationId + index, buffer, 256);
        // LoadStringW returns the number of characters without the terminator, and 0 for an empty
        // or absent string. The 256 includes room for the terminator, so a longer text would come
        // back cut.
        EXPECT_EQ(length, int(expected.size())) << "string " << kDeclarationId + index;
        EXPECT_EQ(std::wstring(buffer, length > 0 ? size_t(length) : 0), expected)
            << "string " << kDeclarationId + index;
    }
}

TEST_F(DeclarationResourcesTest, VersionInformation) {
    EXPECT_FALSE(Resource(MAKEINTRESOURCEW(16) /* RT_VERSION */, 1).empty()) << "U.S. English";

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    const ProjectVersion version = ParsedProjectVersion();
    EXPECT_EQ(fixed->dwFileVersionMS, version.major << 16 | version.minor);
    EXPECT_EQ(fixed->dwFileVersionLS, version.patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, version.major << 16 | version.minor);
    EXPECT_EQ(fixed->dwProductVersionLS, version.patch << 16);

    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], kUsEnglish);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200) << "Unicode";

    const std::wstring fourParts = Widened(QUORVANE_PROJECT_VERSION ".0");
    const struct {
        const wchar_t* name;
        std::wstring text;
    } kVersionStrings[] = {
        {L"CompanyName", L"Quorvane"},
        {L"FileDescription", L"Fast image routines for the host's filter table"},
        {L"FileVersion", fourParts},
        {L"InternalName", L"Quorvane"},
        {L"OriginalFilename", L"quorvane_routines.dll"},
        {L"ProductName", L"Quorvane Routines"},
        {L"ProductVersion", fourParts},
    };
    for (const auto& entry : kVersionStrings) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name;
        value = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &length))
            << "no " << entry.name;
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), entry.text);
    }
}

}  // namespace
