// A program for `make lifetime`, which measures how long a launcher lives
// after starting it: it holds for MS milliseconds, then ends. It is built
// twice, as a console program (hold-console.exe) and as a GUI one
// (hold-gui.exe). With "window" it first makes a window, and so has a
// message queue, and never reads its messages; with "read" it makes one
// and reads its messages while it holds.
//
//   hold MS [window|read]
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) return 2;
    DWORD hold = DWORD(std::strtoul(argv[1], nullptr, 10));
    const char* mode = argc == 3 ? argv[2] : "";
    if (std::strcmp(mode, "window") == 0 || std::strcmp(mode, "read") == 0) {
        HWND window = CreateWindowExA(0, "STATIC", "hold", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window == nullptr) return 3;
    }
    if (std::strcmp(mode, "read") == 0) {
        SetTimer(nullptr, 0, hold, nullptr);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER)
            DispatchMessageA(&message);
    } else {
        Sleep(hold);
    }
    return 0;
}
