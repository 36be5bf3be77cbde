# Files a unity build compiles on their own (paths relative to the source
# tree): each defines something that clashes with a neighbour's when both
# share a translation unit (a helper of the same name in an unnamed
# namespace, a using-declaration, a macro). A new file that clashes goes here;
# renaming the helper is the other way out.
set(MIRVEL_UNITY_SKIP
  src/app/bookmarks.cpp
  src/app/project.cpp
  src/app/saving.cpp
  src/app/tab_manager.cpp
  src/config/settings.cpp
  src/platform/x11_selection.cpp
  src/rendering/renderer.cpp
  src/ui/menu.cpp
  src/ui/tooltip.cpp
  src/ui/views/file_tree.cpp
  src/ui/views/flow_graph_view.cpp
  src/ui/views/locale_view.cpp
  src/ui/views/search_view.cpp
  src/ui/views/settings_dialog.cpp
  src/ui/views/shortcut_helper.cpp
  src/ui/views/state_view.cpp
  src/ui/views/test_view.cpp
  src/ui/views/tour_overlay.cpp
  src/ui/views/welcome_view.cpp
  tests/analysis/symbol_index_test.cpp
  tests/backend/compiler_source_test.cpp
  tests/config/theme_test.cpp
  tests/core/text_buffer_test.cpp
  tests/core/wrap_map_test.cpp
  tests/editor/editor_frame_gl_test.cpp
  tests/editor/line_motions_test.cpp
  tests/editor/render_test.cpp
  tests/editor/vim_mapping_test.cpp
  tests/frontend/ast_children_test.cpp
  tests/frontend/formatter_test.cpp
  tests/frontend/parser_test.cpp
  tests/locale/export_test.cpp
  tests/locale/generate_test.cpp
  tests/platform/clipboard_test.cpp
  tests/rendering/gl_frame_test.cpp
  tests/rendering/primitives_test.cpp
  tests/rendering/text_test.cpp
  tests/runtime/state_vm_test.cpp
  tests/runtime/vm_fast_paths_test.cpp
  tests/runtime/vm_step_limit_test.cpp
  tests/utils/gap_array_test.cpp
  tests/views/command_palette_test.cpp
  tests/views/flow_graph_view_test.cpp
  tests/views/gl_views_test.cpp
  tests/views/search_view_test.cpp
  tests/views/settings_dialog_test.cpp
  tests/views/settings_helper_frame_test.cpp
  tests/views/state_view_test.cpp
  tests/views/story_view_test.cpp
  tests/views/tour_overlay_test.cpp
  tests/views/welcome_view_paint_test.cpp
)
