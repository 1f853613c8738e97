// The message box: scripted answers, a record of every box, and a copy on stderr so a headless
// run still shows it.
#include <cstdio>
#include <deque>
#include <mutex>

#include "internal.h"

namespace {

// Answers message boxes from code instead of from a user. MessageBoxA checks the owner and type,
// then takes its answer from the front of the queue, else from the handler, else from the type's
// default button. It then echoes the box to stderr if echo is on and appends it to the records.
// The queue, handler, records and echo flag are shared state under one mutex, which is released
// while the handler and the echo run.
std::mutex g_mutex;
std::deque<int> g_answers;
std::function<int(const win32::test::MessageBoxRecord&)> g_handler;
std::vector<win32::test::MessageBoxRecord> g_records;
bool g_echo = true;

// Only the first count entries hold buttons. Shorter rows leave the rest zero, so reads must stay
// below count.
struct ButtonSet {
  int count;
  int buttons[3];
};

// The buttons of each MB_ type, left to right.
constexpr ButtonSet kButtons[] = {
    {1, {IDOK}},                              // MB_OK
    {2, {IDOK, IDCANCEL}},                    // MB_OKCANCEL
    {3, {IDABORT, IDRETRY, IDIGNORE}},        // MB_ABORTRETRYIGNORE
    {3, {IDYES, IDNO, IDCANCEL}},             // MB_YESNOCANCEL
    {2, {IDYES, IDNO}},                       // MB_YESNO
    {2, {IDRETRY, IDCANCEL}},                 // MB_RETRYCANCEL
    {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},  // MB_CANCELTRYCONTINUE
};

const char* buttonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return "?";
  }
}

}  // namespace

namespace win32::detail {
// Also drops the handler and turns echo back on, which clearMessageBoxes leaves as they are.
void resetMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.clear();
  g_handler = nullptr;
  g_records.clear();
  g_echo = true;
}
}  // namespace win32::detail

namespace win32::test {
// Appends, so answers from earlier calls are used up first, one per box.
void queueMessageBoxAnswers(const std::vector<int>& answers) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.insert(g_answers.end(), answers.begin(), answers.end());
}
void setMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}
std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_records;
}
void clearMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_records.clear();
  g_answers.clear();
}
// Returns 0 for a type with no row in kButtons, which MessageBoxA reports as an invalid parameter.
// MB_YESNOCANCEL | MB_DEFBUTTON2 is row 3 with index 0x100 >> 8 = 1, giving IDNO.
int defaultMessageBoxAnswer(UINT type) {
  UINT kind = type & MB_TYPEMASK;
  if (kind >= sizeof(kButtons) / sizeof(kButtons[0])) return 0;
  const ButtonSet& set = kButtons[kind];
  // A default button past the last one falls back to the first, as Windows does.
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  return set.buttons[index < set.count ? index : 0];
}
void setMessageBoxEcho(bool echo) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_echo = echo;
}
}  // namespace win32::test

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (owner != nullptr && !win32::detail::isWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  int fallback = win32::test::defaultMessageBoxAnswer(type);
  if (fallback == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::test::MessageBoxRecord record;
  record.owner = owner;
  record.text = text ? text : "";
  record.caption = caption ? caption : "Error";
  record.type = type;

  std::function<int(const win32::test::MessageBoxRecord&)> handler;
  int answer = 0;
  bool echo;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A queued answer leaves the handler empty, so the handler is not called for this box.
    if (!g_answers.empty()) {
      answer = g_answers.front();
      g_answers.pop_front();
    } else {
      handler = g_handler;
    }
    echo = g_echo;
  }
  // The handler runs unlocked: it may show boxes of its own or read the records.
  if (answer == 0 && handler) answer = handler(record);
  // A 0 from the queue or the handler means "no choice" and selects the default button.
  if (answer == 0) answer = fallback;
  record.answer = answer;

  if (echo) {
    // The index is in range because a type without a row has already returned above.
    const ButtonSet& set = kButtons[type & MB_TYPEMASK];
    std::fprintf(stderr, "[MessageBox] %s: %s [", record.caption.c_str(), record.text.c_str());
    for (int i = 0; i < set.count; ++i) std::fprintf(stderr, "%s%s", i ? " " : "", buttonName(set.buttons[i]));
    std::fprintf(stderr, "] -> %s\n", buttonName(answer));
    std::fflush(stderr);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // Stored only after the handler has returned, so boxes the handler shows are recorded before
  // this one.
  g_records.push_back(std::move(record));
  return answer;
}
