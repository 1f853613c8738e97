#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr const char* kModule = "win32_test_module.dll";

class Modules : public ::testing::Test {
 protected:
  void SetUp() override { win32::test::resetAll(); }
  void TearDown() override { win32::test::resetAll(); }
};

using IntFn = int (*)();

TEST_F(Modules, LoadsARealModuleAndFindsItsExports) {
  HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr) << "libwin32_test_module.so must sit beside the tests";
  auto answer = reinterpret_cast<IntFn>(GetProcAddress(module, "win32_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(module, "no_such_function"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Only the module's own exports count, not those of the libraries it uses.
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, MissingModuleGivesNullAndModNotFound) {
  for (const char* name : {"vevorud_uzo_missing.dll", "C:\\nowhere\\x.dll", "no/such/dir/foo.dll"}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST_F(Modules, NamesAreMatchedAsWindowsMatchesThem) {
  HMODULE a = LoadLibraryA(kModule);
  HMODULE b = LoadLibraryA("WIN32_TEST_MODULE.DLL");
  HMODULE c = LoadLibraryA("win32_test_module");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(win32::test::moduleReferenceCount(kModule), 3);
  FreeLibrary(a);
  FreeLibrary(b);
  FreeLibrary(c);
}

TEST_F(Modules, FreeLibraryCountsReferencesAndUnloadsAtZero) {
  HMODULE first = LoadLibraryA(kModule);
  ASSERT_NE(first, nullptr);
  auto bump = reinterpret_cast<IntFn>(GetProcAddress(first, "win32_test_module_bump"));
  EXPECT_EQ(bump(), 1);
  EXPECT_EQ(bump(), 2);
  HMODULE second = LoadLibraryA(kModule);
  EXPECT_EQ(second, first);
  EXPECT_EQ(win32::test::moduleReferenceCount(kModule), 2);
  EXPECT_EQ(win32::test::liveObjects().modules, 1u);

  // GetModuleHandleA adds no reference.
  EXPECT_EQ(GetModuleHandleA(kModule), first);
  EXPECT_EQ(win32::test::moduleReferenceCount(kModule), 2);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleA(kModule), first);  // one reference left: still loaded
  EXPECT_EQ(bump(), 3);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(win32::test::moduleReferenceCount(kModule), 0);
  EXPECT_EQ(GetModuleHandleA(kModule), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The old handle is dead; a new load is a fresh copy of the module.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(first, "win32_test_module_bump"), nullptr);
  EXPECT_FALSE(FreeLibrary(first));
  HMODULE again = LoadLibraryA(kModule);
  ASSERT_NE(again, nullptr);
  auto bump2 = reinterpret_cast<IntFn>(GetProcAddress(again, "win32_test_module_bump"));
  EXPECT_EQ(bump2(), 1);
  FreeLibrary(again);
  EXPECT_EQ(win32::test::liveObjects().modules, 0u);
}

TEST_F(Modules, GetModuleHandleNullIsTheProgramAndSurvivesFreeLibrary) {
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_NE(exe, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), exe);
  EXPECT_TRUE(FreeLibrary(exe));  // a module the program did not load with LoadLibraryA stays
  EXPECT_EQ(GetModuleHandleA(nullptr), exe);
}

TEST_F(Modules, ModulesLoadedByTheProgramAreFoundWithoutLoadLibrary) {
  // This subset itself is linked into the tests: "win32.dll" is libwin32.so.
  HMODULE self = GetModuleHandleA("win32.dll");
  ASSERT_NE(self, nullptr);
  EXPECT_NE(GetProcAddress(self, "LoadLibraryA"), nullptr);
  EXPECT_EQ(win32::test::moduleReferenceCount("win32.dll"), 0);
}

int fakeUsage() { return 7; }

TEST_F(Modules, VirtualModulesAnswerLikeFiles) {
  win32::test::registerVirtualModule("vevorud_uzo.dll",
                                     {{"getVideoMemoryUsage", reinterpret_cast<FARPROC>(&fakeUsage)}});
  EXPECT_EQ(GetModuleHandleA("vevorud_uzo.dll"), nullptr);  // not loaded yet
  HMODULE m = LoadLibraryA("VEVORUD_UZO.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetModuleHandleA("vevorud_uzo.dll"), m);
  auto fn = reinterpret_cast<IntFn>(GetProcAddress(m, "getVideoMemoryUsage"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 7);
  EXPECT_EQ(GetProcAddress(m, "other"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandleA("vevorud_uzo.dll"), nullptr);

  win32::test::registerVirtualModule("cursors.dll", {}, /*preloaded=*/true);
  EXPECT_NE(GetModuleHandleA("cursors.dll"), nullptr);
}

TEST_F(Modules, FileNamesFollowTheLibraryConvention) {
  const std::pair<const char*, const char*> cases[] = {
      {"foo.dll", "libfoo.so"},     {"Foo.DLL", "libFoo.so"},  {"foo", "libfoo.so"},
      {"foo.", "libfoo.so"},        {"dir\\bar.dll", "libbar.so"}, {"libbaz.so", "libbaz.so"},
      {"vevorud_uzo.dll", "libvevorud_uzo.so"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(win32::test::moduleFileName(name), file) << name;
}

TEST_F(Modules, ModuleErrorsHaveSystemTexts) {
  EXPECT_EQ(LoadLibraryA("missing_module.dll"), nullptr);
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_GT(n, 0u);
  EXPECT_STREQ(text, "The specified module could not be found.\r\n");
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_EQ(LocalFree(text), nullptr);
}

}  // namespace

namespace {

// The module holding an address, and the file it came from: a loaded module's own file, the
// executable for an address of the program; a folder taken from it loads a module beside it.
TEST_F(Modules, ModuleOfAnAddressAndItsFileName) {
  HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  auto answer = GetProcAddress(module, "win32_test_module_answer");
  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(answer), &found));
  EXPECT_EQ(module, found);
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(found, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(path), length);
  EXPECT_NE(std::strstr(path, "libwin32_test_module.so"), nullptr) << path;

  // A file name with the module's folder loads the module beside it (the one already loaded).
  std::string beside(path, std::strrchr(path, '/') - path);
  beside += "\\win32_test_module.dll";
  HMODULE again = LoadLibraryA(beside.c_str());
  EXPECT_EQ(module, again);
  EXPECT_EQ(2, win32::test::moduleReferenceCount(kModule));
  FreeLibrary(again);

  // Cut to the buffer: size - 1 characters, terminated, the size answered.
  char small[8];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(8u, GetModuleFileNameA(found, small, sizeof(small)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(7u, std::strlen(small));

  HMODULE program = nullptr;
  static int local = 0;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&local), &program));
  ASSERT_GT(GetModuleFileNameA(program, path, MAX_PATH), 0u);
  EXPECT_NE(std::strstr(path, "win32_tests"), nullptr) << path;
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, ModuleHandleExRefusesFormsThatAddAReference) {
  HMODULE found = reinterpret_cast<HMODULE>(1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&LoadLibraryA),
                                  &found));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "x.dll", nullptr));
  EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(12345), nullptr, 0));
}

}  // namespace
