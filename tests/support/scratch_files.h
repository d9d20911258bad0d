/*
 * Gives a test a uniquely named folder that lives as long as its ScratchDir object, plus helpers
 * that move a file's raw bytes to and from a vector in binary mode.
 */
#pragma once
// A scratch folder removed with everything in it, and whole-file reads and writes for tests.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "tavix_test") {
        std::string name = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        // mkdtemp writes the unique letters over the X's in name itself, so path_ is taken only
        // afterwards.
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The {} is the end-of-stream iterator; a file that can't be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
