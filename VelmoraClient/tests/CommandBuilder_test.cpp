// The command builder and the blob reader: the bytes on the wire, the texts of failed steps,
// the blob freed on every path, and counted lists that never trust their count.
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "utils/BlobReader.h"

using namespace velmora;

namespace {

class CommandBuilderTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_commands = std::make_unique<TCommandHandler>(m_connection.get());
    CommandLog();  // what the connection sent on its own
  }
  std::unique_ptr<TCommandHandler> m_commands;
};

class BlobReaderTest : public BoundLibraries {};

}  // namespace

TEST_F(CommandBuilderTest, FieldsReachTheServerInOrder) {
  TCommandBuilder(*m_commands, 0, 15)
      .UInt8(1, "a")
      .Int32(7, "b")
      .Int16(-3, "c")
      .UInt32(0x01020304, "d")
      .Bool(true, "e")
      .String("é", "f")
      .Binary(QByteArray("xy"), "g")
      .File(QByteArray("abc"), "h")
      .Color(0x80112233, "i")
      .Inform();
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Extension, "velmora");
  EXPECT_EQ(log[0].Category, 0);
  EXPECT_EQ(log[0].Command, 15);
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0, 7, 0xFF, 0xFD, 1, 2, 3, 4, 1,  // uint8, int32, int16, uint32, bool
      0x82, 0xC3, 0xA9,                          // the string's length, then its UTF-8
      0x82, 'x', 'y',                            // binary block
      0, 0, 0, 3, 'a', 'b', 'c',                 // file record
      0x33, 0x22, 0x11};                         // blue, green, red
  EXPECT_EQ(log[0].Fields, expected);
}

TEST_F(CommandBuilderTest, CustomCommandsCarryTheirExtension) {
  TCommandBuilder::Custom(*m_commands, "kyrn").UInt8(2, "x").Inform();
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Extension, "kyrn");
}

TEST_F(CommandBuilderTest, ExecuteReturnsTheAnswerOrThrowsTheOperationsText) {
  SetAnswer("velmora", 0, 89, 0, {0x81, 'A'});
  TKyrnBlobPtr answer = TCommandBuilder(*m_commands, 0, 89).Execute();
  EXPECT_EQ(TBlobReader(answer.get()).String("no text"), "A");

  SetAnswer("velmora", 0, 88, 7, {});  // an error status
  EXPECT_EQ(ErrorOf([&] { TCommandBuilder(*m_commands, 0, 88, "Impossible to create content. ").Execute(
                              "Impossible to get response from server."); }),
            "Impossible to create content. Impossible to get response from server.");
}

TEST_F(CommandBuilderTest, WithoutAConnectionNothingIsCreated) {
  TCommandHandler none(nullptr);
  EXPECT_EQ(ErrorOf([&] { TCommandBuilder(none, 0, 1, "[TEditModule::EditModel]"); }),
            "[TEditModule::EditModel]Impossible to create the command to send to the server.");
  EXPECT_EQ(ErrorOf([&] { TCommandBuilder::Custom(none, "kyrn", "", "No command."); }), "No command.");
}

TEST_F(BlobReaderTest, EachCutFieldThrowsItsStep) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::function<void(TBlobReader&)> read;
  };
  const Case cases[] = {
      {{}, [](TBlobReader& r) { r.UInt8("step"); }},
      {{0, 0, 0}, [](TBlobReader& r) { r.Int32("step"); }},
      {{0, 0, 0}, [](TBlobReader& r) { r.UInt32("step"); }},
      {{0x85, 'a'}, [](TBlobReader& r) { r.String("step"); }},
      {{0x11, 0x22}, [](TBlobReader& r) { r.Color("step"); }},
      {{0x83, 1}, [](TBlobReader& r) { r.Binary("step"); }},
      {{1, 2}, [](TBlobReader& r) { r.DateTime("step"); }},
  };
  for (const Case& c : cases) {
    TKyrnBlobPtr blob = BlobOf(c.bytes);
    TBlobReader reader(blob.get(), "Operation. ");
    EXPECT_EQ(ErrorOf([&] { c.read(reader); }), "Operation. step");
  }
}

TEST_F(BlobReaderTest, CountedItemsNeverTrustTheCount) {
  // A count of two billion with one item behind it: one item read, then the failure.
  TKyrnBlobPtr blob = BlobOf({0x7F, 0xFF, 0xFF, 0xFF, 0x81, 'a'});
  TBlobReader reader(blob.get());
  std::vector<QString> items;
  EXPECT_EQ(ErrorOf([&] { ReadCounted<int32_t>(reader, "count", [&] { items.push_back(reader.String("item")); }); }),
            "item");
  EXPECT_EQ(items, std::vector<QString>{"a"});

  TKyrnBlobPtr negative = BlobOf({0xFF, 0xFF, 0xFF, 0xFF});
  TBlobReader negativeReader(negative.get());
  int calls = 0;
  ReadCounted<int32_t>(negativeReader, "count", [&] { ++calls; });
  EXPECT_EQ(calls, 0);

  // Names that read empty without taking a byte never make two billion items.
  TKyrnBlobPtr byteless = BlobOf({0x7F, 0xFF, 0xFF, 0xFF, 0x00});
  TBlobReader bytelessReader(byteless.get());
  items.clear();
  ReadCounted<int32_t>(bytelessReader, "count", [&] { items.push_back(bytelessReader.String("item")); });
  EXPECT_LE(items.size(), 1u);

  TKyrnBlobPtr empty = BlobOf({});
  TBlobReader emptyReader(empty.get());
  EXPECT_EQ(ErrorOf([&] { ReadCounted<uint32_t>(emptyReader, "count", [] {}); }), "count");
}
