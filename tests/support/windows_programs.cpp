#include "windows_programs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

std::string manifest_asking_for(const std::string& level)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level=")" +
           level + R"(" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
)";
}

void build_windows_program(const WindowsProgram& program, const fs::path& out)
{
    fs::path folder = out.parent_path();
    std::vector<std::string> command;
    bool cpp = program.source.extension() == ".cpp";
    if (program.x86_64)
        command = {CROSS_CLANG, "--target=x86_64-w64-mingw32", "-fuse-ld=lld"};
    else
        command = {cpp ? CROSS_CXX : CROSS_CC};
    command.insert(command.end(), {"-O1", "-s", "-o", out.string(), program.source.string()});
    if (!program.manifest.empty()) {
        fs::path manifest = out.string() + ".manifest", script = out.string() + ".rc";
        // GNU ld links resources as COFF, lld as a .res file.
        fs::path resources = out.string() + (program.x86_64 ? ".res" : ".res.o");
        std::ofstream(manifest) << program.manifest;
        std::ofstream(script) << "1 24 \"" << manifest.filename().string() << "\"\n";
        ProgramRun windres =
            run_program({CROSS_WINDRES, script.string(), "-O", program.x86_64 ? "res" : "coff",
                         "-o", resources.string()},
                        folder);
        ASSERT_EQ(windres.exit_status, 0) << windres.errors;
        command.push_back(resources.string());
    }
    command.insert(command.end(), program.link_options.begin(), program.link_options.end());
    ProgramRun build = run_program(command, folder);
    ASSERT_EQ(build.exit_status, 0) << testing::PrintToString(command) << "\n" << build.errors;
}
