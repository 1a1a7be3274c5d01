#include "fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fx {

const std::string& tempDir()
{
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sorvane-fx-XXXXXX";
        char* made = mkdtemp(tmpl.data());
        std::string d = made ? std::string(made) : std::string("/tmp");
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(fx::tempDir(), ec); });
        return d;
    }();
    return dir;
}

std::string pathFor(const std::string& name) { return tempDir() + "/" + name; }

} // namespace fx
