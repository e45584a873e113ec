// The pause and the event pump of the main thread's waits.
#include "platform/host_waits.h"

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
DisplayPump displayPump;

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
  void (*display)() = nullptr;
  {
    std::lock_guard<std::mutex> guard(hooksMutex);
    hook = pumpHook;
    display = displayPump.waitingEvents;
  }
  if (hook) {
    hook();
    return;
  }
  // Without an open display there is no window to serve, and the check must
  // not open one (the programs also run where no display can be opened).
  if (display != nullptr) display();
}

std::function<void()> ReplaceMessagePump(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(hooksMutex);
  std::swap(pumpHook, pump);
  return pump;
}

void UseDisplayPump(const DisplayPump& pump) {
  std::lock_guard<std::mutex> guard(hooksMutex);
  displayPump = pump;
}

void ProcessPaintOnly() {
  void (*paintOnly)() = nullptr;
  {
    std::lock_guard<std::mutex> guard(hooksMutex);
    paintOnly = displayPump.paintOnly;
  }
  if (paintOnly != nullptr) paintOnly();
}

}  // namespace platform
