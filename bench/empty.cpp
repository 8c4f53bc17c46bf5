// The emptiest Windows program: no C runtime, one import, and nothing but
// ExitProcess(0). The bench takes its start for the least that starting any
// program costs.
extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned exit_code);

extern "C" [[noreturn]] void empty_start()
{
    ExitProcess(0);
    __builtin_unreachable();
}
