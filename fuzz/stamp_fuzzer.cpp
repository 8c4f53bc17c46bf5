// Fuzzes launcher-stamp's reading of a PE file, its stamping, the removal
// of a certificate table and the comparison that verify makes: any bytes
// are either refused with a reason or have a command area wholly inside
// the file; stamping changes nothing outside the area and checksum;
// removing the table leaves a valid unsigned launcher or changes nothing;
// and a file that verify calls genuine stays genuine when stamped.
#include <cstdint>
#include <cstdlib>

#include "carried_launchers.h"
#include "genuine_launcher.h"
#include "launcher_image.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

bool within(size_t at, size_t start, size_t length)
{
    return at >= start && at - start < length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes file(data, data + size);
    LauncherImage image = read_launcher_image(file);
    if (!image.found) {
        require(!image.error.empty());
        return 0;
    }
    require(image.area_offset <= size && size - image.area_offset >= 1051);
    require(image.checksum_offset + 4 <= size);
    require(!image.is_signed() || image.certificate_offset + image.certificate_size <= size);

    std::string command, error;
    bool has_command = read_stored_command_in(file, image, command, error);
    require(has_command ? command.size() <= 1050 : !error.empty());

    Bytes stamped = file;
    stamp_command(stamped, image, "x.exe a");
    require(stamped.size() == file.size());
    for (size_t i = 0; i < size; ++i)
        require(within(i, image.area_offset, 1051) || within(i, image.checksum_offset, 4) ||
                stamped[i] == file[i]);
    LauncherImage again = read_launcher_image(stamped);
    require(again.found && again.area_offset == image.area_offset);
    require(read_stored_command_in(stamped, again, command, error) && command == "x.exe a");

    Comparison comparison = compare_with_carried(file, image, carried_launchers());
    require(comparison.genuine == comparison.difference.empty());
    if (comparison.genuine)
        require(compare_with_carried(stamped, again, carried_launchers()).genuine);

    if (image.is_signed()) {
        Bytes unsigned_file = file;
        LauncherImage stripped = image;
        if (remove_certificate_table(unsigned_file, stripped, error)) {
            require(unsigned_file.size() == image.certificate_offset);
            LauncherImage reread = read_launcher_image(unsigned_file);
            require(reread.found && !reread.is_signed());
            require(reread.area_offset == image.area_offset);
            uint32_t checksum = read_u32(unsigned_file, reread.checksum_offset);
            require(checksum == 0 ||
                    checksum == pe_checksum(unsigned_file, reread.checksum_offset));
            if (comparison.genuine)
                require(compare_with_carried(unsigned_file, reread, carried_launchers()).genuine);
        } else {
            require(unsigned_file == file && !error.empty());
        }
    }
    return 0;
}
