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

// A project header that shares its path with a system header fails the header check, whichever
// include folder holds it; a header with a name of its own passes.
TEST(BuildScripts, AHeaderNamedLikeASystemHeaderFailsTheHeaderCheck)
{
    const fs::path source = fs::path(SORVANE_SOURCE_DIR) / "scripts";
    const fs::path root = fs::path(fx::pathFor("header_check_scratch"));
    fs::remove_all(root);
    fs::create_directories(root / "scripts");
    for (const char* s : {"build", "check-headers"})
        fs::copy_file(source / s, root / "scripts" / s);
    fs::create_directories(root / "support" / "sys");
    std::ofstream(root / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                              "project(Scratch LANGUAGES CXX)\n"
                                              "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n"
                                              "add_executable(scratch main.cpp)\n"
                                              "target_include_directories(scratch PRIVATE support)\n";
    std::ofstream(root / "main.cpp") << "int main() { return 0; }\n";
    ASSERT_EQ(runBuild(root), 0) << read(root / "out.txt");

    struct Case {
        const char* header;
        bool passes;
    } cases[] = {{"poll_until.h", true}, {"poll.h", false}, {"sys/time.h", false}, {"sys/own_time.h", true}};
    for (const Case& c : cases) {
        const fs::path h = root / "support" / c.header;
        std::ofstream(h) << "#pragma once\n";
        const std::string cmd = "'" + (root / "scripts" / "check-headers").string() + "' '" + (root / "b").string()
                                + "' > '" + (root / "out.txt").string() + "' 2>&1";
        const int status = std::system(cmd.c_str());
        const std::string out = read(root / "out.txt");
        if (c.passes) {
            EXPECT_EQ(status, 0) << c.header << ": " << out;
        } else {
            EXPECT_NE(status, 0) << c.header << ": " << out;
            EXPECT_NE(out.find(std::string("support/") + c.header), std::string::npos) << out;
        }
        fs::remove(h);
    }
    fs::remove_all(root);
}
