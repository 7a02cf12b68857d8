/* The library as a C program uses it: the header compiles as C, and a canvas with one filled
 * rectangle renders, hit-tests, saves and loads through the plain C calls. */

#include <stdio.h>

#include "kyrn_blob.h"
#include "kyrn_graphics.h"

/* Counts failed checks instead of stopping at the first, so one run reports every failure; main
   turns any nonzero count into exit status 1. */
static int failures = 0;

/* Prints the failing condition's text with its file and line and carries on; the do/while(0)
   wrapper makes the macro a single statement that is safe after an unbraced if. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(void) {
  kyrn_graphics* canvas = NULL;
  CHECK(kyrn_graphics_new(&canvas) == 0 && canvas != NULL);
  kyrn_graphics_set_size(canvas, 20, 10);
  /* A stride of 80 for a width of 20 means four bytes per pixel with no row padding at this width. */
  CHECK(kyrn_graphics_get_width(canvas) == 20 && kyrn_graphics_get_stride(canvas) == 80);

  kyrn_graphics_set_current_fill_color(canvas, 0xFF00FF00u);
  kyrn_graphics_set_current_line_color(canvas, 0x00000000u);
  kyrn_graphics_object* rect = kyrn_graphics_object_create_rectangle(canvas, 5, 2, 10, 6);
  CHECK(rect != NULL);
  CHECK(kyrn_graphics_object_get_flags(rect) == (KYRN_GRAPHICS_FLAG_HAS_LINE | KYRN_GRAPHICS_FLAG_HAS_FILL));

  const uint32_t* pixels = NULL;
  CHECK(kyrn_graphics_read_pixels(canvas, &pixels, 0) == 0 && pixels != NULL);
  /* Pixel (10, 5) lies inside the rectangle spanning x 5..15 and y 2..8, and rows are 20 pixels
     wide, hence 5 * 20 + 10; pixel 0 lies outside and stays clear. */
  CHECK(pixels[5 * 20 + 10] == 0xFF00FF00u);
  CHECK(pixels[0] == 0u);
  CHECK(kyrn_graphics_hittest(canvas, 10, 5) == 0);
  CHECK(kyrn_graphics_hittest(canvas, 1, 1) < 0);
  /* A missed hit test's negative index, passed straight to get_object, gives NULL rather than an
     object. */
  CHECK(kyrn_graphics_get_object(canvas, kyrn_graphics_hittest(canvas, 1, 1)) == NULL);

  kyrn_blob* saved = kyrn_graphics_save_to_blob(canvas);
  CHECK(saved != NULL);
  kyrn_graphics* copy = NULL;
  CHECK(kyrn_graphics_new(&copy) == 0);
  /* The fresh copy loads the one rectangle and takes the saved height of 10. */
  CHECK(kyrn_graphics_load_from_blob(copy, saved) == 0);
  CHECK(kyrn_graphics_count_objects(copy) == 1 && kyrn_graphics_get_height(copy) == 10);

  kyrn_blob_destroy(saved);
  kyrn_graphics_free(copy);
  kyrn_graphics_free(canvas);
  /* Freeing NULL is part of the checked contract and must not crash. */
  kyrn_graphics_free(NULL);
  return failures == 0 ? 0 : 1;
}
