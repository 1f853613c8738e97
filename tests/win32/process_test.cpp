/*
 * Checks process exits and wide-path file opening through the win32 layer. Exits run inside death
 * tests, where a child process ends and the parent compares its exit code and stderr. The fixture
 * resets the layer's shared test state around each test, so hooks and queued answers don't leak.
 */
#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    // Re-running the test binary for each death test is safe with threads around (and under TSan).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    win32::test::resetAll();
  }
  void TearDown() override { win32::test::resetAll(); }
};

// What the renderer does on device removal: signalled event -> short sleep -> exit(1).
void checkRemoved(HANDLE event) {
  if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
    Sleep(200);
    std::exit(1);
  }
}

TEST_F(Process, ExitOnDeviceRemovalIsCaughtByADeathTest) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  checkRemoved(event);  // not signalled: nothing happens
  checkRemoved(nullptr);  // no event: the wait fails, nothing happens
  SetEvent(event);
  // The threadsafe style runs the test again from its start in the child, so this line also takes
  // effect there and removes the 200 ms wait.
  win32::test::setSleepScale(0);
  EXPECT_EXIT(checkRemoved(event), ::testing::ExitedWithCode(1), "");
  CloseHandle(event);
}

TEST_F(Process, CancelInTheErrorBoxEndsWithCodeZero) {
  auto errorRoad = [] {
    win32::test::queueMessageBoxAnswers({IDCANCEL});
    if (MessageBoxA(nullptr, "shader failed", "DX11Renderer - Error", 0x25) == IDCANCEL) std::exit(0);
  };
  // The pattern is matched against the child's stderr, so the box must print its title, a colon
  // and its text.
  EXPECT_EXIT(errorRoad(), ::testing::ExitedWithCode(0), "DX11Renderer - Error: shader failed");
}

TEST_F(Process, ExitProcessCallsTheHookFirst) {
  int seen = -1;
  win32::test::setExitHook([&](int code) {
    seen = code;
    throw std::runtime_error("exit caught");
  });
  // The throwing hook leaves ExitProcess before the process can end, so the test can go on and
  // read the code.
  EXPECT_THROW(ExitProcess(3), std::runtime_error);
  EXPECT_EQ(seen, 3);
  win32::test::setExitHook(nullptr);
  EXPECT_EXIT(ExitProcess(4), ::testing::ExitedWithCode(4), "");
}

TEST_F(Process, WideFopenWritesAUtf8Path) {
  std::string dir = ::testing::TempDir();
  std::wstring wdir(dir.begin(), dir.end());
  std::wstring path = wdir + L"/tdr-\u00e9\U0001F600-" + std::to_wstring(getpid()) + L".log";
  FILE* f = _wfopen(path.c_str(), L"w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "record\n");
  std::fclose(f);
  // The same name in UTF-8: U+00E9 becomes C3 A9 and U+1F600 becomes F0 9F 98 80.
  std::string utf8 = dir + "/tdr-\xc3\xa9\xf0\x9f\x98\x80-" + std::to_string(getpid()) + ".log";
  FILE* check = std::fopen(utf8.c_str(), "r");
  ASSERT_NE(check, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), check), nullptr);
  EXPECT_STREQ(line, "record\n");
  std::fclose(check);
  std::remove(utf8.c_str());
  EXPECT_EQ(_wfopen(L"/no/such/folder/x.log", L"w"), nullptr);
  EXPECT_EQ(_wfopen(nullptr, L"w"), nullptr);
}

}  // namespace
