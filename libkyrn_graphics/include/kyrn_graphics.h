#pragma once
/* libkyrn_graphics: a 2D vector canvas with a list of objects (polylines, polygons, rectangles,
 * circles, ellipses and embedded bitmaps) rendered into a pixel buffer. The script engine's
 * graphic composer binds these 50 functions by name at run time.
 *
 * Handles are opaque pointers. Colours are 32-bit ARGB values (0xAARRGGBB); lengths, positions,
 * scales and angles are floats; sizes, counts and indices are ints. Objects are numbered from 0
 * in the canvas's list. Integer results of calls that can fail: 0 for success, negative for
 * errors. A canvas and its objects are used by one thread at a time.
 *
 * The composer fixes the handles, the value types and the results it relies on. The rest is
 * chosen here: an int status for the calls whose result it ignores, void where it expects
 * none, and the arguments of the calls it binds without calling (get_stride, save_png,
 * create_rectangle, create_circle, clear_objects, exchange_objects). */

#include "kyrn_common.h"

typedef struct kyrn_graphics kyrn_graphics;               /* a canvas */
typedef struct kyrn_graphics_object kyrn_graphics_object; /* one object of a canvas */
typedef struct kyrn_blob kyrn_blob;                       /* libkyrn's byte buffer (kyrn_blob.h) */

/* Bits of kyrn_graphics_object_get_flags. */
#define KYRN_GRAPHICS_FLAG_HAS_LINE 1u
#define KYRN_GRAPHICS_FLAG_HAS_FILL 2u
#define KYRN_GRAPHICS_FLAG_HAS_BITMAP 4u

/* Canvas. */
/* Writes a new, empty 0 x 0 canvas to *canvas; 0, or negative when it cannot be made. */
KYRN_API int kyrn_graphics_new(kyrn_graphics** canvas);
KYRN_API void kyrn_graphics_set_size(kyrn_graphics* canvas, int width, int height);
KYRN_API int kyrn_graphics_get_width(kyrn_graphics* canvas);
KYRN_API int kyrn_graphics_get_height(kyrn_graphics* canvas);
/* Bytes per row of the pixel buffer. */
KYRN_API int kyrn_graphics_get_stride(kyrn_graphics* canvas);
/* Ends the canvas and its objects. */
KYRN_API void kyrn_graphics_free(kyrn_graphics* canvas);
/* Index of the object at (x, y), negative where there is none. */
KYRN_API int kyrn_graphics_hittest(kyrn_graphics* canvas, int x, int y);
/* Renders the canvas and sets *pixels to width x height ARGB values, row by row without gaps,
 * owned by the canvas and valid until its next change. highlight: 1 draws the highlighted
 * objects marked, 0 draws them plain. */
KYRN_API int kyrn_graphics_read_pixels(kyrn_graphics* canvas, const uint32_t** pixels,
                                       int highlight);
/* Renders the canvas into a PNG file (file_name in UTF-8). */
KYRN_API int kyrn_graphics_save_png(kyrn_graphics* canvas, const char* file_name);
/* A new blob (the caller owns it, freed with kyrn_blob_destroy) holding the canvas's size,
 * current settings and objects; null when it cannot be made. */
KYRN_API kyrn_blob* kyrn_graphics_save_to_blob(kyrn_graphics* canvas);
/* Reads a saved canvas from the blob's position and appends its objects; the canvas takes the
 * saved size. */
KYRN_API int kyrn_graphics_load_from_blob(kyrn_graphics* canvas, kyrn_blob* blob);
/* From now on every rendering and hit test of the canvas asks interrupted(data) before each
 * object, and a rendering also between the pieces of a long stroke: a nonzero answer ends it
 * there (the rendering fails, the hit test finds nothing), so that a caller on a clock can stop
 * a drawing of many objects, or of one long line. Null for interrupted clears it.
 * An addition to the functions the composer binds: callers look it up by name and do without
 * it when the library lacks it.
 * Whatever the interruption, a rendering draws only what Cairo can draw in about half a second,
 * counted from what each object makes it do (the pixels it covers, the pixel rows each edge of
 * its path crosses, its edges and paints), never timed: an object that alone would take more
 * (a polygon of thousands of points zigzagging over the canvas, or a line a thousand pixels
 * wide zigzagging along one row: each edge and each round join counts the rows its outline
 * covers) is left out, and the objects after it are drawn; the first object that would take
 * the whole rendering past it (the ten-thousandth ellipse over the whole canvas) is left out
 * with all those after it. */
typedef int (*kyrn_graphics_interrupt)(void* data);
KYRN_API void kyrn_graphics_set_interrupt(kyrn_graphics* canvas, kyrn_graphics_interrupt interrupted,
                                          void* data);
/* How many objects the canvas's last rendering left out for their work (see above); 0 for a
 * null canvas or before the first rendering. An addition like kyrn_graphics_set_interrupt. */
KYRN_API int kyrn_graphics_count_left_out(kyrn_graphics* canvas);

/* Current settings, given to the objects created afterwards. */
KYRN_API void kyrn_graphics_set_current_line_color(kyrn_graphics* canvas, uint32_t color);
KYRN_API uint32_t kyrn_graphics_get_current_line_color(kyrn_graphics* canvas);
KYRN_API void kyrn_graphics_set_current_line_width(kyrn_graphics* canvas, float width);
KYRN_API float kyrn_graphics_get_current_line_width(kyrn_graphics* canvas);
KYRN_API void kyrn_graphics_set_current_fill_color(kyrn_graphics* canvas, uint32_t color);
KYRN_API uint32_t kyrn_graphics_get_current_fill_color(kyrn_graphics* canvas);

/* Object creation: the new object is appended to the canvas's list; null when it cannot be
 * made. */
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_polyline(kyrn_graphics* canvas);
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_polygon(kyrn_graphics* canvas);
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_rectangle(kyrn_graphics* canvas,
                                                                     float x, float y,
                                                                     float width, float height);
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_circle(kyrn_graphics* canvas,
                                                                  float center_x, float center_y,
                                                                  float radius);
/* The ellipse inscribed in the box at (x, y) of width x height. */
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_ellipse(kyrn_graphics* canvas,
                                                                   float x, float y,
                                                                   float width, float height);
/* pixels: width x height ARGB values, row by row without gaps, copied during the call. */
KYRN_API kyrn_graphics_object* kyrn_graphics_object_create_bitmap_rgba(kyrn_graphics* canvas,
                                                                       const uint32_t* pixels,
                                                                       int width, int height);

/* The canvas's object list. */
KYRN_API int kyrn_graphics_count_objects(kyrn_graphics* canvas);
/* Null for an index outside the list. */
KYRN_API kyrn_graphics_object* kyrn_graphics_get_object(kyrn_graphics* canvas, int index);
/* Ends the object at index; an index outside the list is ignored. */
KYRN_API void kyrn_graphics_delete_object(kyrn_graphics* canvas, int index);
/* Ends the object, which must be one of the canvas's; 0, or -1 (nothing ended) for any other.
 * It costs the same wherever the object stands in the list. */
KYRN_API int kyrn_graphics_remove_object(kyrn_graphics* canvas, kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_clear_objects(kyrn_graphics* canvas);
/* Swaps two objects in the list (and so in the drawing order). */
KYRN_API int kyrn_graphics_exchange_objects(kyrn_graphics* canvas, int index1, int index2);

/* One object. */
/* KYRN_GRAPHICS_FLAG_* bits. */
KYRN_API uint32_t kyrn_graphics_object_get_flags(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_line_color(kyrn_graphics_object* object, uint32_t color);
KYRN_API uint32_t kyrn_graphics_object_get_line_color(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_line_width(kyrn_graphics_object* object, float width);
KYRN_API float kyrn_graphics_object_get_line_width(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_fill_color(kyrn_graphics_object* object, uint32_t color);
KYRN_API uint32_t kyrn_graphics_object_get_fill_color(kyrn_graphics_object* object);
KYRN_API float kyrn_graphics_object_get_translate_x(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_translate_x(kyrn_graphics_object* object, float x);
KYRN_API float kyrn_graphics_object_get_translate_y(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_translate_y(kyrn_graphics_object* object, float y);
KYRN_API float kyrn_graphics_object_get_scale_x(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_scale_x(kyrn_graphics_object* object, float scale);
KYRN_API float kyrn_graphics_object_get_scale_y(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_scale_y(kyrn_graphics_object* object, float scale);
/* Rotation in degrees. */
KYRN_API float kyrn_graphics_object_get_rotate_angle(kyrn_graphics_object* object);
KYRN_API void kyrn_graphics_object_set_rotate_angle(kyrn_graphics_object* object, float angle);
/* Point list (polylines and polygons). */
KYRN_API void kyrn_graphics_object_add_point(kyrn_graphics_object* object, float x, float y);
KYRN_API int kyrn_graphics_object_get_point_count(kyrn_graphics_object* object);
/* Negative for an index outside the points. */
KYRN_API int kyrn_graphics_object_update_point(kyrn_graphics_object* object, int index, float x,
                                               float y);
KYRN_API int kyrn_graphics_object_delete_point(kyrn_graphics_object* object, int index);
/* highlighted: 1 or 0. */
KYRN_API int kyrn_graphics_object_highlight(kyrn_graphics_object* object, int highlighted);
