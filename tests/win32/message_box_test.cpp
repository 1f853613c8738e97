#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

namespace {

class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::test::resetAll();
    win32::test::setMessageBoxEcho(false);
  }
  void TearDown() override { win32::test::resetAll(); }
};

struct DefaultCase {
  UINT type;
  int answer;
};

TEST_F(MessageBoxes, UnscriptedBoxAnswersWithTheDefaultButton) {
  const DefaultCase cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNO, IDYES},
      {MB_RETRYCANCEL | MB_ICONQUESTION, IDRETRY},  // 0x25, the shader error box
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},    // no third button: the first
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << "type 0x" << std::hex << c.type;
  }
  EXPECT_EQ(win32::test::messageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxes, ScriptedAnswersComeInOrderThenTheDefault) {
  win32::test::queueMessageBoxAnswers({IDRETRY, IDCANCEL});
  EXPECT_EQ(MessageBoxA(nullptr, "compile failed", "DX11Renderer - Error", 0x25), IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "compile failed again", "DX11Renderer - Error", 0x25), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "third", "DX11Renderer - Error", 0x25), IDRETRY);

  auto boxes = win32::test::messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "compile failed");
  EXPECT_EQ(boxes[0].caption, "DX11Renderer - Error");
  EXPECT_EQ(boxes[0].type, 0x25u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].answer, IDRETRY);
  EXPECT_EQ(boxes[1].answer, IDCANCEL);
  EXPECT_EQ(boxes[2].answer, IDRETRY);

  win32::test::clearMessageBoxes();
  EXPECT_TRUE(win32::test::messageBoxes().empty());
}

TEST_F(MessageBoxes, HandlerSeesTheBoxAndMayFallThrough) {
  int seen = 0;
  win32::test::setMessageBoxHandler([&](const win32::test::MessageBoxRecord& box) {
    ++seen;
    return box.text == "cancel me" ? IDCANCEL : 0;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "cancel me", nullptr, MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "other", nullptr, MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(seen, 2);
  // A queued answer is used before the handler is asked.
  win32::test::queueMessageBoxAnswers({IDRETRY});
  EXPECT_EQ(MessageBoxA(nullptr, "cancel me", nullptr, MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(win32::test::messageBoxes()[0].caption, "Error");  // a NULL caption shows "Error"
}

TEST_F(MessageBoxes, BadOwnerOrTypeShowsNothing) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(0x4444), "x", "y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 0x0F), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(win32::test::messageBoxes().empty());

  HWND owner = win32::test::createWindow(10, 10);
  EXPECT_EQ(MessageBoxA(owner, "x", "y", MB_OK), IDOK);
  EXPECT_EQ(win32::test::messageBoxes().at(0).owner, owner);
}

TEST_F(MessageBoxes, BoxIsEchoedToStderr) {
  win32::test::setMessageBoxEcho(true);
  ::testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "the shader failed", "DX11Renderer - Error", MB_RETRYCANCEL | MB_ICONQUESTION);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DX11Renderer - Error: the shader failed [Retry Cancel] -> Retry"), std::string::npos) << err;
}

}  // namespace
