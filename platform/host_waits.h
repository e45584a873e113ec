#pragma once
// The event pump of the main thread's waits (ProcessWaitingMessages and
// Pause, host_processes.h) as the windows serve it. The window library hands
// in its pump when it opens the display and takes it back when it closes it;
// without one (no display, or a program without windows) the waits pump
// nothing, so what needs no window links nothing of the window toolkit.
namespace platform {

// What the open display does for a wait.
struct DisplayPump {
  void (*waitingEvents)() = nullptr;  // handles the events that are waiting
  void (*paintOnly)() = nullptr;      // keeps the windows painted, drops every input event
};
// The pump of the open display; an empty one when the display closes.
void UseDisplayPump(const DisplayPump& pump);

// While a started program runs: keeps the windows painted, but drops every
// input event (nothing can be clicked then). Nothing without an open display.
void ProcessPaintOnly();

}  // namespace platform
