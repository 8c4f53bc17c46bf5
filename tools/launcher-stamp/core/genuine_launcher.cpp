#include "core/genuine_launcher.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "stored_command.h"

namespace {

bool within(size_t at, size_t start, size_t length)
{
    return at >= start && at - start < length;
}

std::string what_differs_at(const LauncherImage& layout, size_t at)
{
    std::string region = layout.region_of(at);
    std::string where = " at file offset " + hex(at);
    if (region == "headers") return "the PE headers differ" + where;
    if (region == ".text") return "code differs" + where + " (.text)";
    if (region == ".reloc") return "relocations differ" + where + " (.reloc)";
    if (region.empty()) return "bytes differ" + where + " (outside every section)";
    return "data differs" + where + " (" + region + ")";
}

std::string length_difference(size_t length, size_t expected, bool is_signed)
{
    bool longer = length > expected;
    return "the file is " + std::to_string(longer ? length - expected : expected - length) +
           " bytes " + (longer ? "longer" : "shorter") +
           (is_signed ? ", not counting its certificate table" : "");
}

struct Differences {
    size_t count = 0;   // differing bytes, and bytes missing or extra
    std::string first;  // the first of them, in file order

    void note(size_t how_many, const std::function<std::string()>& describe)
    {
        if (count == 0) first = describe();
        count += how_many;
    }
};

Differences differences(const Bytes& file, const LauncherImage& image, const CarriedLauncher& c)
{
    Bytes expected(c.bytes, c.bytes + c.size);
    LauncherImage layout = read_launcher_image(expected);
    size_t length = image.is_signed() ? image.certificate_offset : file.size();
    Differences found;
    for (size_t at = 0; at < std::min(length, expected.size()); ++at) {
        bool changed_by_stamping = within(at, layout.area_offset, command_area_size) ||
                                   within(at, layout.checksum_offset, 4);
        bool changed_by_signing =
            image.is_signed() && within(at, image.certificate_entry_offset, 8);
        if (!changed_by_stamping && !changed_by_signing && file[at] != expected[at])
            found.note(1, [&] { return what_differs_at(layout, at); });
    }
    if (length != expected.size())
        found.note(length > expected.size() ? length - expected.size() : expected.size() - length,
                   [&] { return length_difference(length, expected.size(), image.is_signed()); });
    size_t table_end = image.certificate_offset + image.certificate_size;
    if (image.is_signed() && table_end != file.size())
        found.note(file.size() - table_end, [&] {
            return std::to_string(file.size() - table_end) +
                   " bytes follow the certificate table, at the end of the file";
        });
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
