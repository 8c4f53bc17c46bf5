// Fuzzes launcher-stamp's reading of a PE file and its stamping: any bytes
// are either refused with a reason or have a command area wholly inside
// the file, and stamping changes nothing outside the area and checksum.
#include <cstdint>
#include <cstdlib>

#include "launcher_image.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes file(data, data + size);
    CommandArea area = find_command_area(file);
    if (!area.found) {
        require(!area.error.empty());
        return 0;
    }
    require(area.offset <= size && size - area.offset >= 1051);
    require(area.checksum_offset + 4 <= size);

    std::string command, error;
    bool has_command = read_command_in_file(file, area, command, error);
    require(has_command ? command.size() <= 1050 : !error.empty());

    Bytes stamped = file;
    stamp_command(stamped, area, "x.exe a");
    require(stamped.size() == file.size());
    for (size_t i = 0; i < size; ++i) {
        bool in_area = i >= area.offset && i < area.offset + 1051;
        bool in_checksum = i >= area.checksum_offset && i < area.checksum_offset + 4;
        require(in_area || in_checksum || stamped[i] == file[i]);
    }
    CommandArea again = find_command_area(stamped);
    require(again.found && again.offset == area.offset);
    require(read_command_in_file(stamped, again, command, error) && command == "x.exe a");
    return 0;
}
