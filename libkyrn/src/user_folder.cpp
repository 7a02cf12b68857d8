// The user's application-data folder (the XDG data home) and folders created below it.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kyrn_file.h"

namespace {

constexpr size_t k_maxPathLength = KYRN_USER_FOLDER_SIZE - 1;
constexpr mode_t k_folderMode = 0700;

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the home folder from
// the password database when HOME is unset); empty when none of them is known.
std::string data_home()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return {};
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder == "/" ? "/.local/share" : folder + "/.local/share";
}

std::vector<std::string_view> split_components(std::string_view relative_path)
{
    std::vector<std::string_view> components;
    size_t start = 0;
    while (start < relative_path.size()) {
        const size_t end = relative_path.find_first_of("/\\", start);
        const size_t stop = end == std::string_view::npos ? relative_path.size() : end;
        if (stop > start)
            components.push_back(relative_path.substr(start, stop - start));
        start = stop + 1;
    }
    return components;
}

bool make_folder(const std::string& path)
{
    return ::mkdir(path.c_str(), k_folderMode) == 0 || errno == EEXIST;
}

// Creates every missing folder of an absolute path, as "mkdir -p" does.
void make_folder_with_parents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        make_folder(path.substr(0, slash));
    make_folder(path);
}

} // namespace

KYRN_API char* get_user_folder(const char* relative_path)
{
    auto* buffer = static_cast<char*>(std::calloc(KYRN_USER_FOLDER_SIZE, 1));
    if (buffer == nullptr)
        return nullptr;

    std::string folder = data_home();
    if (folder.empty() || folder.size() > k_maxPathLength)
        return buffer; // no usable application-data folder: an empty path

    const auto components = split_components(relative_path != nullptr ? relative_path : "");
    bool refused = false;
    for (std::string_view component : components)
        refused = refused || component == "..";

    if (!components.empty() && !refused) {
        make_folder_with_parents(folder);
        for (std::string_view component : components) {
            // Stop at the last component that fits: the path always names a folder we created.
            if (folder.size() + 1 + component.size() > k_maxPathLength)
                break;
            folder += '/';
            folder += component;
            make_folder(folder);
        }
    }
    std::memcpy(buffer, folder.data(), folder.size());
    return buffer;
}
