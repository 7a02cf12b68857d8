// DataBlob: what a script writes is byte for byte what libkyrn writes; reads, seeks and the
// binary entries with File.
#include <QBuffer>
#include <vector>

#include "KyrnDateTime.h"
#include "KyrnLibrary.h"
#include "KyrnScriptDataBlob.h"
#include "ScriptDataFixture.h"
#include "CasePrinting.h"

namespace {

// Copies every byte of the blob into a QByteArray, from the blob's data pointer for
// kyrn_blob_get_size bytes, so the read position plays no part. The tests compare blobs through
// this.
QByteArray Content(kyrn_blob* blob) {
  uint8_t* data = nullptr;
  kyrn_api.kyrn_blob_get_pointer(blob, &data);
  return QByteArray(reinterpret_cast<const char*>(data), int(kyrn_api.kyrn_blob_get_size(blob)));
}

// Each test gets a new wrapper around a new, empty libkyrn blob, which scripts reach through the
// global handle Blob.
class DataBlobTest : public ScriptDataTest {
 protected:
  void SetUp() override {
    ScriptDataTest::SetUp();
    // This must come before the kyrn_api call below, so that the library's entry points are set up
    // before any blob is created.
    KyrnEnsureLibrary();
    m_blob = new TKyrnScriptDataBlob();
    kyrn_blob* blob = nullptr;
    ASSERT_EQ(kyrn_api.kyrn_blob_create(&blob), 0);
    m_blob->SetBlob(blob);
    // The declaration is a handle ("DataBlob@"), so the address of the pointer member is
    // registered, not the wrapper itself.
    ASSERT_TRUE(m_instance->RegisterGlobalProperty("DataBlob@ Blob", &m_blob));
  }
  void TearDown() override {
    delete m_blob;
    ScriptDataTest::TearDown();
  }

  TKyrnScriptDataBlob* m_blob = nullptr;
};

}  // namespace

// The script writes one value of each kind. The same values then go through libkyrn's own writers
// in the same order, and the two byte sequences must be the same.
TEST_F(DataBlobTest, ScriptWritesTheBytesLibkyrnWrites) {
  ASSERT_TRUE(Run(R"(void main() {
    Blob.WriteInt8(-5); Blob.WriteInt16(-300); Blob.WriteInt(-70000); Blob.WriteInt64(-5000000000);
    Blob.WriteUInt8(200); Blob.WriteUInt16(60000); Blob.WriteUInt(4000000000); Blob.WriteUInt64(9000000000000000000);
    Blob.WriteFloat(1.5f); Blob.WriteString("héllo"); Blob.WriteString("");
    DateTime@ d = DateTime(2015, 11, 18, 10, 30, 15, 250);
    Blob.WriteDate(d); Blob.WriteTime(d); Blob.WriteMicroTime(d); Blob.WriteDateTime(d);
  })")) << LogText().toStdString();

  kyrn_blob* expected = nullptr;
  ASSERT_EQ(kyrn_api.kyrn_blob_create(&expected), 0);
  kyrn_api.kyrn_blob_write_int8(expected, -5);
  kyrn_api.kyrn_blob_write_int16(expected, -300);
  kyrn_api.kyrn_blob_write_int32(expected, -70000);
  kyrn_api.kyrn_blob_write_int64(expected, -5000000000LL);
  kyrn_api.kyrn_blob_write_uint8(expected, 200);
  kyrn_api.kyrn_blob_write_uint16(expected, 60000);
  kyrn_api.kyrn_blob_write_uint32(expected, 4000000000U);
  kyrn_api.kyrn_blob_write_uint64(expected, 9000000000000000000ULL);
  kyrn_api.kyrn_blob_write_float(expected, 1.5f);
  // The escapes are the script literal's UTF-8 bytes. A match means WriteString passes the
  // string's bytes through as an ANSI string entry, and the empty string still writes an entry.
  kyrn_api.kyrn_blob_write_ansistring(expected, "h\xc3\xa9llo");
  kyrn_api.kyrn_blob_write_ansistring(expected, "");
  // One DateTime is split into parts: the date entry takes only year, month and day, and the plain
  // time and datetime entries drop the 250 milliseconds.
  kyrn_api.kyrn_blob_write_date(expected, 2015, 11, 18);
  kyrn_api.kyrn_blob_write_time(expected, 10, 30, 15);
  kyrn_api.kyrn_blob_write_utime(expected, 10, 30, 15, 250);  // the millisecond part, unscaled
  kyrn_api.kyrn_blob_write_datetime(expected, 2015, 11, 18, 10, 30, 15);
  // Comparing hex text makes a mismatch show as two readable strings in the failure.
  EXPECT_EQ(Content(m_blob->GetBlob()).toHex(), Content(expected).toHex());
  kyrn_api.kyrn_blob_destroy(expected);
}

// Every value is written and then the blob is rewound with Seek(0, Begin). The first read is on
// purpose of a different type: the int8 -1 comes back through ReadUInt8 as 255.
TEST_F(DataBlobTest, ScriptReadsBackWhatItWrote) {
  ASSERT_TRUE(Run(R"(void main() {
    Blob.WriteInt8(-1); Blob.WriteInt16(-2); Blob.WriteInt(-3); Blob.WriteInt64(-4);
    Blob.WriteUInt16(65535); Blob.WriteUInt(4294967295); Blob.WriteUInt64(18446744073709551615);
    Blob.WriteFloat(0.25f); Blob.WriteString("abc");
    Blob.WriteDateTime(DateTime(2015, 11, 18, 10, 30, 15, 250));
    Blob.WriteMicroTime(DateTime(12, 0, 0, 500));
    Blob.WriteDate(DateTime(2016, 2, 29)); Blob.WriteTime(DateTime(23, 59, 58, 999));
    Blob.Seek(0, Begin);
    Script.Print("" + Blob.ReadUInt8() + " " + Blob.ReadInt16() + " " + Blob.ReadInt() + " " + Blob.ReadInt64());
    Script.Print("" + Blob.ReadUInt16() + " " + Blob.ReadUInt() + " " + Blob.ReadUInt64());
    Script.Print("" + Blob.ReadFloat() + " " + Blob.ReadString());
    DateTime@ dt = Blob.ReadDateTime();
    Script.Print(dt.ToString("yyyy-mm-dd hh:nn:ss.zzz"));
    DateTime@ mt = Blob.ReadMicroTime();
    Script.Print("" + mt.Hour + ":" + mt.Minute + ":" + mt.Second + " " + (mt.MSecond <= 500 && mt.MSecond >= 460));
    Script.Print(Blob.ReadDate().ToString("yyyy-mm-dd hh:nn:ss.zzz"));
    DateTime@ t = Blob.ReadTime();  // the 2-byte time may lose up to a second
    Script.Print(t.ToString("yyyy-mm-dd hh:nn") + " " + (t.Second >= 57 && t.Second <= 58));
    Script.Print("" + (Blob.Position == Blob.Size) + " " + Blob.ReadInt() + " '" + Blob.ReadString() + "'");
  })")) << LogText().toStdString();
  // The expected lines show what each entry keeps. ReadDateTime comes back with .000 because the
  // datetime entry carries no milliseconds. The micro time's 500 ms may come back as low as 460.
  // ReadDate gives a midnight time, and ReadTime gives the date part 1899-12-30. At the end
  // Position equals Size, and reads past the end give 0 and '' without failing the script.
  EXPECT_EQ(Printed(), QStringList({"255 -2 -3 -4", "65535 4294967295 18446744073709551615", "0.25 abc",
                                    "2015-11-18 10:30:15.000", "12:0:0 true", "2016-02-29 00:00:00.000",
                                    "1899-12-30 23:59 true", "true 0 ''"}));
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// Seek passes its origin unchanged: End moves forward from the position, Current counts back
// from the end; the result is true when the seek was refused.
struct SeekCase {
  // This is script text pasted into the script as the right side of "bool refused = ".
  const char* call;
  const char* result;  // "<refused> <position>"
};

// The seek cases reuse the blob fixture, with one SeekCase per instance.
class DataBlobSeekTest : public DataBlobTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(DataBlobSeekTest, OnTenBytesAtPositionFour) {
  const SeekCase& c = GetParam();
  // Every case starts from a 10-byte blob with the position at 4, then prints the call's result
  // and the position after it.
  ASSERT_TRUE(Run(std::string("void main() { for (int i = 0; i < 10; i++) Blob.WriteUInt8(1);"
                              " Blob.Seek(4, Begin); bool refused = ") +
                  c.call + "; Script.Print('' + refused + ' ' + Blob.Position); }"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({c.result}));
}

// Traced from position 4 in 10 bytes: End 2 gives 4+2=6 and Current 3 gives 10-3=7. Begin 10 lands
// exactly on the size and is accepted, but Begin 11 is past it. End 7 would give 11 and Current 11
// would give -1. Origins 0 and 4 fall outside SeekOrigin's values 1 to 3. Every refused case
// leaves the position at 4.
INSTANTIATE_TEST_SUITE_P(Origins, DataBlobSeekTest,
                         ::testing::Values(SeekCase{"Blob.Seek(2, End)", "false 6"},
                                           SeekCase{"Blob.Seek(3, Current)", "false 7"},
                                           SeekCase{"Blob.Seek(11, Begin)", "true 4"},
                                           SeekCase{"Blob.Seek(10, Begin)", "false 10"},
                                           SeekCase{"Blob.Seek(7, End)", "true 4"},
                                           SeekCase{"Blob.Seek(11, Current)", "true 4"},
                                           SeekCase{"Blob.Seek(0, SeekOrigin(0))", "true 4"},
                                           SeekCase{"Blob.Seek(0, SeekOrigin(4))", "true 4"}));

TEST_F(DataBlobTest, NullArgumentsAndBadDatesEndTheCall) {
  // The calls are, in order: a null date, a null File, ReadDate on an empty blob, and a method on
  // the null handle that cast<DataBlob> returns for a DateTime.
  const char* calls[] = {"Blob.WriteDate(null)", "Blob.WriteFileBinary(null)", "Blob.ReadDate()",
                         "DataBlob@ b = cast<DataBlob>(DateTime()); b.WriteInt(1)"};
  for (const char* call : calls) {
    // m_raw is emptied before each run, so that text from earlier calls does not count toward this
    // call's check.
    m_raw.clear();
    EXPECT_FALSE(Run(std::string("void main() { ") + call + "; Script.Print('after'); }")) << call;
    EXPECT_FALSE(Printed().contains("after")) << call << "\n" << LogText().toStdString();
  }
  // An empty blob's ReadDate hands zero parts to the date constructor: a conversion error.
  m_raw.clear();
  EXPECT_FALSE(Run("void main() { Blob.ReadDate(); }"));
  // The failure must show up as an application exception, not only as a script that did not
  // finish.
  EXPECT_TRUE(AppException()) << LogText().toStdString();
}

// An empty File written and read back must come back with an empty path and file name.
TEST_F(DataBlobTest, FileBinaryEntriesRoundTripAndRespectTheSizeLimit) {
  ASSERT_TRUE(Run(R"(void main() {
    File@ empty = File();
    Blob.WriteFileBinary(empty);
    Blob.Seek(0, Begin);
    File@ back = Blob.ReadFileBinary();
    Script.Print("" + Blob.Size + " " + back.Path + "|" + back.FileName + "|");
  })")) << LogText().toStdString();
  // An empty File takes 1 byte in the blob.
  EXPECT_EQ(Printed(), QStringList({"1 ||"}));

  // Entries of exactly the limit are accepted, one byte more is refused.
  for (const uint64_t size : {kyrnFileSizeLimit, kyrnFileSizeLimit + 1}) {
    m_raw.clear();
    kyrn_api.kyrn_blob_clear(m_blob->GetBlob(), 1);
    // A raw binary entry of exactly the given length is written with libkyrn, bypassing the
    // script, so that ReadFileBinary meets an entry of that size.
    std::vector<uint8_t> bytes(size, 0x5A);
    ASSERT_EQ(kyrn_api.kyrn_blob_write_binary(m_blob->GetBlob(), bytes.data(), size), 0);
    // The blob is rewound so that ReadFileBinary starts at the entry just written.
    kyrn_api.kyrn_blob_seek(m_blob->GetBlob(), 0, KYRN_BLOB_SEEK_START);
    const bool ran = Run("void main() { File@ f = Blob.ReadFileBinary(); Script.Print('read'); }");
    // Only the entry of exactly kyrnFileSizeLimit bytes lets the script reach its Print. The one a
    // byte larger ends the run with an application exception.
    EXPECT_EQ(ran, size == kyrnFileSizeLimit) << size;
    EXPECT_EQ(AppException(), size != kyrnFileSizeLimit) << LogText().toStdString();
  }
}

// After the write, the QBuffer's position is at its end, yet WriteStream still stores all 12
// bytes.
TEST_F(DataBlobTest, StreamsGoInAsOneBinaryEntryWhateverTheirPosition) {
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  stream.write("stream bytes");
  ASSERT_TRUE(stream.atEnd());
  m_blob->WriteStream(stream);
  kyrn_api.kyrn_blob_seek(m_blob->GetBlob(), 0, KYRN_BLOB_SEEK_START);
  QIODevice* back = m_blob->ReadStream();
  // ReadStream hands back a device positioned at its end, after the 12 bytes of "stream bytes". It
  // must be rewound before it is read.
  EXPECT_EQ(back->pos(), 12);
  back->seek(0);
  EXPECT_EQ(back->readAll(), QByteArray("stream bytes"));
  // The caller owns the device that ReadStream returns.
  delete back;
}

// The blob converts to Object and back without cast<>. A DateTime that goes through Object
// converts to a null DataBlob handle instead of failing.
TEST_F(DataBlobTest, CastsGoBothWaysImplicitly) {
  ASSERT_TRUE(Run(R"(void main() {
    Object@ o = Blob;
    DataBlob@ b = o;
    Script.Print("" + (b is Blob) + " " + (cast<DataBlob>(cast<Object>(DateTime())) is null));
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"true true"}));
}

// This wrapper never gets SetBlob. Its first write must end the script with an application
// exception.
TEST_F(DataBlobTest, ABloblessDataBlobRaisesInsteadOfCrashing) {
  TKyrnScriptDataBlob* empty = new TKyrnScriptDataBlob();
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("DataBlob@ Empty", &empty));
  EXPECT_FALSE(Run("void main() { Empty.WriteInt(1); }"));
  EXPECT_TRUE(AppException());
  // The wrapper is deleted only after the run that used it has finished.
  delete empty;
}
