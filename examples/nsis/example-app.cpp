// The example's program, which the installed launcher starts. It reads the
// greeting in the settings file that --settings names and says what it was
// started with: in a message box, or, when LAUNCHER_EXAMPLE_RECORD names a
// file, in that file, byte for byte (for the tests):
//
//   line=<its command line>
//   greeting=<the greeting in the settings file>
#include <windows.h>

#include <string>

static std::string settings_file(const std::string& line)
{
    const std::string option = "--settings \"";
    size_t start = line.find(option);
    if (start == std::string::npos) return "";
    start += option.size();
    size_t end = line.find('"', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string line = GetCommandLineA();
    char greeting[256] = "";
    std::string settings = settings_file(line);
    if (!settings.empty())
        GetPrivateProfileStringA("example", "greeting", "", greeting, sizeof greeting,
                                 settings.c_str());
    std::string said = "line=" + line + "\n" + "greeting=" + greeting + "\n";

    char record[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LAUNCHER_EXAMPLE_RECORD", record, sizeof record);
    if (length == 0 || length >= sizeof record) {
        MessageBoxA(nullptr, said.c_str(), "Launcher example", MB_OK);
        return 0;
    }
    HANDLE file = CreateFileA(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    bool ok = WriteFile(file, said.data(), DWORD(said.size()), &written, nullptr) &&
              written == said.size();
    return CloseHandle(file) && ok ? 0 : 2;
}
