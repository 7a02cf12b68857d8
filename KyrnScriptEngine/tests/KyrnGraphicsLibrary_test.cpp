// The package binds libkyrn_graphics by name, here from two stand-ins: a whole one and one that
// lacks kyrn_graphics_count_objects and kyrn_graphics_object_highlight.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KyrnEngineTestHooks.h"
#include "KyrnGraphicsLibrary.h"
#include "KyrnLibraryLoader.h"

namespace {

// The library's entry points in binding order.
const std::vector<std::string> kEntryNames = {
    "kyrn_graphics_new", "kyrn_graphics_set_size", "kyrn_graphics_get_width",
    "kyrn_graphics_get_height", "kyrn_graphics_get_stride", "kyrn_graphics_free",
    "kyrn_graphics_hittest", "kyrn_graphics_read_pixels", "kyrn_graphics_save_png",
    "kyrn_graphics_save_to_blob", "kyrn_graphics_load_from_blob",
    "kyrn_graphics_set_current_line_color", "kyrn_graphics_get_current_line_color",
    "kyrn_graphics_set_current_line_width", "kyrn_graphics_get_current_line_width",
    "kyrn_graphics_set_current_fill_color", "kyrn_graphics_get_current_fill_color",
    "kyrn_graphics_object_create_polyline", "kyrn_graphics_object_create_polygon",
    "kyrn_graphics_object_create_rectangle", "kyrn_graphics_object_create_circle",
    "kyrn_graphics_object_create_ellipse", "kyrn_graphics_object_create_bitmap_rgba",
    "kyrn_graphics_count_objects", "kyrn_graphics_get_object", "kyrn_graphics_delete_object",
    "kyrn_graphics_clear_objects", "kyrn_graphics_exchange_objects",
    "kyrn_graphics_object_get_flags", "kyrn_graphics_object_set_line_color",
    "kyrn_graphics_object_get_line_color", "kyrn_graphics_object_set_line_width",
    "kyrn_graphics_object_get_line_width", "kyrn_graphics_object_set_fill_color",
    "kyrn_graphics_object_get_fill_color", "kyrn_graphics_object_get_translate_x",
    "kyrn_graphics_object_set_translate_x", "kyrn_graphics_object_get_translate_y",
    "kyrn_graphics_object_set_translate_y", "kyrn_graphics_object_get_scale_x",
    "kyrn_graphics_object_set_scale_x", "kyrn_graphics_object_get_scale_y",
    "kyrn_graphics_object_set_scale_y", "kyrn_graphics_object_get_rotate_angle",
    "kyrn_graphics_object_set_rotate_angle", "kyrn_graphics_object_add_point",
    "kyrn_graphics_object_get_point_count", "kyrn_graphics_object_update_point",
    "kyrn_graphics_object_delete_point", "kyrn_graphics_object_highlight"};

// The table as (name, address) pairs in its own order.
std::vector<std::pair<std::string, void*>> TableEntries() {
  std::vector<std::pair<std::string, void*>> entries;
  TKyrnGraphicsApi::ForEachEntry(kyrn_graphics_api, [&entries](const char* name, auto entry) {
    entries.emplace_back(name, reinterpret_cast<void*>(entry));
  });
  return entries;
}

// True while the dynamic loader holds the file (the probe takes no reference of its own).
bool FileIsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Each test starts and ends with nothing loaded and the search restored.
class KyrnGraphicsLibraryTest : public testing::Test {
 protected:
  // The composer's registration binds the real library: let it go first. Cairo and pixman,
  // which it brought in, stay: unloading them would strand their process-wide caches.
  void SetUp() override {
    for (const char* drawing : {"libcairo.so.2", "libpixman-1.so.0"}) {
      dlopen(drawing, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    UnloadKyrnGraphicsLibrary();
  }
  void TearDown() override {
    UnloadKyrnGraphicsLibrary();
    SetKyrnGraphicsLibraryFile("");
  }

  // Runs the loader and answers its error message, "" when it did not throw.
  static std::string LoadFrom(const char* path) {
    SetKyrnGraphicsLibraryFile(path);
    try {
      LoadKyrnGraphicsLibrary();
    } catch (const TKyrnLibraryError& error) {
      return error.what();
    }
    return {};
  }
};

TEST_F(KyrnGraphicsLibraryTest, BindsEveryEntryToItsOwnNameInOrder) {
  ASSERT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_FULL_FILE), "");

  const auto entries = TableEntries();
  ASSERT_EQ(entries.size(), kEntryNames.size());
  void* stub = dlopen(KYRN_GRAPHICS_STUB_FULL_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(stub, nullptr);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(kEntryNames[i]);
    EXPECT_EQ(entries[i].first, kEntryNames[i]);
    EXPECT_EQ(entries[i].second, dlsym(stub, kEntryNames[i].c_str()));
  }
  dlclose(stub);
  // A later addition the library lacks stays unbound, and the table loads all the same.
  EXPECT_EQ(kyrn_graphics_set_interrupt_entry, nullptr);
  EXPECT_EQ(kyrn_graphics_remove_object_entry, nullptr);

  // Calls go through with the declared signatures.
  kyrn_graphics* canvas = nullptr;
  ASSERT_EQ(kyrn_graphics_api.kyrn_graphics_new(&canvas), 0);
  kyrn_graphics_api.kyrn_graphics_set_size(canvas, 200, 100);
  EXPECT_EQ(kyrn_graphics_api.kyrn_graphics_get_width(canvas), 200);
  EXPECT_EQ(kyrn_graphics_api.kyrn_graphics_get_height(canvas), 100);
  kyrn_graphics_api.kyrn_graphics_free(canvas);

  // Loading a filled table again keeps it and takes no second reference.
  LoadKyrnGraphicsLibrary();
  EXPECT_EQ(TableEntries(), entries);
  UnloadKyrnGraphicsLibrary();
  EXPECT_FALSE(FileIsLoaded(KYRN_GRAPHICS_STUB_FULL_FILE));
}

TEST_F(KyrnGraphicsLibraryTest, NamesTheFirstMissingFunctionAndKeepsTheOthersBound) {
  EXPECT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_PARTIAL_FILE),
            "Function kyrn_graphics_count_objects not found in libkyrn_graphics.so");
  for (const auto& [name, address] : TableEntries()) {
    SCOPED_TRACE(name);
    const bool absent = name == "kyrn_graphics_count_objects" ||
                        name == "kyrn_graphics_object_highlight";
    EXPECT_EQ(address == nullptr, absent);
  }

  // Trying again uses the handle kept: the same answer, and one unload lets the file go.
  EXPECT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_PARTIAL_FILE),
            "Function kyrn_graphics_count_objects not found in libkyrn_graphics.so");
  EXPECT_TRUE(FileIsLoaded(KYRN_GRAPHICS_STUB_PARTIAL_FILE));
  UnloadKyrnGraphicsLibrary();
  EXPECT_FALSE(FileIsLoaded(KYRN_GRAPHICS_STUB_PARTIAL_FILE));
  EXPECT_EQ(kyrn_graphics_api.kyrn_graphics_new, nullptr);
}

TEST_F(KyrnGraphicsLibraryTest, ALibraryThatCannotBeLoadedBindsNothing) {
  EXPECT_EQ(LoadFrom("/nonexistent/libkyrn_graphics.so"), "Impossible to load the kyrn library.");
  for (const auto& [name, address] : TableEntries()) EXPECT_EQ(address, nullptr) << name;
  // Nothing was loaded, so nothing is freed; a later load from a good file works.
  UnloadKyrnGraphicsLibrary();
  EXPECT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_FULL_FILE), "");
}

TEST_F(KyrnGraphicsLibraryTest, UnloadForgetsTheLibraryAndThenDoesNothing) {
  ASSERT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_FULL_FILE), "");
  ASSERT_TRUE(FileIsLoaded(KYRN_GRAPHICS_STUB_FULL_FILE));
  UnloadKyrnGraphicsLibrary();
  EXPECT_FALSE(FileIsLoaded(KYRN_GRAPHICS_STUB_FULL_FILE));
  for (const auto& [name, address] : TableEntries()) EXPECT_EQ(address, nullptr) << name;
  UnloadKyrnGraphicsLibrary();

  // The next load opens the library afresh.
  ASSERT_EQ(LoadFrom(KYRN_GRAPHICS_STUB_FULL_FILE), "");
  EXPECT_NE(kyrn_graphics_api.kyrn_graphics_object_highlight, nullptr);
}

}  // namespace
