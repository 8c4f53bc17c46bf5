// A fixed compile for bench/test-time.sh, whose time says how fast the
// machine is at the hour of a run: it reads only the system's headers
// (CLI11's, which the command line's compile spends most of its time on),
// so it takes the same work at every commit.
#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App app{"speed reference"};
    std::string text;
    app.add_option("--text", text, "some text");
    CLI11_PARSE(app, argc, argv);
    return 0;
}
