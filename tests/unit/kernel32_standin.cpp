#include "kernel32_standin.h"

#include <cstring>

#include "kernel32.h"

Kernel32Standin kernel32;

char* GetCommandLineA()
{
    return kernel32.command_line.data();
}

int IsDBCSLeadByte(unsigned char byte)
{
    return kernel32.lead_bytes[byte];
}

char* lstrcpyA(char* destination, const char* source)
{
    return std::strcpy(destination, source);
}

char* lstrcatA(char* destination, const char* source)
{
    return std::strcat(destination, source);
}

unsigned WinExec(const char* command_line, unsigned show_state)
{
    ++kernel32.winexec_calls;
    kernel32.started = command_line;
    kernel32.started_show_state = show_state;
    return kernel32.winexec_result;
}
