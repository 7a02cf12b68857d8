// Blob field helpers on local blobs and through the test server (the echo command returns the
// fields as the server received them), and the video-to-scene command.
#include <gtest/gtest.h>

#include <functional>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "connection/Commandsunit.h"
#include "connection/VideoToScene.h"
#include "utils/ClientError.h"
#include "utils/Utils.h"

namespace velmora {

namespace {


// A fixture named apart from the server tests below; it adds nothing to BoundLibraries, so these
// tests use only local blobs.
class BlobFields : public BoundLibraries {};

}  // namespace

TEST_F(BlobFields, ABoolIsTrueExactlyForTheByteOne) {
  // Only the byte 1 reads as true: 0, 2 and 255 all read false, so a reader that took any non-zero
  // byte as true would fail on 2 and 255.
  const std::pair<uint8_t, bool> cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
  for (const auto& [byte, expected] : cases) {
    TKyrnBlobPtr blob = BlobOf({byte});
    EXPECT_EQ(ReadBlobBool(blob.get(), "bool"), expected) << int(byte);
  }
  // Each write appends one byte, so true then false leaves exactly {1, 0}.
  TKyrnBlobPtr written = EmptyBlob();
  WriteBlobBool(written.get(), true, "bool");
  WriteBlobBool(written.get(), false, "bool");
  EXPECT_EQ(BytesOf(written.get()), (std::vector<uint8_t>{1, 0}));
}

TEST_F(BlobFields, AColourIsReadRedGreenBlueAndWrittenBlueGreenRedWithoutAlpha) {
  TKyrnBlobPtr blob = BlobOf({0x11, 0x22, 0x33});
  EXPECT_EQ(ReadBlobColor(blob.get(), "colour"), 0xFF112233u);
  // The reader sets alpha to 0xFF, and the writer drops alpha: 0xFF112233 and 0x80112233 both
  // become the same three bytes 33, 22, 11, low byte first.
  for (TAlphaColor color : {0xFF112233u, 0x80112233u}) {
    TKyrnBlobPtr written = EmptyBlob();
    WriteBlobColor(written.get(), color, "colour");
    EXPECT_EQ(BytesOf(written.get()), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  }
}

TEST_F(BlobFields, StringsSurviveTheRoundTripIncludingTheEmptyOne) {
  for (const QString& text : {QString(), QString("velmora"), QString::fromUtf8("Grüße, 東京 €")}) {
    TKyrnBlobPtr blob = EmptyBlob();
    // Each text is written twice, once through each writer, so after the seek the two reads must
    // each give it back; the null QString is among the cases.
    WriteBlobString(blob.get(), text, "write");
    WriteBlobStdString(blob.get(), text.toStdString(), "write");
    kyrn_api.kyrn_blob_seek(blob.get(), 0, 1);
    EXPECT_EQ(ReadBlobString(blob.get(), "read"), text);
    EXPECT_EQ(ReadBlobString(blob.get(), "read"), text);
  }
}

TEST_F(BlobFields, EveryReaderThrowsExactlyTheCallersTextOnAShortBlob) {
  const std::pair<const char*, std::function<void(kyrn_blob*)>> readers[] = {
      {"no bool", [](kyrn_blob* b) { ReadBlobBool(b, "no bool"); }},
      {"no string", [](kyrn_blob* b) { ReadBlobString(b, "no string"); }},
      {"no byte string", [](kyrn_blob* b) { ReadBlobAnsiString(b, "no byte string"); }},
      {"no date", [](kyrn_blob* b) { ReadBlobDateTime(b, "no date"); }},
      {"no binary", [](kyrn_blob* b) { ReadBlobBinary(b, "no binary"); }},
      {"no colour", [](kyrn_blob* b) { ReadBlobColor(b, "no colour"); }},
  };
  // Each reader gets its own empty blob, so no reader's failure depends on what an earlier reader
  // consumed.
  for (const auto& reader : readers) {
    TKyrnBlobPtr empty = EmptyBlob();
    EXPECT_EQ(ErrorOf([&] { reader.second(empty.get()); }), reader.first);
  }
  // A colour cut after two bytes fails on the third.
  TKyrnBlobPtr twoBytes = BlobOf({1, 2});
  EXPECT_EQ(ErrorOf([&] { ReadBlobColor(twoBytes.get(), "cut colour"); }), "cut colour");
  // A string whose length runs past the blob.
  TKyrnBlobPtr cut = BlobOf({0x85, 'a', 'b'});
  // By the wire form below, where 0x87 leads seven bytes, 0x85 declares five bytes of string while
  // only 'a' and 'b' follow.
  EXPECT_EQ(ErrorOf([&] { ReadBlobString(cut.get(), "cut string"); }), "cut string");
}

// ---- through the server -------------------------------------------------------------------

namespace {

class FieldsOnTheWire : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A fatal failure in Connect ends SetUp here, and gtest then skips the test body.
    ASSERT_NO_FATAL_FAILURE(Connect());
  }

  // A command of the test extension: category 0 and the command number.
  TKyrnBlobPtr TestCommand(uint8_t command) {
    TKyrnBlobPtr blob = m_connection->CreateCustomCommand("test");
    kyrn_api.kyrn_blob_write_uint8(blob.get(), 0);
    kyrn_api.kyrn_blob_write_uint8(blob.get(), command);
    return blob;
  }
};

}  // namespace

TEST_F(FieldsOnTheWire, EveryWriterSendsItsWireFormAndEveryReaderReadsTheServersBytes) {
  TKyrnBlobPtr command = TestCommand(1);  // echo: the fields come back as the server read them
  WriteBlobBool(command.get(), true, "bool");
  WriteBlobString(command.get(), QString::fromUtf8("Grüße"), "string");
  WriteBlobStdString(command.get(), "velmora", "std string");
  WriteBlobColor(command.get(), 0x80112233u, "colour");
  kyrn_api.kyrn_blob_write_ansistring(command.get(), "bytes");
  kyrn_api.kyrn_blob_write_datetime(command.get(), 2026, 12, 14, 10, 30, 59);
  const uint8_t binary[] = {0, 1, 2, 250};
  kyrn_api.kyrn_blob_write_binary(command.get(), binary, sizeof binary);

  TKyrnBlobPtr reply = m_connection->ExecuteCommand(command.get());
  ASSERT_TRUE(reply);
  const std::vector<uint8_t> received = BytesOf(reply.get(), kyrn_api.kyrn_blob_get_position(reply.get()));
  // The bool, the two strings and the colour are compared byte for byte. The length byte counts
  // UTF-8 bytes, not characters: "Grüße" has five characters but seven bytes, hence 0x87. The
  // colour's alpha 0x80 is not sent. The fields written through kyrn_api are checked only by the
  // readers below.
  const std::vector<uint8_t> written = {
      0x01,                                                  // bool
      0x87, 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e',           // string, UTF-8
      0x87, 'v', 'e', 'l', 'm', 'o', 'r', 'a',               // std string
      0x33, 0x22, 0x11,                                      // colour: blue, green, red
  };
  // Guards the slice below so that begin() plus the expected size stays inside the received bytes.
  ASSERT_GE(received.size(), written.size());
  EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + written.size()), written);

  EXPECT_TRUE(ReadBlobBool(reply.get(), "bool"));
  EXPECT_EQ(ReadBlobString(reply.get(), "string"), QString::fromUtf8("Grüße"));
  EXPECT_EQ(ReadBlobString(reply.get(), "std string"), "velmora");
  // The bytes 33, 22, 11 go out low byte first but are read back as red, green, blue, so
  // 0x80112233 returns as 0xFF332211.
  EXPECT_EQ(ReadBlobColor(reply.get(), "colour"), 0xFF332211u);  // read back in the reading order
  EXPECT_EQ(ReadBlobAnsiString(reply.get(), "bytes"), "bytes");
  std::unique_ptr<TKyrnDateTime> when = ReadBlobDateTime(reply.get(), "date");
  EXPECT_EQ((std::vector<int>{when->Year(), when->Month(), when->Day(), when->Hour(), when->Minute(), when->Second(),
                              when->MSecond()}),
            (std::vector<int>{2026, 12, 14, 10, 30, 59, 0}));
  EXPECT_EQ(ReadBlobBinary(reply.get(), "binary"), QByteArray("\x00\x01\x02\xFA", 4));
  // Nothing may follow the echoed fields: an extra or a missing field on either side would leave
  // bytes here or fail a read above.
  EXPECT_EQ(kyrn_api.kyrn_blob_get_remaining(reply.get()), 0);
}

TEST_F(FieldsOnTheWire, VideoToSceneSendsTheTruncatedPointAndReadsTheScenePoint) {
  TCommandHandler commands(m_connection.get());
  float X = 0, Y = 0, Z = 0, W = 0;
  // The point is truncated toward zero: 12.9 becomes 12 and -3.7 becomes -3, so Z is 12 + -3 = 9;
  // rounding down would have sent -4 and given Z = 5.
  ASSERT_TRUE(TransformVideoToScene(commands, 12.9f, -3.7f, X, Y, Z, W));
  // The server answers X = x, Y = y, Z = x + y, W = 1 for the integers it received.
  EXPECT_EQ((std::vector<float>{X, Y, Z, W}), (std::vector<float>{12, -3, 9, 1}));
}

TEST_F(FieldsOnTheWire, VideoToSceneReportsEachFaultyAnswer) {
  TCommandHandler commands(m_connection.get());
  // Sevens as markers: none of the three faulty answers may write any output.
  float X = 7, Y = 7, Z = 7, W = 7;
  EXPECT_EQ(ErrorOf([&] { TransformVideoToScene(commands, 1000, 0, X, Y, Z, W); }), "Invalid 3D position.");
  EXPECT_EQ(ErrorOf([&] { TransformVideoToScene(commands, 1001, 0, X, Y, Z, W); }),
            "Impossible to read the 3D W coordinate.");
  // Unlike the two answers before it, this one gives false instead of throwing.
  EXPECT_FALSE(TransformVideoToScene(commands, 1002, 0, X, Y, Z, W));  // no status byte
  EXPECT_EQ((std::vector<float>{X, Y, Z, W}), (std::vector<float>{7, 7, 7, 7}));
  // A handler without a connection fails already when creating the command, before anything is
  // sent.
  TCommandHandler withoutConnection(nullptr);
  EXPECT_EQ(ErrorOf([&] { TransformVideoToScene(withoutConnection, 1, 1, X, Y, Z, W); }),
            "Impossible to create the command to send to the server.");
}

TEST_F(BlobFields, ScriptsReadAPoint3DAndCastItThroughObject) {
  TestScriptHost host;
  T3DPoint::Register(*host);
  T3DPoint point(1.5f, -2, 40);
  ASSERT_TRUE(host->RegisterGlobalProperty("Point3D Point", &point));
  // The handle goes to Object@ and is cast back to Point3D@, which must still reach the same
  // point; the print shows -2 and 40 without decimals.
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Object@ o = Point;
      Point3D@ p = o;
      Script.Print("" + p.X + " " + p.Y + " " + p.Z);
    })"))
      << host.Log().toStdString();
  EXPECT_EQ(host.Printed(), QStringList({"1.5 -2 40"}));
}

}  // namespace velmora
