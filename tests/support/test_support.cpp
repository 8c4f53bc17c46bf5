#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

extern char** environ;

namespace {

std::string take_file(const fs::path& path)
{
    std::string text = read_text(path);
    fs::remove(path);
    return text;
}

}  // namespace

std::vector<unsigned char> read_bytes(const fs::path& path)
{
    std::string text = read_text(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

ProgramRun run_program(std::vector<std::string> argv_text, const fs::path& scratch_folder,
                       const std::map<std::string, std::string>& extra_environment)
{
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra_environment) variables[name] = value;
    std::vector<std::string> envp_text;
    for (const auto& [name, value] : variables) envp_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envp_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string id = std::to_string(getpid());
    fs::path out = scratch_folder / ("stdout-" + id), err = scratch_folder / ("stderr-" + id);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // From the scratch folder, so that a relative name lands there, never in
    // the build tree.
    posix_spawn_file_actions_addchdir_np(&actions, scratch_folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv_text[0];
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = take_file(out);
    run.errors = take_file(err);
    return run;
}

std::string test_folder_name()
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}
