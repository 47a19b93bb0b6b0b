// vellorin-cli run in the test's own process, on files of a scratch folder:
// what it prints and what it says on standard error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/scratch_folder.h"

namespace vellorin::testing {

class CliFixture : public ::testing::Test {
protected:
    // Writes a file (its folders made as needed) and returns its path as
    // the program shows it.
    std::string Write(const std::filesystem::path& name, const std::string& bytes) {
        std::filesystem::create_directories((folder_.Path() / name).parent_path());
        return Shown(folder_.Write(name, bytes));
    }

    // A path in the scratch folder (the folder itself by default) as the
    // program shows it.
    [[nodiscard]] std::string Path(const std::filesystem::path& name = {}) const {
        return Shown(name.empty() ? folder_.Path() : folder_.Path() / name);
    }
    static std::string Shown(std::filesystem::path path) { return path.make_preferred().string(); }

    int Call(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return cli::Run(args, out_, err_);
    }

    ScratchFolder folder_;
    const std::filesystem::path& dir_ = folder_.Path();
    std::ostringstream out_;
    std::ostringstream err_;
};

}  // namespace vellorin::testing
