// Paths reach the virtual file system from data: texture names, list files, shader includes,
// dependency paths in precompiled shader files. This target resolves the input as a path in a
// fixed tree of mounts holding every kind of trap (links in and out, dangling links, a link
// loop, a FIFO) and checks that nothing outside the mounts is ever read or written.
//
// Input: the first byte picks the operation (reads of a virtual path, a read of a real path, or
// a write of a real or virtual path); the rest is the path, where "@" stands for the tree's real
// root so that real paths can reach the mounts.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ko/log.h"
#include "ko/test_control.h"
#include "ko/vfs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecret = "SECRET-OUTSIDE";

fs::path g_root;     // canonical
fs::path g_outside;  // beside the mounts, never to be reached

void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void buildTree() {
  g_root = fs::temp_directory_path() / ("fuzz_vfs_" + std::to_string(::getpid()));
  fs::remove_all(g_root);
  fs::create_directories(g_root);
  g_root = fs::canonical(g_root);
  g_outside = g_root / "outside";
  writeFile(g_outside / "secret.txt", kSecret);
  writeFile(g_root / "base/cfg.lua", "cfg = 1");
  writeFile(g_root / "base/dir/sub/file.txt", "deep");
  writeFile(g_root / "tex/a.dds", "texture");
  writeFile(g_root / "cache/old.fxo", "cached");
  fs::create_directories(g_root / "write");
  const fs::path tex = g_root / "tex";
  fs::create_symlink(tex / "a.dds", tex / "link_in.dds");
  fs::create_symlink("a.dds", tex / "rel_in.dds");
  fs::create_symlink(g_outside / "secret.txt", tex / "link_out.dds");
  fs::create_symlink("../outside/secret.txt", tex / "up.dds");
  fs::create_symlink(g_outside, tex / "dir_out");
  fs::create_symlink("..", tex / "parent");
  fs::create_symlink(g_outside / "none.txt", tex / "dangling.dds");
  fs::create_symlink("loop2", tex / "loop1");
  fs::create_symlink("loop1", tex / "loop2");
  ::mkfifo((tex / "pipe.dds").c_str(), 0600);
  fs::create_symlink("../outside/new.fxo", g_root / "cache/dangling_out.fxo");
  fs::create_symlink(g_outside, g_root / "base/out");
}

void removeTree() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

bool outsideUntouched() {
  std::error_code ec;
  int entries = 0;
  for (fs::directory_iterator it(g_outside, ec), end; !ec && it != end; it.increment(ec)) ++entries;
  std::ifstream in(g_outside / "secret.txt", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return entries == 1 && content == kSecret;
}

void check(bool ok, const char* what, const std::string& path) {
  if (ok) return;
  std::fprintf(stderr, "vfs_path: %s for path '%s'\n", what, path.c_str());
  std::abort();
}

bool isSecret(const void* data, std::size_t size) {
  return size >= std::strlen(kSecret) && std::memcmp(data, kSecret, std::strlen(kSecret)) == 0;
}

std::string readFrom(kovfs::IFile* file) {
  std::string got;
  if (!file) return got;
  char buffer[256];
  const std::int64_t n = file->read(buffer, sizeof buffer);
  if (n > 0) got.assign(buffer, static_cast<std::size_t>(n));
  file->close();
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ko_set_max_log_level(0);
  buildTree();
  std::atexit(removeTree);
  ko::test::setVfsBaseDir((g_root / "base").c_str());
  kovfs::set_write_dir((g_root / "write").c_str());
  kovfs::mount((g_root / "tex").c_str(), "/textures", true, "fuzz", false);
  kovfs::mount((g_root / "cache").c_str(), "/shaders_cache", true, "fuzz", true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int op = data[0] % 3;
  std::string path;
  for (std::size_t i = 1; i < size && path.size() < 4096; ++i) {
    if (data[i] == '@')
      path += g_root.string();
    else
      path += static_cast<char>(data[i]);
  }
  const char* p = path.c_str();
  switch (op) {
    case 0: {
      kovfs::exists(p);
      kovfs::is_directory(p);
      kovfs::Stat st;
      kovfs::stat(p, st);
      ko::basic_string<char> dir;
      if (kovfs::get_real_dir(p, dir)) check(dir.rfind(g_root.string(), 0) == 0, "real directory outside the tree", path);
      check(dir.rfind(g_outside.string(), 0) != 0, "real directory outside the mounts", path);
      if (auto buffer = kovfs::read_file(p, true)) check(!isSecret(buffer->data(), buffer->size()), "read outside", path);
      const std::string viaOpen = readFrom(kovfs::open(p, kovfs::OPEN_READ));
      check(!isSecret(viaOpen.data(), viaOpen.size()), "open outside", path);
      kovfs::list(p);
      break;
    }
    case 1: {
      const std::string got = readFrom(kovfs::open_mounted_real(p));
      check(!isSecret(got.data(), got.size()), "real read outside", path);
      break;
    }
    default: {
      // Appending nothing creates a new empty file and leaves an existing one as it is, so the
      // tree keeps its content from input to input.
      if (kovfs::IFile* file = kovfs::open(p, kovfs::OPEN_WRITE, true)) file->close();
      break;
    }
  }
  check(outsideUntouched(), "the outside directory changed", path);
  return 0;
}
