// The build script's verdict: a source that does not compile fails it, a
// good one passes. Run on a scratch copy of the script with a one-file
// project, so the check costs a second, not a build of the tree.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the copied script; returns its exit status.
int runBuild(const fs::path& root)
{
    const std::string cmd = "'" + (root / "scripts" / "build").string() + "' '" + (root / "b").string()
                            + "' > '" + (root / "out.txt").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(BuildScripts, ACompileErrorFailsTheBuildAndAGoodSourcePasses)
{
    const fs::path script = fs::path(SORVANE_SOURCE_DIR) / "scripts" / "build";
    ASSERT_TRUE(fs::exists(script));
    const fs::path root = fs::path(fx::pathFor("build_script_scratch"));
    fs::remove_all(root);
    fs::create_directories(root / "scripts");
    fs::copy_file(script, root / "scripts" / "build");
    std::ofstream(root / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                              "project(Scratch LANGUAGES CXX)\n"
                                              "add_executable(scratch main.cpp)\n";
    struct Case {
        const char* source;
        bool passes;
    } cases[] = {{"int main() { return 0; }\n", true}, {"int main() { return undeclared_name; }\n", false}};
    for (const Case& c : cases) {
        std::ofstream(root / "main.cpp") << c.source;
        const int status = runBuild(root);
        if (c.passes)
            EXPECT_EQ(status, 0) << read(root / "out.txt");
        else
            EXPECT_NE(status, 0) << read(root / "out.txt");
    }
    fs::remove_all(root);
}
