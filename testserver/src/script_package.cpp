/*
 * Turns a package folder into the answer fields of the script-package command, and builds the
 * hostile packages that break that format. buildPackageContent reads the single script and hands
 * the resources folder to the recursive appendTree; sessionPackageReply then passes the content
 * through archiveOf and replyFields. The hostile builders reuse hostileContent and fileRecord but
 * write their trees by hand, or patch finished archive bytes, so each one breaks a single rule
 * while the rest stays well formed. hostilePackages ties every builder to its name and help text
 * in one static table, which findHostilePackage and hostilePackageHelp both read.
 */
#include "script_package.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef VELMORA_SAMPLE_SESSION_DIR
// Used by defaultSessionFolder only when no sample_session folder sits beside the running binary;
// a build may define it to another path.
#define VELMORA_SAMPLE_SESSION_DIR "sample_session"
#endif

namespace ts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScriptExtension = ".velscript";
constexpr const char* kResourcesExtension = ".velscriptresources";
constexpr const char* kEndMarker = "<END>";
// readWholeFile refuses any larger file before opening it, so every record length stays far below
// what the uint32 written by fileRecord can hold.
constexpr std::size_t kMaxPackageFileSize = 64u << 20;   // the server's own folders: a sanity bound

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// It returns the packer so that a call can wrap the name just written, as in
// fileRecord(packer.text(name), bytes), which gives name then record.
Packer& fileRecord(Packer& packer, const Bytes& bytes)
{
    return packer.u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes);
}

// The size is checked first, so a stat error or an oversized file fails before anything is read.
// istreambuf_iterator stops at end-of-file, so a stream left at eof counts as success. Any other
// stream failure reports the path in `error`.
bool readWholeFile(const fs::path& path, Bytes& bytes, std::string& error)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxPackageFileSize) {
        error = "cannot read " + path.string();
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

// The entries of one folder in name order, then its end marker.
bool appendTree(Packer& packer, const fs::path& folder, std::string& error)
{
    // Entries are collected and sorted by file name because directory_iterator yields them in no
    // fixed order; the sort keeps the resource tree, and so the archive, identical from run to
    // run.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        entries.push_back(entry);
    if (ec) {
        error = "cannot list " + folder.string();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // A subfolder is written as a backslash and its name, and the recursive call then writes
        // its own list and end marker; nesting shows only through those markers. Entries that are
        // neither folders nor regular files are skipped.
        if (entry.is_directory()) {
            packer.text("\\" + name);
            if (!appendTree(packer, entry.path(), error))
                return false;
        } else if (entry.is_regular_file()) {
            Bytes bytes;
            if (!readWholeFile(entry.path(), bytes, error))
                return false;
            fileRecord(packer.text(name), bytes);
        }
    }
    // Every list, the top one included, is closed by the marker, so the parent list carries on
    // after it.
    packer.text(kEndMarker);
    return true;
}

// Session replies and most hostile ones go through here. The hostile ones always pass an empty
// constants text.
Bytes replyFields(std::uint8_t status, const Bytes& archive, const std::string& constants)
{
    return Packer().u8(status).binary(archive).text(constants).take();
}

// ---- hostile packages ---------------------------------------------------------------------

constexpr const char* kHostileScriptName = "hostile.velscript";
// The client's bound on a stated content size, 256 MiB. bombStatedSize states one byte more than
// this.
constexpr std::uint64_t kArchiveLimit = 256ull << 20;

// A package with a harmless script, the tree that `tree` writes, and the debug byte 0.
template <typename Tree>
Bytes hostileContent(Tree tree, bool withDebugByte = true)
{
    // The content opens exactly as a real package does, with the script record, so the only
    // departure from the format is whatever `tree` writes. Passing false for the debug byte lets a
    // builder end the content early.
    Packer content;
    fileRecord(content.text(kHostileScriptName), bytesOf("void main() {}\n"));
    tree(content);
    if (withDebugByte)
        content.u8(0);
    return content.take();
}

// The reply carrying one file `name` in the resources folder's top list.
Bytes oneFileNamed(std::string_view name)
{
    // A normal file comes before the offending name and the list is closed properly, so everything
    // except that one name follows the format.
    return replyFields(0, archiveOf(hostileContent([&](Packer& p) {
                           fileRecord(p.text("readme.txt"), bytesOf("fine\n"));
                           fileRecord(p.text(name), bytesOf("escaped\n"));
                           p.text(kEndMarker);
                       })),
                       "");
}

Bytes dotDotName() { return oneFileNamed(".."); }
Bytes slashInName() { return oneFileNamed("../../../escaped-slash.txt"); }
Bytes absoluteName() { return oneFileNamed("/tmp/velmora-hostile-absolute.txt"); }
// The explicit length keeps the NUL and everything after it (6 + 1 + 22 = 29 characters). A
// string_view built from the literal alone would stop at the NUL.
Bytes nulInName() { return oneFileNamed(std::string_view("ok.txt\0/../../escaped-nul.txt", 29)); }

Bytes dotDotFolder()
{
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           // Two end markers are written: the first closes the "\.." subfolder's
                           // list and the second closes the top list.
                           p.text("\\..");
                           fileRecord(p.text("escaped-folder.txt"), bytesOf("escaped\n"));
                           p.text(kEndMarker).text(kEndMarker);
                       })),
                       "");
}

Bytes tooDeep()
{
    // Subfolders d1 to d17 are nested one inside another and hold a single file. The second loop
    // then writes 18 end markers, one for each subfolder plus one for the top list.
    constexpr int kLevels = 17;
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           for (int i = 1; i <= kLevels; ++i)
                               p.text("\\d" + std::to_string(i));
                           fileRecord(p.text("deep.txt"), bytesOf("deep\n"));
                           for (int i = 0; i <= kLevels; ++i)
                               p.text(kEndMarker);
                       })),
                       "");
}

Bytes tooManyFiles()
{
    // The single list holds 10001 empty file records, named f0 to f10000.
    constexpr int kFiles = 10001;
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           for (int i = 0; i < kFiles; ++i)
                               fileRecord(p.text(std::string("f").append(std::to_string(i))), Bytes{});
                           p.text(kEndMarker);
                       })),
                       "");
}

Bytes recordOverrun()
{
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           // The record states 1000000 bytes, but only 16 follow, and the debug
                           // byte is left out. The declared length therefore runs past the end of
                           // the content.
                           p.text("big.bin").u32(1000000).raw(bytesOf("only a few bytes"));
                       }, false)),
                       "");
}

Bytes recordsPastTheLimit()
{
    // Three records that claim 100 MiB each, with hardly any bytes behind them.
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           // Each record states 100 << 20 bytes and carries a single byte, so the
                           // stated lengths add up to 300 MiB while the content stays tiny.
                           for (int i = 0; i < 3; ++i)
                               p.text("part" + std::to_string(i)).u32(100u << 20).raw(bytesOf("x"));
                           p.text(kEndMarker);
                       })),
                       "");
}

Bytes bombStatedSize()
{
    // The header claims a content past the client's limit; the stream itself is small.
    Bytes archive = archiveOf(hostileContent([](Packer& p) { p.text(kEndMarker); }));
    // Bytes 4 to 11 hold the stated size, right after the four-byte magic written by archiveOf.
    // The loop rewrites them most significant byte first and leaves the compressed stream
    // untouched.
    const std::uint64_t stated = kArchiveLimit + 1;
    for (int i = 0; i < 8; ++i)
        archive[4 + i] = static_cast<std::uint8_t>(stated >> (56 - 8 * i));
    return replyFields(0, archive, "");
}

Bytes bombStream()
{
    // A small stated size in front of a stream that inflates to 1 MiB of zeros.
    constexpr std::size_t kInflated = 1u << 20;
    const Bytes zeros(kInflated, 0);
    uLongf length = compressBound(static_cast<uLong>(zeros.size()));
    Bytes stream(length);
    compress2(stream.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()), Z_BEST_SPEED);
    stream.resize(length);
    Packer archive;
    // Built by hand instead of through archiveOf, so that the stated size can be 4096 while the
    // stream inflates to 1 << 20 bytes.
    archive.raw(bytesOf("KYZ1")).u64(4096).raw(stream);
    return replyFields(0, archive.take(), "");
}

Bytes noEndMarker()
{
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           // Neither the subfolder's list nor the top list gets its marker, and
                           // the debug byte is left out, so the content ends inside an open list.
                           p.text("\\fr");
                           fileRecord(p.text("strings.xml"), bytesOf("<strings/>\n"));
                       }, false)),
                       "");
}

Bytes notAnArchive() { return replyFields(0, bytesOf("this is not an archive"), ""); }

// This one and noPackage send the status byte alone, with no archive or constants fields behind
// it.
Bytes errorStatus() { return Packer().u8(1).take(); }

Bytes noPackage() { return Packer().u8(0).take(); }

Bytes scriptNameEscape()
{
    // Built without hostileContent, because here the script record itself carries the bad name.
    // The top list is left empty.
    Packer content;
    fileRecord(content.text("../escaped.velscript"), bytesOf("void main() {}\n"));
    content.text(kEndMarker).u8(0);
    return replyFields(0, archiveOf(content.take()), "");
}

Bytes scriptNameWithoutExtension()
{
    // The resources folder would take the script file's own name.
    Packer content;
    fileRecord(content.text("session.txt"), bytesOf("void main() {}\n"));
    content.text(kEndMarker).u8(0);
    return replyFields(0, archiveOf(content.take()), "");
}

Bytes noDebugByte()
{
    return replyFields(0, archiveOf(hostileContent([](Packer& p) {
                           fileRecord(p.text("readme.txt"), bytesOf("fine\n"));
                           p.text(kEndMarker);
                       }, false)),
                       "");
}

Bytes noConstants()
{
    Bytes fields = replyFields(0, archiveOf(hostileContent([](Packer& p) {
                                   fileRecord(p.text("readme.txt"), bytesOf("fine\n"));
                                   p.text(kEndMarker);
                               })),
                               "");
    fields.pop_back();   // the empty constants text is one length byte
    return fields;
}

}  // namespace

// The buffer starts at zlib's compressBound for the content size, which is what compress2
// requires, and is then cut to the length compress2 reports. The stated size is the uncompressed
// content size, written as a uint64 after the magic.
Bytes archiveOf(const Bytes& content)
{
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    Bytes stream(length);
    compress2(stream.data(), &length, content.data(), static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    stream.resize(length);
    Packer archive;
    archive.raw(bytesOf("KYZ1")).u64(content.size()).raw(stream);
    return archive.take();
}

// Only the top level of `folder` is searched. No script, several scripts, or a listing error all
// fail with the same message. The resources folder is the script path with its extension replaced,
// e.g. session.velscript becomes session.velscriptresources. When that is not a folder, the tree
// is just the end marker. The debug byte always closes the content.
bool buildPackageContent(const std::string& folder, std::uint8_t debug, Bytes& content, std::string& error)
{
    std::vector<fs::path> scripts;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == kScriptExtension)
            scripts.push_back(entry.path());
    }
    if (ec || scripts.size() != 1) {
        error = "a package folder holds exactly one *.velscript file: " + folder;
        return false;
    }
    const fs::path script = scripts.front();
    Bytes source;
    if (!readWholeFile(script, source, error))
        return false;
    Packer packer;
    fileRecord(packer.text(script.filename().string()), source);
    fs::path resources = script;
    resources.replace_extension(kResourcesExtension);
    if (fs::is_directory(resources)) {
        if (!appendTree(packer, resources, error))
            return false;
    } else {
        packer.text(kEndMarker);
    }
    packer.u8(debug);
    content = packer.take();
    return true;
}

bool sessionPackageReply(const std::string& folder, std::uint8_t debug, const std::string& constants,
                         Bytes& fields, std::string& error)
{
    Bytes content;
    if (!buildPackageContent(folder, debug, content, error))
        return false;
    fields = replyFields(0, archiveOf(content), constants);
    return true;
}

// A function-local static built on the first call, so the pointers returned by findHostilePackage
// stay valid for the rest of the program.
const std::vector<HostilePackage>& hostilePackages()
{
    static const std::vector<HostilePackage> rows = {
        {"dotdot-name", "a resource file named \"..\"", dotDotName},
        {"slash-in-name", "a resource file named \"../../../escaped-slash.txt\"", slashInName},
        {"absolute-name", "a resource file named \"/tmp/velmora-hostile-absolute.txt\"", absoluteName},
        {"nul-in-name", "a resource file name with a NUL before \"/../../escaped-nul.txt\"", nulInName},
        {"dotdot-folder", "the subfolder entry \"\\..\" holding a file", dotDotFolder},
        {"too-deep", "17 nested subfolders", tooDeep},
        {"too-many-files", "10,001 resource files", tooManyFiles},
        {"record-overrun", "a file record claiming more bytes than the package holds", recordOverrun},
        {"records-past-limit", "file records claiming 300 MiB together", recordsPastTheLimit},
        {"bomb-stated-size", "an archive stating a content of 256 MiB + 1", bombStatedSize},
        {"bomb-stream", "an archive stating 4 KiB whose stream inflates to 1 MiB", bombStream},
        {"no-end-marker", "a subfolder and the top list without their \"<END>\"", noEndMarker},
        {"not-archive", "package bytes that are no archive", notAnArchive},
        {"error-status", "the status 1 and nothing else", errorStatus},
        {"no-package", "the status 0 and nothing else", noPackage},
        {"script-name-escape", "the script name \"../escaped.velscript\"", scriptNameEscape},
        {"script-name-no-extension", "the script name \"session.txt\"", scriptNameWithoutExtension},
        {"no-debug-byte", "a package without its debug byte", noDebugByte},
        {"no-constants", "a good package without the constants text behind it", noConstants},
    };
    return rows;
}

// Searches the rows one by one for an exact name match and returns nullptr when none matches.
const HostilePackage* findHostilePackage(const std::string& name)
{
    for (const HostilePackage& row : hostilePackages()) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}

std::string hostilePackageHelp()
{
    std::string text;
    for (const HostilePackage& row : hostilePackages())
        text += std::string("      ") + row.name + ": " + row.help + "\n";
    return text;
}

// readlink does not terminate the string, so the returned length builds the std::string, and one
// byte of the buffer is kept spare. A failure (-1) or no sample_session folder beside the binary
// falls back to the compiled-in path.
std::string defaultSessionFolder()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const fs::path beside = fs::path(std::string(self, static_cast<std::size_t>(length))).parent_path() / "sample_session";
        if (fs::is_directory(beside))
            return beside.string();
    }
    return VELMORA_SAMPLE_SESSION_DIR;
}

}  // namespace ts
