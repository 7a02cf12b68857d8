#pragma once
// The session's script package (command 0/145 of the extension "velmora").
//
// Answer fields: uint8 status, binary package, string constants. The package is an archive
// ("KYZ1", the content's size as a big-endian uint64, one zlib stream) of the content:
//   string script name, file record of the script (uint32 length, bytes), resource tree, uint8
//   debug byte.
// Resource tree: entries of one list, each beginning with a string: a file (name, file record),
// a subfolder ("\" + name, then its own list) and finally "<END>".
//
// A package folder holds one "<name>.velscript" at its top and, optionally, the folder
// "<name>.velscriptresources/" whose files and subfolders become the resource tree (in name
// order). Hostile packages, built in memory, test what a client refuses.

#include <string>
#include <vector>

#include "wire.h"

namespace ts {

// The archive of the client's compression library, written with zlib.
Bytes archiveOf(const Bytes& content);

// The content of the package in `folder`; false and a message when the folder is no package.
bool buildPackageContent(const std::string& folder, std::uint8_t debug, Bytes& content, std::string& error);

// The answer fields of 0/145 for the package folder.
bool sessionPackageReply(const std::string& folder, std::uint8_t debug, const std::string& constants,
                         Bytes& fields, std::string& error);

// The packages of --script-package hostile:NAME.
struct HostilePackage {
    const char* name;
    const char* help;
    Bytes (*reply)();   // the answer fields of 0/145
};
const std::vector<HostilePackage>& hostilePackages();
const HostilePackage* findHostilePackage(const std::string& name);
std::string hostilePackageHelp();

// The sample session beside the server binary ("sample_session"), else in the source tree.
std::string defaultSessionFolder();

}  // namespace ts
