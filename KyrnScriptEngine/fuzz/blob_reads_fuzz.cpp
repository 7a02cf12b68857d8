// Fuzz target of what a script reads from a server's bytes: the DataBlob a notification or a
// command's answer hands it, read field by field with every read DataBlob has, and the pictures
// it loads from the files those bytes carry (Bitmap(File@)), drawn on and saved again.
//
// Input: the DataBlob's bytes. The script reads a byte, which chooses the next read (its value
// modulo 16, in the order of the script's switch below), and so on up to 64 reads or the end of
// the bytes.
//
// One host serves the whole process (FuzzScriptHost.h). The DateTime objects the date reads make
// are kept by the host until it ends (the engine does not count their handles), so the process
// takes a new host every kInputsPerHost inputs.
//
// Seeds (corpus/blob_reads): made by make_script_seeds.py: each read once on well-formed
// fields, pictures as PNG, JPEG, GIF, BMP and SVG files, and a picture that claims a size past
// the bitmap's limit.
#include <cstdint>

#include "FuzzScriptHost.h"

namespace {

constexpr int kInputsPerHost = 4096;

const char* const kScript = R"(
void main() {}
void Picture(File@ file) {
  Bitmap@ picture = Bitmap(file);
  picture.GetPixel(picture.Width / 2, picture.Height / 2);
  picture.Fill(0, 0, 2, 2, ARGBToColor(0xFF00FF00));
  // The file, then the picture as it saves itself, read back.
  DataBlob@ saved = file.SaveToBlob();
  saved.Seek(0, SeekOrigin::End);
  picture.SaveToBlob(saved);
  saved.Seek(0, SeekOrigin::Begin);
  saved.ReadFileBinary();
  Bitmap(saved.ReadFileBinary()).GetPixel(0, 0);
}
void Read(DataBlob@ b) {
  for (int i = 0; i < 64 && b.Position < b.Size; ++i) {
    switch (b.ReadUInt8() % 16) {
      case 0: b.ReadInt8(); break;
      case 1: b.ReadInt16(); break;
      case 2: b.ReadInt(); break;
      case 3: b.ReadInt64(); break;
      case 4: b.ReadUInt16(); break;
      case 5: b.ReadUInt(); break;
      case 6: b.ReadUInt64(); break;
      case 7: b.ReadFloat(); break;
      case 8: b.ReadString(); break;
      case 9: b.ReadDate(); break;
      case 10: b.ReadTime(); break;
      case 11: b.ReadMicroTime(); break;
      case 12: b.ReadDateTime(); break;
      case 13: b.ReadFileBinary().SaveToBlob().ReadFileBinary(); break;
      case 14: Picture(b.ReadFileBinary()); break;
      case 15: b.Seek(b.ReadUInt8(), SeekOrigin::Current); break;
    }
  }
}
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyrn_fuzz::StartScriptApplication();
  kyrn_fuzz::BuildProcessScript(kScript);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int inputs = 0;
  if (++inputs % kInputsPerHost == 0) {
    kyrn_fuzz::ReplaceProcessHost();
    kyrn_fuzz::BuildProcessScript(kScript);
  }
  kyrn_fuzz::CallWithDataBlob("void Read(DataBlob@)", data, size);
  return 0;
}
