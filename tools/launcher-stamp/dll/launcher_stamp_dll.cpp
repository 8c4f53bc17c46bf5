// launcher-stamp.dll: the commands' own work for installers, behind the C
// interface of launcher_stamp.h. Only the arguments are handled here (UTF-16
// in, UTF-16 out, the buffers); every rule and every word of a refusal or a
// warning is the commands' and the messages', as for `launcher-stamp set`.
#include "dll/launcher_stamp.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "core/code_page.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/text_conversion.h"
#include "platform/windows_text.h"

namespace {

enum Status : int { done = 0, refused = 1, bad_call = 2 };

struct Answer {
    Status status = done;
    std::vector<std::string> lines;  // UTF-8, each a message line
};

Answer bad(std::string words)
{
    return {bad_call, {escaped_line("launcher-stamp: " + words)}};
}

// Writes `text` into `buffer` of `chars` characters, cut to fit, and
// NUL-terminated; never half of a surrogate pair.
void put(std::wstring_view text, wchar_t* buffer, unsigned chars)
{
    if (buffer == nullptr || chars == 0) return;
    size_t length = std::min<size_t>(text.size(), chars - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xd800 &&
        text[length - 1] < 0xdc00)
        --length;
    std::copy_n(text.data(), length, buffer);
    buffer[length] = L'\0';
}

std::wstring joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    // Every line was escaped, and so is valid UTF-8.
    return utf8_to_wide(text).value_or(L"launcher-stamp: a message that is not valid UTF-8");
}

int answered(const Answer& answer, wchar_t* message, unsigned message_chars)
{
    put(joined(answer.lines), message, message_chars);
    return answer.status;
}

// A call's arguments, as the commands take them.
struct Arguments {
    std::string file;
    std::string command;
    std::optional<unsigned> code_page;  // none: the machine's own
};

// The arguments of a call, or why they are not ones to work with.
std::optional<Answer> read_arguments(const wchar_t* file, const wchar_t* command,
                                     bool needs_command, unsigned code_page, Arguments& arguments)
{
    if (file == nullptr) return bad("no file name was given (a null pointer)");
    if (needs_command && command == nullptr) return bad("no command was given (a null pointer)");
    if (*file == L'\0') return bad("the file name is empty; give a file name");
    std::optional<std::string> name = wide_to_utf8(file);
    if (!name) return bad("the file name is not valid Unicode");
    arguments.file = *name;
    if (needs_command) {
        std::optional<std::string> text = wide_to_utf8(command);
        if (!text) return bad("the command is not valid Unicode");
        arguments.command = *text;
    }
    if (code_page != 0) {
        if (!is_supported_code_page(code_page))
            return bad("code page " + std::to_string(code_page) +
                       " is not one that launcher-stamp knows; it knows 874, 932, 936, 949, 950, "
                       "1250 to 1258, and 65001 (UTF-8), or 0 for the machine's own");
        arguments.code_page = code_page;
    }
    return std::nullopt;
}

StampOptions stamp_options(const Arguments& arguments)
{
    StampOptions options;
    options.command.text = arguments.command;
    options.command.code_page = arguments.code_page;
    return options;
}

Answer stamped(const Outcome<Stamped>& outcome, const Arguments& arguments)
{
    Wording wording{reading_code_page(arguments.code_page)};
    if (!outcome)
        return {refused, {refusal_line(outcome.error().file, outcome.error().error, wording)}};
    Answer answer;
    for (const Notice& notice : outcome->notices)
        answer.lines.push_back(warning_line(notice.file, notice.warning, wording));
    return answer;
}

// Answers with what `work` gives. No exception may reach the installer:
// one (memory running out) stops the work, with words that need no memory.
template <typename Work>
int answering(wchar_t* message, unsigned message_chars, Work work)
{
    try {
        return answered(work(), message, message_chars);
    } catch (...) {
        put(L"launcher-stamp: stopped, since memory ran out", message, message_chars);
        return refused;
    }
}

Answer set_or_check(const wchar_t* file, const wchar_t* command, unsigned code_page,
                    bool only_check)
{
    Arguments arguments;
    if (std::optional<Answer> wrong = read_arguments(file, command, true, code_page, arguments))
        return *wrong;
    StampOptions options = stamp_options(arguments);
    if (only_check) return stamped(check_stamping(arguments.file, options), arguments);
    Outcome<Stamped> outcome = set_launcher(arguments.file, "", options);
    // The installer goes on after the call, and may load the DLL no more.
    end_interrupt_hold();
    return stamped(outcome, arguments);
}

// The value of the property `name`, or none when it cannot be read.
std::optional<std::wstring> property(MSIHANDLE install, const wchar_t* name)
{
    wchar_t none[1] = L"";
    DWORD length = 0;
    UINT status = MsiGetPropertyW(install, name, none, &length);
    if (status == ERROR_SUCCESS) return std::wstring();
    if (status != ERROR_MORE_DATA) return std::nullopt;
    std::wstring value(size_t(length) + 1, L'\0');
    length += 1;
    if (MsiGetPropertyW(install, name, value.data(), &length) != ERROR_SUCCESS) return std::nullopt;
    value.resize(length);
    return value;
}

// Sends `text` to the install log, or as an error, through a record whose
// template is "[1]", so that brackets in the text are not formatted.
void tell_installer(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text)
{
    MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0) return;
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, utf8_to_wide(text).value_or(L"").c_str());
    MsiProcessMessage(install, kind, record);
    MsiCloseHandle(record);
}

}  // namespace

extern "C" int __stdcall LauncherStampSet(const wchar_t* file, const wchar_t* command,
                                          unsigned code_page, wchar_t* message,
                                          unsigned message_chars)
{
    if (message == nullptr || message_chars == 0) return bad_call;
    return answering(message, message_chars,
                     [&] { return set_or_check(file, command, code_page, false); });
}

extern "C" int __stdcall LauncherStampCheck(const wchar_t* file, const wchar_t* command,
                                            unsigned code_page, wchar_t* message,
                                            unsigned message_chars)
{
    if (message == nullptr || message_chars == 0) return bad_call;
    return answering(message, message_chars,
                     [&] { return set_or_check(file, command, code_page, true); });
}

extern "C" int __stdcall LauncherStampRead(const wchar_t* file, unsigned code_page,
                                           wchar_t* command, unsigned command_chars,
                                           wchar_t* message, unsigned message_chars)
{
    if (message == nullptr || message_chars == 0) return bad_call;
    if (command != nullptr && command_chars != 0) command[0] = L'\0';
    return answering(message, message_chars, [&]() -> Answer {
        if (command == nullptr || command_chars == 0)
            return bad("no buffer was given for the command");
        Arguments arguments;
        if (std::optional<Answer> wrong =
                read_arguments(file, nullptr, false, code_page, arguments))
            return *wrong;
        Outcome<Shown> shown = show_launcher(arguments.file);
        if (!shown) return {refused, {refusal_line(shown.error().file, shown.error().error, {})}};
        unsigned reading = arguments.code_page.value_or(machine_code_page());
        Result<std::string> text = decode_bytes(shown->command, reading, system_character_table());
        if (!text) return {refused, {refusal_line(arguments.file, text.error(), {})}};
        std::wstring wide_text = utf8_to_wide(*text).value_or(L"");
        if (wide_text.size() >= command_chars)
            return {refused,
                    {file_line(arguments.file,
                               "its command is " + std::to_string(wide_text.size()) +
                                   " characters long, and the buffer given for it holds " +
                                   std::to_string(command_chars - 1) + " and its NUL")}};
        put(wide_text, command, command_chars);
        Answer read;
        if (shown->is_signed) read.lines.push_back(note_signed_line(arguments.file));
        return read;
    });
}

extern "C" UINT __stdcall LauncherStampMsi(MSIHANDLE install)
{
    try {
        Answer answer;
        std::optional<std::wstring> data = property(install, L"CustomActionData");
        size_t tab = data ? data->find(L'\t') : std::wstring::npos;
        if (tab == std::wstring::npos) {
            answer = bad(
                "CustomActionData is not FILE, a tab and COMMAND, which LauncherStampMsi needs");
        } else {
            std::wstring file = data->substr(0, tab), command = data->substr(tab + 1);
            answer = set_or_check(file.c_str(), command.c_str(), 0, false);
        }
        for (const std::string& line : answer.lines)
            tell_installer(install, INSTALLMESSAGE_INFO, line);
        if (answer.status == done) return ERROR_SUCCESS;
        for (const std::string& line : answer.lines)
            tell_installer(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
                           line);
    } catch (...) {
        // Memory ran out; the install fails rather than go on unstamped.
    }
    return ERROR_INSTALL_FAILURE;
}
