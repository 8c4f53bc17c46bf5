#include "launch.h"

#include "kernel32.h"
#include "stored_command.h"
#include "text.h"

const char* argument_tail(const char* command_line)
{
    auto at = reinterpret_cast<const unsigned char*>(command_line);
    if (*at == '"') {
        ++at;
        while (*at != '\0' && *at != '"') {
            if (IsDBCSLeadByte(*at) && at[1] != '\0') ++at;  // skip the trail byte
            ++at;
        }
        if (*at == '"') ++at;
    } else {
        while (*at > ' ') ++at;
    }
    while (*at != '\0' && *at <= ' ') ++at;
    return reinterpret_cast<const char*>(at);
}

bool compose_command_line(char (&line)[command_buffer_size], const char* stored, const char* tail)
{
    int room = command_buffer_size - 1;  // for the text, less its NUL
    int stored_length = text_length_within(stored, room + 1);
    if (stored_length < 0 || stored_length + 1 > room) return false;
    room -= stored_length + 1;
    if (text_length_within(tail, room + 1) < 0) return false;

    lstrcpyA(line, stored);
    lstrcatA(line, " ");
    lstrcatA(line, tail);
    return true;
}

int WinMain(void*, void*, const char* tail, int)
{
    const char* stored = read_stored_command();
    char line[command_buffer_size];
    if (stored == nullptr || !compose_command_line(line, stored, tail)) return exit_not_started;
    unsigned result = WinExec(line, show_state_for_started_program);
    return result > highest_winexec_failure ? exit_started : exit_not_started;
}
