// The window as the shell keeps it: what it is drawn on and asked through
// (the canvas and the host), the panels with the views they show, what floats
// over them (menus, popups, the modal layers and the dialog), the input
// waiting to be routed (the pointer and held keys, the commands chords and
// the palette posted), and the frame's own records: its time and the events
// the parts posted for it to follow up. The parts that change what the window
// shows take it whole rather than each panel, view and overlay apart.
//
// Built over the open project and the open tabs, which the flow graph page
// reads. The canvas and the host are made when the window opens
// (App::create); a test builds the screen with neither.
#pragma once

#include <cstdint>
#include <memory>

#include "app/app_events.h"
#include "app/input_state.h"
#include "app/overlays.h"
#include "app/panel_layout.h"
#include "app/panel_views.h"
#include "input/command_queue.h"
#include "platform/host.h"
#include "rendering/canvas.h"

namespace app {

class ProjectModel;
class TabManager;

struct Screen {
  std::unique_ptr<rendering::Canvas> canvas;  // the renderer in the program
  std::unique_ptr<platform::Host> host;
  platform::CursorKind current_cursor = platform::CursorKind::arrow;  // the one last set on the host
  PanelLayout panels;  // the panel records, focus, side panels and their views
  // The panels' views (file tree, search, story, state, test, locale, flow
  // graph) and the welcome page.
  PanelViews views;
  // The modal layers, menus, tooltip, hover popup, the dialog with its
  // question and answer, and the notices waiting for it.
  Overlays overlays;
  InputState input;  // the pointer, held keys and the pending key text
  // What chords, the palette, keymap targets and the editor ask the shell to
  // run, taken at its points in the frame (the editor posts through the
  // outbox it was built with).
  input::CommandQueue commands;
  std::uint64_t frame_time_ms = 0;  // the frame's wall clock, ms since the Unix epoch
  // What the parts report has happened, drained once a frame.
  AppEvents events;

  Screen(const ProjectModel& project, const TabManager& tabs) : views(panels, project, tabs) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
};

}  // namespace app
