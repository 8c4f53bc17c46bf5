#include "core/authenticode.h"

#include <algorithm>

namespace {

constexpr uint32_t certificate_revision_2 = 0x0200;
constexpr uint32_t certificate_type_pkcs_signed_data = 0x0002;
constexpr size_t certificate_header_size = 8;  // dwLength, wRevision, wCertificateType

}  // namespace

std::vector<ByteRange> authenticode_digest_ranges(const LauncherImage& image, size_t file_size)
{
    size_t end = image.is_signed() ? image.certificate_offset : file_size;
    struct Excluded {
        size_t offset, length;
    };
    std::vector<Excluded> excluded{{image.checksum_offset, 4}};
    if (image.certificate_entry_offset != 0)
        excluded.push_back({image.certificate_entry_offset, 8});
    std::sort(excluded.begin(), excluded.end(),
              [](const Excluded& a, const Excluded& b) { return a.offset < b.offset; });
    std::vector<ByteRange> ranges;
    size_t at = 0;
    for (const Excluded& gap : excluded) {
        size_t gap_start = std::min(gap.offset, end);
        if (gap_start > at) ranges.push_back({at, gap_start - at});
        at = std::max(at, std::min(gap.offset + gap.length, end));
    }
    if (end > at) ranges.push_back({at, end - at});
    return ranges;
}

bool signed_data_in(const Bytes& file, const LauncherImage& image,
                    std::span<const unsigned char>& signed_data, std::string& error)
{
    size_t table = image.certificate_offset;
    if (image.certificate_size < certificate_header_size) {
        error = "its certificate table, of " + std::to_string(image.certificate_size) +
                " bytes, is too short to hold a certificate";
        return false;
    }
    size_t length = read_u32(file, table);
    uint32_t revision = read_u16(file, table + 4), type = read_u16(file, table + 6);
    if (length < certificate_header_size || length > image.certificate_size) {
        error = "its certificate table's first entry says that it is " + std::to_string(length) +
                " bytes long, in a table of " + std::to_string(image.certificate_size);
        return false;
    }
    if (revision != certificate_revision_2 || type != certificate_type_pkcs_signed_data) {
        error = "its certificate table's first entry is of revision " + hex(revision) +
                " and type " + hex(type) +
                ", not an Authenticode signature (revision 0x200, type 0x2)";
        return false;
    }
    signed_data = std::span<const unsigned char>(file.data() + table + certificate_header_size,
                                                 length - certificate_header_size);
    return true;
}
