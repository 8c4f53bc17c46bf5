#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

bool output_is_console()
{
    return false;
}

std::optional<size_t> terminal_columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

void write_message(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool write_output_bytes(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool write_output_text(const std::string& line)
{
    return write_output_bytes(line);
}
