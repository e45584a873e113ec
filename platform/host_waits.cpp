// The pause and the event pump of the main thread's waits.
#include <FL/Fl.H>
#include <FL/x.H>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/host_processes.h"

namespace platform {
namespace {

std::mutex hooksMutex;
std::function<void(int)> pauseHook;
std::function<void()> pumpHook;

}  // namespace

void Pause(int milliseconds) {
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> guard(hooksMutex);
    hook = pauseHook;
  }
  if (hook) {
    hook(milliseconds);
    return;
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::function<void(int)> ReplacePause(std::function<void(int)> pause) {
  std::lock_guard<std::mutex> guard(hooksMutex);
  std::swap(pauseHook, pause);
  return pause;
}

void ProcessWaitingMessages() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(hooksMutex);
    hook = pumpHook;
  }
  if (hook) {
    hook();
    return;
  }
  // Without an open display there is no window to serve, and the check must
  // not open one (the programs also run where no display can be opened).
  if (fl_display != nullptr) Fl::check();
}

std::function<void()> ReplaceMessagePump(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(hooksMutex);
  std::swap(pumpHook, pump);
  return pump;
}

}  // namespace platform
