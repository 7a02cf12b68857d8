/* A stand-in for libkyrn_graphics that the loader tests bind: every entry point with a trivial
 * body, and a canvas that remembers its size. Built with KYRN_GRAPHICS_STUB_PARTIAL it lacks
 * kyrn_graphics_count_objects and kyrn_graphics_object_highlight. */

#include <stdlib.h>

#include "kyrn_graphics.h"

/* The canvas keeps only the size last set; calloc in kyrn_graphics_new starts both fields at zero,
   so a canvas never sized reports 0 by 0. */
struct kyrn_graphics {
  int width;
  int height;
};

/* Stores a zeroed canvas through `canvas` and returns 0, or returns -1 with *canvas set to NULL
   when the allocation fails; the caller owns the canvas and hands it back to kyrn_graphics_free. */
int kyrn_graphics_new(kyrn_graphics** canvas) {
  *canvas = calloc(1, sizeof(kyrn_graphics));
  return *canvas != NULL ? 0 : -1;
}
/* The values are kept as given, unchecked, and the getters below report them back unchanged. */
void kyrn_graphics_set_size(kyrn_graphics* canvas, int width, int height) {
  canvas->width = width;
  canvas->height = height;
}
int kyrn_graphics_get_width(kyrn_graphics* canvas) { return canvas->width; }
int kyrn_graphics_get_height(kyrn_graphics* canvas) { return canvas->height; }
/* The stride is four bytes per pixel of the stored width: a width of 1200 gives 4800. No pixel
   memory is ever allocated for it. */
int kyrn_graphics_get_stride(kyrn_graphics* canvas) { return canvas->width * 4; }
/* free(NULL) does nothing, so passing the NULL left by a failed kyrn_graphics_new is harmless. */
void kyrn_graphics_free(kyrn_graphics* canvas) { free(canvas); }
/* No point ever hits an object: the result is -1 for every coordinate. */
int kyrn_graphics_hittest(kyrn_graphics* c, int x, int y) { (void)c, (void)x, (void)y; return -1; }
/* *pixels is set to NULL before the -1 is returned, so the caller's pointer is never left holding
   whatever it held before the call. */
int kyrn_graphics_read_pixels(kyrn_graphics* c, const uint32_t** pixels, int highlight) {
  (void)c, (void)highlight;
  *pixels = NULL;
  return -1;
}
/* Saving and loading fail in every case, with -1 or a NULL blob, and nothing is written or read. */
int kyrn_graphics_save_png(kyrn_graphics* c, const char* f) { (void)c, (void)f; return -1; }
kyrn_blob* kyrn_graphics_save_to_blob(kyrn_graphics* c) { (void)c; return NULL; }
int kyrn_graphics_load_from_blob(kyrn_graphics* c, kyrn_blob* b) { (void)c, (void)b; return -1; }

/* The current line and fill settings are not stored: each getter returns 0 whatever was set
   before. */
void kyrn_graphics_set_current_line_color(kyrn_graphics* c, uint32_t v) { (void)c, (void)v; }
uint32_t kyrn_graphics_get_current_line_color(kyrn_graphics* c) { (void)c; return 0; }
void kyrn_graphics_set_current_line_width(kyrn_graphics* c, float v) { (void)c, (void)v; }
float kyrn_graphics_get_current_line_width(kyrn_graphics* c) { (void)c; return 0; }
void kyrn_graphics_set_current_fill_color(kyrn_graphics* c, uint32_t v) { (void)c, (void)v; }
uint32_t kyrn_graphics_get_current_fill_color(kyrn_graphics* c) { (void)c; return 0; }

/* Every object creator returns NULL, so a caller never obtains an object to pass to the
   kyrn_graphics_object_ functions. */
kyrn_graphics_object* kyrn_graphics_object_create_polyline(kyrn_graphics* c) { (void)c; return NULL; }
kyrn_graphics_object* kyrn_graphics_object_create_polygon(kyrn_graphics* c) { (void)c; return NULL; }
kyrn_graphics_object* kyrn_graphics_object_create_rectangle(kyrn_graphics* c, float x, float y,
                                                            float w, float h) {
  (void)c, (void)x, (void)y, (void)w, (void)h;
  return NULL;
}
kyrn_graphics_object* kyrn_graphics_object_create_circle(kyrn_graphics* c, float x, float y,
                                                         float r) {
  (void)c, (void)x, (void)y, (void)r;
  return NULL;
}
kyrn_graphics_object* kyrn_graphics_object_create_ellipse(kyrn_graphics* c, float x, float y,
                                                          float w, float h) {
  (void)c, (void)x, (void)y, (void)w, (void)h;
  return NULL;
}
kyrn_graphics_object* kyrn_graphics_object_create_bitmap_rgba(kyrn_graphics* c,
                                                              const uint32_t* p, int w, int h) {
  (void)c, (void)p, (void)w, (void)h;
  return NULL;
}

#ifndef KYRN_GRAPHICS_STUB_PARTIAL
/* The count is always 0, which agrees with the creators that never make anything. */
int kyrn_graphics_count_objects(kyrn_graphics* c) { (void)c; return 0; }
#endif
/* No index names an object: the result is NULL for every index, and deleting or clearing does
   nothing. */
kyrn_graphics_object* kyrn_graphics_get_object(kyrn_graphics* c, int i) { (void)c, (void)i; return NULL; }
void kyrn_graphics_delete_object(kyrn_graphics* c, int i) { (void)c, (void)i; }
void kyrn_graphics_clear_objects(kyrn_graphics* c) { (void)c; }
/* Exchanging any pair of indices reports failure with -1. */
int kyrn_graphics_exchange_objects(kyrn_graphics* c, int a, int b) { (void)c, (void)a, (void)b; return -1; }

/* The object functions ignore their object pointer, and the getters return fixed neutral values: 0
   for flags, colours, widths, translations and the angle. */
uint32_t kyrn_graphics_object_get_flags(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_line_color(kyrn_graphics_object* o, uint32_t v) { (void)o, (void)v; }
uint32_t kyrn_graphics_object_get_line_color(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_line_width(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
float kyrn_graphics_object_get_line_width(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_fill_color(kyrn_graphics_object* o, uint32_t v) { (void)o, (void)v; }
uint32_t kyrn_graphics_object_get_fill_color(kyrn_graphics_object* o) { (void)o; return 0; }
float kyrn_graphics_object_get_translate_x(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_translate_x(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
float kyrn_graphics_object_get_translate_y(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_translate_y(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
/* The scales report 1, the identity factor, rather than 0, so a caller that multiplies by them
   keeps its sizes. */
float kyrn_graphics_object_get_scale_x(kyrn_graphics_object* o) { (void)o; return 1; }
void kyrn_graphics_object_set_scale_x(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
float kyrn_graphics_object_get_scale_y(kyrn_graphics_object* o) { (void)o; return 1; }
void kyrn_graphics_object_set_scale_y(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
float kyrn_graphics_object_get_rotate_angle(kyrn_graphics_object* o) { (void)o; return 0; }
void kyrn_graphics_object_set_rotate_angle(kyrn_graphics_object* o, float v) { (void)o, (void)v; }
void kyrn_graphics_object_add_point(kyrn_graphics_object* o, float x, float y) { (void)o, (void)x, (void)y; }
/* Points are never stored: the count stays 0, and updating or deleting any index returns -1. */
int kyrn_graphics_object_get_point_count(kyrn_graphics_object* o) { (void)o; return 0; }
int kyrn_graphics_object_update_point(kyrn_graphics_object* o, int i, float x, float y) {
  (void)o, (void)i, (void)x, (void)y;
  return -1;
}
int kyrn_graphics_object_delete_point(kyrn_graphics_object* o, int i) { (void)o, (void)i; return -1; }
#ifndef KYRN_GRAPHICS_STUB_PARTIAL
/* Highlighting returns 0 for any object and state, unlike the point edits above it, which return
   -1. */
int kyrn_graphics_object_highlight(kyrn_graphics_object* o, int h) { (void)o, (void)h; return 0; }
#endif
