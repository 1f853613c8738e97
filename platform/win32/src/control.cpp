// Subset-wide test controls.
#include "internal.h"

namespace win32::test {

void resetAll() {
  detail::resetEvents();
  detail::resetWindows();
  detail::resetMessageBoxes();
  detail::resetCursors();
  detail::resetGdi();
  detail::resetModules();
  detail::resetTime();
  detail::resetProcess();
  SetLastError(ERROR_SUCCESS);
}

LiveObjects liveObjects() {
  LiveObjects live;
  live.events = detail::liveEvents();
  live.windows = detail::liveWindows();
  live.deviceContexts = detail::liveDeviceContexts();
  live.bitmaps = detail::liveBitmaps();
  live.cursors = detail::liveCursors();
  live.localAllocations = detail::liveLocalAllocations();
  live.modules = detail::liveModules();
  return live;
}

}  // namespace win32::test
