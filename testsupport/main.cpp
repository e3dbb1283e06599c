// main() of every test program (hdl_add_test).  Before any test runs, HOME
// and XDG_CONFIG_HOME are moved under the build's scratch folder
// ($HDL_TEST_TMP, set by CTest), so that nothing a test starts writes into
// the user's home folder (yosys keeps a history file there, the settings
// registry its store).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (const char* tmp = std::getenv("HDL_TEST_TMP"); tmp && *tmp) {
        const std::filesystem::path home = std::filesystem::path(tmp) / "home";
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        if (!ec) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
