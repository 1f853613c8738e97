// Precompiled shader cache files are data left on disk by earlier runs: this target reads the
// input as one cache file, as loading a cache directory does.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "../fuzz_scratch.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/DX11ShaderManager.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace {

// A read-only file over the fuzz input.
class MemoryFile : public kovfs::IFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    std::int64_t read(void* buffer, std::uint64_t n) override {
        const std::uint64_t left = size_ - at_;
        if (n > left) n = left;
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return std::int64_t(n);
    }
    std::int64_t write(const void*, std::uint64_t) override { return -1; }
    void close() override {}
    std::int64_t size() override { return std::int64_t(size_); }
    std::int64_t tell() override { return std::int64_t(at_); }
    bool seek(std::uint64_t position) override {
        if (position > size_) return false;
        at_ = position;
        return true;
    }

private:
    const uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    // Dependency paths in the input are looked up in an empty file system.
    static const std::string base = fuzzScratchDir("dx11r_fuzz_shader_cache").string();
    ko::test::setVfsBaseDir(base.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RenderAPI::DX11ShaderManager manager(nullptr, true);
    RenderAPI::ShaderBinaryTable known;
    known.obtain("known key");
    MemoryFile file(data, size);
    RenderAPI::ShaderBinary record;
    record.owner = &manager;
    record.read(file, known);
    return 0;
}
