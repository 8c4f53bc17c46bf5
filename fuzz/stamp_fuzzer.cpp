// Fuzzes launcher-stamp's reading of a PE file, its stamping, the removal
// of a certificate table and the comparison that verify makes: any bytes
// are either refused with a reason or have a command area wholly inside
// the file; stamping changes nothing outside the area and checksum;
// removing the table leaves a valid unsigned launcher or changes nothing;
// and a file that verify calls genuine stays genuine when stamped. The
// sections' data and the certificate table of a file that is read lie
// within it, behind the headers, and do not overlap; the bytes that a
// signature's digest covers lie before the table; and a signature whose
// digest matches no longer matches once a new command is stamped.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "commands/signature_check.h"
#include "core/authenticode.h"
#include "core/carried_launchers.h"
#include "core/genuine_launcher.h"
#include "core/launcher_image.h"
#include "independent_pe.h"
#include "messages/messages.h"

namespace {

using independent::area_size;

void require(bool condition)
{
    if (!condition) std::abort();
}

bool within(size_t at, size_t start, size_t length)
{
    return at >= start && at - start < length;
}

bool overlap(size_t a, size_t a_length, size_t b, size_t b_length)
{
    return a < b + b_length && b < a + a_length;
}

// What read_launcher_image promises of a file that it reads.
void require_sound_layout(const Bytes& file, const LauncherImage& image)
{
    for (const PeSection& one : image.sections) {
        if (one.raw_size == 0) continue;
        require(one.raw_offset >= image.headers_size && one.raw_offset <= file.size() &&
                one.raw_size <= file.size() - one.raw_offset);
        for (const PeSection& other : image.sections)
            require(&one == &other || other.raw_size == 0 ||
                    !overlap(one.raw_offset, one.raw_size, other.raw_offset, other.raw_size));
        require(!image.is_signed() || !overlap(one.raw_offset, one.raw_size,
                                               image.certificate_offset, image.certificate_size));
    }
}

// The digest's ranges lie before the table, in order, apart, and leave out
// the checksum and the certificate entry.
void require_sound_ranges(const Bytes& file, const LauncherImage& image)
{
    size_t end = image.is_signed() ? image.certificate_offset : file.size();
    size_t at = 0;
    for (const ByteRange& range : authenticode_digest_ranges(image, file.size())) {
        require(range.length > 0 && range.offset >= at && range.offset + range.length <= end);
        require(!overlap(range.offset, range.length, image.checksum_offset, 4));
        require(image.certificate_entry_offset == 0 ||
                !overlap(range.offset, range.length, image.certificate_entry_offset, 8));
        at = range.offset + range.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes file(data, data + size);
    Result<LauncherImage> read = read_launcher_image(file);
    if (!read) return 0;
    const LauncherImage& image = *read;
    require(image.area_offset <= size && size - image.area_offset >= area_size);
    require(image.checksum_offset + 4 <= size);
    require(!image.is_signed() || image.certificate_offset + image.certificate_size <= size);

    require_sound_layout(file, image);
    require_sound_ranges(file, image);

    Result<std::string> command = read_stored_command_in(file, image);
    require(!command || command->size() <= independent::capacity);

    Bytes stamped = file;
    stamp_command(stamped, image, "x.exe a");
    require(stamped.size() == file.size());
    for (size_t i = 0; i < size; ++i)
        require(within(i, image.area_offset, area_size) || within(i, image.checksum_offset, 4) ||
                stamped[i] == file[i]);
    Result<LauncherImage> read_again = read_launcher_image(stamped);
    require(read_again && read_again->area_offset == image.area_offset &&
            !read_again->written_by_another_tool);
    const LauncherImage& again = *read_again;
    Result<std::string> stamped_command = read_stored_command_in(stamped, again);
    require(stamped_command && *stamped_command == "x.exe a");

    Comparison comparison = compare_with_carried(file, image, carried_launchers());
    require(comparison.genuine == (comparison.difference.kind == Difference::none));
    if (comparison.genuine)
        require(compare_with_carried(stamped, again, carried_launchers()).genuine);

    if (image.is_signed()) {
        // Every outcome has its words, and a signature that matches no
        // longer does once a new command is stamped.
        Result<std::string> check = check_signature_digest(file, image);
        require(check ? !check->empty() : !reason_for(check.error(), {}).empty());
        bool area_changed =
            !std::equal(file.begin() + std::ptrdiff_t(image.area_offset),
                        file.begin() + std::ptrdiff_t(image.area_offset + area_size),
                        stamped.begin() + std::ptrdiff_t(image.area_offset));
        if (check && area_changed) {
            Result<std::string> after = check_signature_digest(stamped, again);
            require(!after && after.error().code == Code::changed_after_signing);
        }
        // The signature that the table holds is its first entry's, past its
        // header, within the table.
        if (Result<ByteSpan> signed_data = signed_data_in(file, image))
            require(signed_data->data() == file.data() + image.certificate_offset + 8 &&
                    signed_data->size() + 8 <= image.certificate_size);

        Bytes unsigned_file = file;
        LauncherImage stripped = image;
        if (remove_certificate_table(unsigned_file, stripped)) {
            require(unsigned_file.size() == image.certificate_offset);
            Result<LauncherImage> read_unsigned = read_launcher_image(unsigned_file);
            require(read_unsigned && !read_unsigned->is_signed());
            const LauncherImage& reread = *read_unsigned;
            require(reread.area_offset == image.area_offset);
            // The checksum as documented, worked out without the code that
            // wrote it.
            uint32_t checksum =
                independent::u32(unsigned_file, independent::checksum_offset(unsigned_file));
            require(checksum == 0 || checksum == independent::pe_checksum(unsigned_file));
            if (comparison.genuine)
                require(compare_with_carried(unsigned_file, reread, carried_launchers()).genuine);
        } else {
            require(unsigned_file == file);
        }
    }
    return 0;
}
