#include <windows.h>

#include "platform/console.h"
#include "platform/windows_text.h"

namespace {

bool is_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

bool write_bytes(HANDLE handle, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes.data() + done, DWORD(bytes.size() - done), &wrote, nullptr) ||
            wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

bool write_line(HANDLE handle, const std::string& text, bool as_text)
{
    if (as_text && is_console(handle)) {
        std::wstring units = utf8_to_wide(text).value_or(L"?") + L"\r\n";
        DWORD wrote = 0;
        return WriteConsoleW(handle, units.data(), DWORD(units.size()), &wrote, nullptr) != 0;
    }
    return write_bytes(handle, text + "\r\n");
}

}  // namespace

bool output_is_console()
{
    return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::optional<size_t> terminal_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) ||
        info.srWindow.Right < info.srWindow.Left)
        return std::nullopt;
    return size_t(info.srWindow.Right - info.srWindow.Left + 1);
}

void write_message(const std::string& line)
{
    write_line(GetStdHandle(STD_ERROR_HANDLE), line, true);
}

bool write_output_bytes(const std::string& line)
{
    return write_line(GetStdHandle(STD_OUTPUT_HANDLE), line, false);
}

bool write_output_text(const std::string& line)
{
    return write_line(GetStdHandle(STD_OUTPUT_HANDLE), line, true);
}
