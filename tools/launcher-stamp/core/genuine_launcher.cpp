#include "core/genuine_launcher.h"

#include <algorithm>
#include <cstdint>

#include "stored_command.h"

namespace {

bool within(size_t at, size_t start, size_t length)
{
    return at >= start && at - start < length;
}

Difference differing_byte(const LauncherImage& layout, size_t at)
{
    std::string region = layout.region_of(at);
    if (region == "headers") return {Difference::headers, at};
    if (region == ".text") return {Difference::code, at};
    if (region == ".reloc") return {Difference::relocations, at};
    if (region.empty()) return {Difference::outside_sections, at};
    return {Difference::data, at, region};
}

struct Differences {
    size_t count = 0;  // differing bytes, and bytes missing or extra
    Difference first;  // the first of them, in file order

    void note(size_t how_many, const Difference& difference)
    {
        if (count == 0) first = difference;
        count += how_many;
    }
};

Differences differences(const Bytes& file, const LauncherImage& image, const CarriedLauncher& c)
{
    Bytes expected(c.bytes, c.bytes + c.size);
    Result<LauncherImage> carried_layout = read_launcher_image(expected);
    if (!carried_layout) return {SIZE_MAX, {}};  // a build that carries no launcher
    const LauncherImage& layout = *carried_layout;
    size_t length = image.is_signed() ? image.certificate_offset : file.size();
    Differences found;
    for (size_t at = 0; at < std::min(length, expected.size()); ++at) {
        bool changed_by_stamping = within(at, layout.area_offset, command_area_size) ||
                                   within(at, layout.checksum_offset, 4);
        bool changed_by_signing =
            image.is_signed() && within(at, image.certificate_entry_offset, 8);
        if (!changed_by_stamping && !changed_by_signing && file[at] != expected[at])
            found.note(1, differing_byte(layout, at));
    }
    if (length != expected.size())
        found.note(length > expected.size() ? length - expected.size() : expected.size() - length,
                   length > expected.size()
                       ? Difference{Difference::longer, 0, "", length - expected.size()}
                       : Difference{Difference::shorter, 0, "", expected.size() - length});
    size_t table_end = image.certificate_offset + image.certificate_size;
    if (image.is_signed() && table_end != file.size())
        found.note(file.size() - table_end,
                   Difference{Difference::after_certificate_table, 0, "", file.size() - table_end});
    return found;
}

}  // namespace

Comparison compare_with_carried(const Bytes& file, const LauncherImage& image,
                                std::span<const CarriedLauncher> carried)
{
    Comparison best;
    size_t fewest = SIZE_MAX;
    for (const CarriedLauncher& launcher : carried) {
        Differences found = differences(file, image, launcher);
        if (found.count >= fewest) continue;
        fewest = found.count;
        best = {found.count == 0, launcher.build, launcher.release, found.first};
    }
    return best;
}

Result<LauncherImage> read_launcher_file(const Bytes& file,
                                         std::span<const CarriedLauncher> carried)
{
    Result<LauncherImage> image = read_launcher_image(file);
    if (image && image->written_by_another_tool &&
        !compare_with_carried(file, *image, carried).genuine)
        return *image->written_by_another_tool;
    return image;
}
