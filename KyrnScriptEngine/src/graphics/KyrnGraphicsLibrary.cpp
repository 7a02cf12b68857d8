/*
 * Binds the graphics library at run time. The module object fills the kyrn_graphics_api table with
 * the entry points the library must have. Three optional entry points are looked up one by one and
 * are left null when the library lacks them, so every caller tests them first. Unloading clears
 * those pointers before the table is released, and the tests may pick the library's file before
 * the first load.
 */
#include "KyrnGraphicsLibrary.h"

#include <utility>

#include "KyrnLibraryLoader.h"

TKyrnGraphicsApi kyrn_graphics_api;
decltype(&kyrn_graphics_set_interrupt) kyrn_graphics_set_interrupt_entry = nullptr;
decltype(&kyrn_graphics_remove_object) kyrn_graphics_remove_object_entry = nullptr;
decltype(&kyrn_graphics_count_left_out) kyrn_graphics_count_left_out_entry = nullptr;

namespace {

// Never destroyed, like the libkyrn module: the library stays loaded until the process ends.
TKyrnLibraryModule& GraphicsModule() {
  static TKyrnLibraryModule& module = *new TKyrnLibraryModule("libkyrn_graphics.so");
  return module;
}

}  // namespace

void LoadKyrnGraphicsLibrary() {
  GraphicsModule().Load(kyrn_graphics_api);
  // An entry the library does not export stays null: NewCanvas then installs no interrupt, and
  // Remove falls back to searching by index.
  kyrn_graphics_set_interrupt_entry = reinterpret_cast<decltype(&kyrn_graphics_set_interrupt)>(
      GraphicsModule().OptionalEntry("kyrn_graphics_set_interrupt"));
  kyrn_graphics_remove_object_entry = reinterpret_cast<decltype(&kyrn_graphics_remove_object)>(
      GraphicsModule().OptionalEntry("kyrn_graphics_remove_object"));
  kyrn_graphics_count_left_out_entry = reinterpret_cast<decltype(&kyrn_graphics_count_left_out)>(
      GraphicsModule().OptionalEntry("kyrn_graphics_count_left_out"));
}

void UnloadKyrnGraphicsLibrary() {
  // The optional pointers go first, so none of them still points into a library that is being
  // unloaded.
  kyrn_graphics_set_interrupt_entry = nullptr;
  kyrn_graphics_remove_object_entry = nullptr;
  kyrn_graphics_count_left_out_entry = nullptr;
  GraphicsModule().Unload(kyrn_graphics_api);
}

// The tests' choice of the graphics library's file (declared in tests/KyrnEngineTestHooks.h).
void SetKyrnGraphicsLibraryFile(std::string path) {
  GraphicsModule().SetFileOverride(std::move(path));
}
