// The package binds libkyrn by name when it is loaded.
#include <gtest/gtest.h>

#include "KyrnLibrary.h"

// The table is filled when the package loads. Unloading sets its entries back to null, and
// KyrnEnsureLibrary binds them again.
TEST(KyrnLibraryBinding, TableIsFilledAtLoadAndCanBeReloaded) {
  ASSERT_TRUE(KyrnLibraryLoaded());
  EXPECT_EQ(kyrn_api.kyrn_major_version(), 6);
  kyrn_blob* blob = nullptr;
  ASSERT_EQ(kyrn_api.kyrn_blob_create(&blob), 0);
  EXPECT_EQ(kyrn_api.kyrn_blob_write_int32(blob, 7), 0);
  // Writing one int32 makes the blob four bytes long.
  EXPECT_EQ(kyrn_api.kyrn_blob_get_size(blob), 4);
  kyrn_api.kyrn_blob_destroy(blob);
  UnloadKyrnLibrary();
  EXPECT_FALSE(KyrnLibraryLoaded());
  EXPECT_EQ(kyrn_api.kyrn_free, nullptr);
  KyrnEnsureLibrary();
  EXPECT_TRUE(KyrnLibraryLoaded());
}
