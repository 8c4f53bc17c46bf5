// The launcher's own start-up for a GUI program, in place of the C
// runtime's: it has no C runtime at all, and imports KERNEL32 alone.
#include "kernel32.h"
#include "launch.h"

// SW_SHOWDEFAULT. WinMain ignores the show state the launcher was given
// (the started program always gets SW_SHOW), so it is not looked up.
static constexpr int show_state_not_looked_up = 10;

// The linker's symbol for the start of the launcher's own image: its
// instance handle, had without a call.
extern "C" char __ImageBase;

extern "C" [[noreturn]] void launcher_start()
{
    const char* tail = argument_tail(GetCommandLineA());
    ExitProcess(
        static_cast<unsigned>(WinMain(&__ImageBase, nullptr, tail, show_state_not_looked_up)));
}
