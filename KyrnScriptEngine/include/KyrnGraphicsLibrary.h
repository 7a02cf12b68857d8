#pragma once
// The package's own binding of the outside library libkyrn_graphics: a table of its 50 entry
// points, filled by name. The graphic composer calls the library only through it.

#include <kyrn_graphics.h>

#include "KyrnLibrary.h"
#include "KyrnLibraryTable.h"
#include "KyrnScriptExport.h"

// X-macro of the table, in binding order.
#define KYRN_GRAPHICS_API_FUNCTIONS(X)                                                          \
  X(kyrn_graphics_new) X(kyrn_graphics_set_size) X(kyrn_graphics_get_width)                     \
  X(kyrn_graphics_get_height) X(kyrn_graphics_get_stride) X(kyrn_graphics_free)                 \
  X(kyrn_graphics_hittest) X(kyrn_graphics_read_pixels) X(kyrn_graphics_save_png)               \
  X(kyrn_graphics_save_to_blob) X(kyrn_graphics_load_from_blob)                                 \
  X(kyrn_graphics_set_current_line_color) X(kyrn_graphics_get_current_line_color)               \
  X(kyrn_graphics_set_current_line_width) X(kyrn_graphics_get_current_line_width)               \
  X(kyrn_graphics_set_current_fill_color) X(kyrn_graphics_get_current_fill_color)               \
  X(kyrn_graphics_object_create_polyline) X(kyrn_graphics_object_create_polygon)                \
  X(kyrn_graphics_object_create_rectangle) X(kyrn_graphics_object_create_circle)                \
  X(kyrn_graphics_object_create_ellipse) X(kyrn_graphics_object_create_bitmap_rgba)             \
  X(kyrn_graphics_count_objects) X(kyrn_graphics_get_object) X(kyrn_graphics_delete_object)     \
  X(kyrn_graphics_clear_objects) X(kyrn_graphics_exchange_objects)                              \
  X(kyrn_graphics_object_get_flags) X(kyrn_graphics_object_set_line_color)                      \
  X(kyrn_graphics_object_get_line_color) X(kyrn_graphics_object_set_line_width)                 \
  X(kyrn_graphics_object_get_line_width) X(kyrn_graphics_object_set_fill_color)                 \
  X(kyrn_graphics_object_get_fill_color) X(kyrn_graphics_object_get_translate_x)                \
  X(kyrn_graphics_object_set_translate_x) X(kyrn_graphics_object_get_translate_y)               \
  X(kyrn_graphics_object_set_translate_y) X(kyrn_graphics_object_get_scale_x)                   \
  X(kyrn_graphics_object_set_scale_x) X(kyrn_graphics_object_get_scale_y)                       \
  X(kyrn_graphics_object_set_scale_y) X(kyrn_graphics_object_get_rotate_angle)                  \
  X(kyrn_graphics_object_set_rotate_angle) X(kyrn_graphics_object_add_point)                    \
  X(kyrn_graphics_object_get_point_count) X(kyrn_graphics_object_update_point)                  \
  X(kyrn_graphics_object_delete_point) X(kyrn_graphics_object_highlight)

struct TKyrnGraphicsApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_GRAPHICS_API_FUNCTIONS)
};

// Empty until LoadKyrnGraphicsLibrary fills it.
KYRN_SCRIPT_EXPORT extern TKyrnGraphicsApi kyrn_graphics_api;
// A later addition of the library, bound with the table when the library has it, else null:
// the composer then renders without interruption.
KYRN_SCRIPT_EXPORT extern decltype(&kyrn_graphics_set_interrupt) kyrn_graphics_set_interrupt_entry;
// The same for the removal by address: without it the composer finds the object's index.
KYRN_SCRIPT_EXPORT extern decltype(&kyrn_graphics_remove_object) kyrn_graphics_remove_object_entry;
// The same for the count of the objects a rendering left out for their work: without it the
// composer does not say that a drawing was cut.
KYRN_SCRIPT_EXPORT extern decltype(&kyrn_graphics_count_left_out) kyrn_graphics_count_left_out_entry;

// Loads "libkyrn_graphics.so" and binds the table in order, then the additions. Throws TKyrnLibraryError with
// "Impossible to load the kyrn library." (nothing bound) or "Function <name> not found in
// libkyrn_graphics.so" for the first missing name; the entries bound before it stay bound.
// The composer's registration calls it while the table's first entry is empty.
KYRN_SCRIPT_EXPORT void LoadKyrnGraphicsLibrary();
// Frees the library when loaded and forgets it (the table is emptied); nothing otherwise.
KYRN_SCRIPT_EXPORT void UnloadKyrnGraphicsLibrary();
